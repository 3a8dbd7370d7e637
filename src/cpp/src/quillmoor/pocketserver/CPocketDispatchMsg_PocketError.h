/*
 * Declares the pocket_error message, which carries one free-text description to the peer.
 */
#pragma once
// "pocket_error": something the peer asked for, or the pocket's launch, went wrong.

#include "quillmoor/pocketserver/CPocketDispatchMessage.h"

// The member name for the description, written after "type".
inline constexpr const char SZ_DESCRIPTION[] = "description";

class CPocketDispatchMsg_PocketError : public CPocketDispatchMessage
{
public:
    explicit CPocketDispatchMsg_PocketError(const CKRString& strDescription) : m_strDescription(strDescription) {}
    // Returns an empty pointer when the message cannot be allocated.
    static std::shared_ptr<CPocketDispatchMsg_PocketError> Create(const CKRString& rStrErrorMessage);

    const char* GetTypeName() const override { return "pocket_error"; }
    bool ToJSON(CJSONObject& rMsg) const override;

private:
    CKRString m_strDescription;
};
