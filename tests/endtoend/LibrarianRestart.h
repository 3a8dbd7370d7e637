#pragma once
// A librarian program killed and started again while a client of it is held still, so that
// another client petitions the new librarian first; the client, let go, then polls the token the
// killed librarian gave it. A poll the killed librarian had not answered is lost with it; the
// client then times out on it and goes on as for a token the librarian does not know, so the
// tests hold only what both ways give. What the tests of such a restart read and hold.

#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CQuillmoorLib.h"
#include "support/CLibrarianSocketClient.h"
#include "support/HeldStill.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <sys/types.h>

namespace LibrarianRestart {

// The token of the first petition a librarian's log shows as added; -1 when none.
inline std::int32_t FirstToken(const std::string& strLog)
{
    std::smatch match;
    if (!std::regex_search(strLog, match, std::regex(R"(Petition \((\d+)\) 0x[0-9A-F]+ added)")))
        return -1;
    return static_cast<std::int32_t>(std::stol(match[1]));
}

inline CChangePlanStatus PetitionStatus(CLibrarianSocketClient& rClient, std::int32_t nToken)
{
    CChangePlanStatus objStatus;
    EXPECT_TRUE(rClient.RequestPetitionStatus(nToken, &objStatus)) << rClient.GetError();
    return objStatus;
}

// Polls the petition until its plan is in that state (or in ERROR); the last status.
inline CChangePlanStatus WaitForState(CLibrarianSocketClient& rClient, std::int32_t nToken, ChangeState eState)
{
    CChangePlanStatus objStatus;
    WaitFor(
        [&]
        {
            objStatus = PetitionStatus(rClient, nToken);
            return objStatus.GetState() == eState || objStatus.GetState() == CHANGE_STATE_ERROR;
        },
        std::chrono::seconds(120));
    return objStatus;
}


} // namespace LibrarianRestart
