/*
 * Defines the library's log channels, each with a name and a numeric setting.
 */
#include "krcommon/LogChannels.h"

CLogChannel UNNAMED_CHANNEL("", 7);
CLogChannel VERIFY("Verification", 7);
CLogChannel KRCOMMON("KR Common", 7);
CLogChannel TOBBLEXML("Tobble XML System", 7);
CLogChannel QUILLMOOR_EXTENSION("Quillmoor Extension", 15);

CLogChannel& GetKRCommonLogChannel()
{
    return KRCOMMON;
}
