#pragma once
// The "Error" response: what went wrong, in "message".

#include "quillmoor/protocol/CLibrarianResponse.h"

inline constexpr const char SZ_MESSAGE[] = "message";

class CLibrarianRes_Error : public CLibrarianResponseClass<CLibrarianRes_Error>
{
public:
    static CLibrarianResponseType ms_type;

    CLibrarianRes_Error() = default;
    explicit CLibrarianRes_Error(const CKRString& strMessage) : m_strMessage(strMessage) {}

    // The message formatted printf-style, cut at 2,047 bytes.
    static std::shared_ptr<CLibrarianRes_Error> Create(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
    static std::shared_ptr<CLibrarianRes_Error> Create(const CKRString& strMessage);

    const CKRString& GetMessage() const { return m_strMessage; }

    bool ToJSON(CJSONObject& rResponse) const override;
    // "message" is required.
    bool FromJSON(const CJSONObject& rResponse) override;

private:
    CKRString m_strMessage;
};
