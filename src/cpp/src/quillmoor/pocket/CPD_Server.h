#pragma once
// The server part of a pocket descriptor: its operations in the order they were appended.

#include "quillmoor/pocket/CPD_Operations.h"

#include <memory>
#include <vector>

class CPD_Server
{
public:
    // False after the report for an empty pointer.
    bool AppendOperation(const std::shared_ptr<CPD_ServerOper>& spOperation);
    const std::vector<std::shared_ptr<CPD_ServerOper>>& GetOperations() const { return m_vecOperations; }

private:
    std::vector<std::shared_ptr<CPD_ServerOper>> m_vecOperations;
};
