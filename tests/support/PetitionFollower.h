#pragma once
// Follows one install petition as a person at a terminal would: opens a status-of-install
// petition for the reference, asks for its status once a period and prints each one (state,
// bytes downloaded and installed of their totals), authorizes the install at READY_TO_START
// when told to (the authorize petition joins the same plan, then the status petition is
// forgotten), and forgets the petition at the end.

#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/protocol/CCWProductRef.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>

class CChangePlanStatus;
class CLibrarianRequest;
class CLibrarianSocketClient;

class PetitionFollower
{
public:
    enum Result
    {
        RESULT_FINISHED = 0,
        RESULT_FAILED = 1, // ERROR state, refused petition, no reply, or the time limit passed
        RESULT_NOT_AUTHORIZED = 3, // READY_TO_START without leave to authorize
    };

    struct Options
    {
        CCWProductRef objProductRef;
        CCWConnectData objConnectData;
        bool bAuthorize = false;
        std::chrono::milliseconds timePollPeriod {1000};
        std::chrono::seconds timeLimit {600};
    };

    PetitionFollower(CLibrarianSocketClient& rClient, const Options& rOptions, std::ostream& rOut);

    // Prints what it sees on the stream given, failures included.
    Result Run();

    // "STATE downloaded D / TD installed I / TI", and the reason of a blocked plan.
    static std::string StatusLine(const CChangePlanStatus& objStatus);

private:
    // One exchange; false after printing why it failed (an Error reply's text included).
    bool Exchange(const std::shared_ptr<CLibrarianRequest>& spRequest, const char* szWhat);
    // Opens a petition of the request's kind; -1 when it failed.
    template <class TRequest>
    std::int32_t Open(const std::shared_ptr<TRequest>& spRequest, const char* szWhat);
    void Forget(std::int32_t nToken);
    Result Finish(std::int32_t nToken, Result eResult);

    CLibrarianSocketClient& m_rClient;
    Options m_options;
    std::ostream& m_rOut;
};
