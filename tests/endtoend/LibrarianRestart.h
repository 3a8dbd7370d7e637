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

// A process stopped (SIGSTOP) for the life of this object, and let go on (SIGCONT) at its end or
// at Release, so a failed assertion never leaves it stopped. Made once every thread has stopped.
class HeldStill
{
public:
    explicit HeldStill(pid_t pid) : m_pid(pid)
    {
        ::kill(m_pid, SIGSTOP);
        EXPECT_TRUE(WaitFor([this] { return AllThreadsStopped(); })) << m_pid;
    }
    ~HeldStill() { Release(); }
    HeldStill(const HeldStill&) = delete;
    HeldStill& operator=(const HeldStill&) = delete;

    void Release()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGCONT);
        m_pid = -1;
    }

private:
    bool AllThreadsStopped() const
    {
        std::error_code ec;
        const std::filesystem::path pathTasks = "/proc/" + std::to_string(m_pid) + "/task";
        for (const auto& rEntry : std::filesystem::directory_iterator(pathTasks, ec))
        {
            std::ifstream stream(rEntry.path() / "stat");
            std::string strStat((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            // The state follows the command's closing parenthesis.
            const std::size_t nAt = strStat.rfind(')');
            if (nAt == std::string::npos || nAt + 2 >= strStat.size() || strStat[nAt + 2] != 'T')
                return false;
        }
        return !ec;
    }

    pid_t m_pid;
};

} // namespace LibrarianRestart
