#pragma once
// Holds a named mutex for the length of a scope.

#include "quillmoor/services/CNamedMutex.h"

class CNamedMutexScope
{
public:
    explicit CNamedMutexScope(CNamedMutex* pNamedMutex);
    ~CNamedMutexScope();
    CNamedMutexScope(const CNamedMutexScope&) = delete;
    CNamedMutexScope& operator=(const CNamedMutexScope&) = delete;

private:
    CNamedMutex* m_pNamedMutex; // not owned
};
