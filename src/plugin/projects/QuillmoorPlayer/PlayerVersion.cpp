/*
 * Builds a CQMVersion from the version text on each call. The reported text is that version's own
 * rendering, and the support check compares the two versions with their ordering.
 */
#include "src/plugin/projects/QuillmoorPlayer/PlayerVersion.h"

#include "quillmoor/model/CQMVersion.h"

const char* const PLAYER_VERSION_TEXT = "2.8.25.16";

std::string GetPlayerVersionText()
{
    const CQMVersion objPlayerVersion(CKRString::FromAscii(PLAYER_VERSION_TEXT));
    return std::string(objPlayerVersion.ToString().View());
}

bool IsPlayerVersionSupported(const std::string& strRequired)
{
    const CQMVersion objRequired{CKRString(strRequired)};
    const CQMVersion objPlayerVersion(CKRString::FromAscii(PLAYER_VERSION_TEXT));
    return objPlayerVersion >= objRequired;
}
