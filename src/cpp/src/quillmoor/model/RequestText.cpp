/*
 * Drops from request text, in place, each byte from 1 to 31 except TAB, LF and CR, logging a
 * warning for each one before any is removed.
 */
#include "quillmoor/model/RequestText.h"

#include "krcommon/CLogger.h"
#include "krcommon/LogChannels.h"

#include <algorithm>

void DropUnencodableControlCharacters(CKRString& rStrText)
{
    // Bytes are tested as unsigned, so UTF-8 bytes of 128 and above never match.
    const auto IsUnencodable = [](char ch) {
        const auto uch = static_cast<unsigned char>(ch);
        return uch >= 1 && uch < 32 && uch != '\t' && uch != '\n' && uch != '\r';
    };
    for (const char ch : rStrText)
    {
        if (IsUnencodable(ch))
            KR_LOG(KRCOMMON, LVL_WARN, "Control character 0x%02x discarded (no valid xml encoding)",
                   static_cast<unsigned int>(static_cast<unsigned char>(ch)));
    }
    rStrText.erase(std::remove_if(rStrText.begin(), rStrText.end(), IsUnencodable), rStrText.end());
}
