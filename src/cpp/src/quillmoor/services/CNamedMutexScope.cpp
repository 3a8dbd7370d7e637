#include "quillmoor/services/CNamedMutexScope.h"

#include "quillmoor/QuillmoorLog.h"

// Holds a named mutex from construction to destruction; a null pointer makes the scope do nothing.
CNamedMutexScope::CNamedMutexScope(CNamedMutex* pNamedMutex) : m_pNamedMutex(pNamedMutex)
{
    if (KR_IS_NULL(m_pNamedMutex))
        return;
    (void)KR_CALL_FAILED(m_pNamedMutex->Lock());
    KR_LOG(QUILLMOOR, LVL_INFO, "Locked mutex: %s", m_pNamedMutex->GetName().c_str());
}

CNamedMutexScope::~CNamedMutexScope()
{
    // IsLocked is checked so that a scope whose Lock did not take the mutex neither logs an unlock
    // nor releases it.
    if (m_pNamedMutex == nullptr || !m_pNamedMutex->IsLocked())
        return;
    KR_LOG(QUILLMOOR, LVL_INFO, "Unlocking mutex: %s", m_pNamedMutex->GetName().c_str());
    (void)KR_CALL_FAILED(m_pNamedMutex->Unlock());
}
