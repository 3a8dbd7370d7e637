#pragma once
// What the extension host's call files share.

#include "krcommon/Verify.h"
#include "quillmoor/pocket/QuillmoorExtension.h"

#include <cstdlib>
#include <memory>

// A missing entry of an extension table: "%s is NULL" with the entry's text.
#define QM_ENTRY_MISSING(table, entry) KR_IS_NULL_NAMED((table)->entry, #table "->" #entry)

struct FreeHandleRecord
{
    void operator()(QXHandleRecord* pRecord) const { std::free(pRecord); }
};
using HandleRecordPtr = std::unique_ptr<QXHandleRecord, FreeHandleRecord>;
