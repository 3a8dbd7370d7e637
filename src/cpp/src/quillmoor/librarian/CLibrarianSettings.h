#pragma once
// Everything the librarian is tuned by, in one value handed to CContentLibrarian::Create (and the
// gateway's Create): the program fills it from its constants, tests shorten what they need.

#include "quillmoor/librarian/warehouse/CCWClientSettings.h"

#include <chrono>

struct CLibrarianSettings
{
    using Duration = std::chrono::microseconds;

    // A petition nobody polled for this long is handed back.
    Duration tdPetitionTimeOut {10000000};
    // A plan without petitions for this long goes; 0 or less keeps plans for the life of the process.
    Duration tdChangePlanTimeOut {1000000};
    // Each main-loop pass lasts at least this long, so the loop needs no pause of its own.
    Duration tdMainPassMin {100000};
    // The gateway ends the librarian after this long without a request.
    Duration tdIdleTimeOut {10000000};
    CCWClientSettings objCWClient;
};
