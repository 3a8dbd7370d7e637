/*
 * Converts playable types to and from text through one table indexed by the enum value;
 * PLAYABLE_TYPE_COUNT marks an unknown text.
 */
#include "quillmoor/model/PlayableType.h"

#include "quillmoor/QuillmoorLog.h"

namespace {

// The entries must follow the enum order, since the value indexes the table.
const char* const s_aszTypeTexts[PLAYABLE_TYPE_COUNT] = {
    "standard", "mod", "save", "autosave", "developer", "editor", "demo",
};

} // namespace

const char* ToString(PlayableType eType)
{
    const auto nValue = static_cast<std::int32_t>(eType);
    // Out-of-range values, including the count itself, give UNKNOWN.
    if (nValue < 0 || nValue >= PLAYABLE_TYPE_COUNT)
        return "UNKNOWN";
    return s_aszTypeTexts[nValue];
}

PlayableType FromString(const CKRString& strText)
{
    for (std::int32_t nValue = 0; nValue < PLAYABLE_TYPE_COUNT; ++nValue)
    {
        // Matching is exact and case-sensitive.
        if (strText.View() == s_aszTypeTexts[nValue])
            return static_cast<PlayableType>(nValue);
    }
    KR_LOG(QUILLMOOR, LVL_ERROR, "Unrecognized playable type '%s'", strText.c_str());
    return PLAYABLE_TYPE_COUNT;
}
