#pragma once
// The kind of a playable and its text form, as used in every content document, in save
// requests and in the playable hash.

#include "krcommon/CKRString.h"

#include <cstdint>

enum PlayableType : std::int32_t
{
    PLAYABLE_TYPE_STANDARD = 0,
    PLAYABLE_TYPE_MOD = 1,
    PLAYABLE_TYPE_SAVE = 2,
    PLAYABLE_TYPE_AUTO_SAVE = 3,
    PLAYABLE_TYPE_DEVELOPER = 4,
    PLAYABLE_TYPE_EDITOR = 5,
    PLAYABLE_TYPE_DEMO = 6,
    // No type: the default of a description, an unrecognised text, and "any type" in a name
    // reference.
    PLAYABLE_TYPE_COUNT = 7,
};

// "standard", "mod", "save", "autosave", "developer", "editor", "demo"; "UNKNOWN" for any
// other value.
const char* ToString(PlayableType eType);
// Exact, case-sensitive match of the seven texts; anything else is logged and gives
// PLAYABLE_TYPE_COUNT.
PlayableType FromString(const CKRString& strText);
