/*
 * Follows a librarian petition from a status request to its end over one socket client, writing a
 * line to the given stream for each failure and each status seen. Run opens the status petition
 * and then loops. On each pass it asks for the petition's status, ends on FINISHED or ERROR, and
 * at READY_TO_START moves to an authorize petition when allowed. It gives up when the next poll
 * would pass the deadline. Every return after the first petition opens goes through Finish, which
 * forgets whichever token is current.
 */
#include "support/PetitionFollower.h"

#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CLibrarianReq_AuthorizeInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_PetitionForget.h"
#include "quillmoor/protocol/CLibrarianReq_PetitionStatus.h"
#include "quillmoor/protocol/CLibrarianReq_StatusOfInstallCWProductRef.h"
#include "support/CLibrarianSocketClient.h"

#include <thread>

PetitionFollower::PetitionFollower(CLibrarianSocketClient& rClient, const Options& rOptions, std::ostream& rOut)
    : m_rClient(rClient), m_options(rOptions), m_rOut(rOut)
{
}

std::string PetitionFollower::StatusLine(const CChangePlanStatus& objStatus)
{
    const CChangeCost& cost = objStatus.GetCost();
    const CChangeProgress& progress = objStatus.GetProgress();
    std::string strLine = CChangePlanStatus::ConvertChangeStateToString(objStatus.GetState()).ToStdString();
    strLine += " downloaded " + std::to_string(progress.m_uBytesDownloaded.load()) + " / " +
               std::to_string(cost.m_uBytesToDownload);
    strLine += " installed " + std::to_string(progress.m_uBytesInstalled.load()) + " / " +
               std::to_string(cost.m_uBytesToInstall);
    // Only a blocked plan gets its reason appended.
    if (objStatus.GetState() == CHANGE_STATE_BLOCKED)
        strLine += " reason " + CChangePlanStatus::ConvertBlockedReasonToString(objStatus.GetBlockedReason()).ToStdString();
    return strLine;
}

bool PetitionFollower::Exchange(const std::shared_ptr<CLibrarianRequest>& spRequest, const char* szWhat)
{
    CKRString strError;
    // A false call means there was no usable reply; it is reported with the client's own error, or
    // a stock text when that is empty. A true call with strError filled is a refusal the librarian
    // sent back.
    if (!m_rClient.MakeRequest(spRequest, &strError))
    {
        const std::string strWhy = m_rClient.GetError().empty() ? "the reply was not understood" : m_rClient.GetError();
        m_rOut << szWhat << " failed: " << strWhy << std::endl;
        return false;
    }
    if (!strError.empty())
    {
        m_rOut << szWhat << " refused: " << strError.c_str() << std::endl;
        return false;
    }
    return true;
}

template <class TRequest>
std::int32_t PetitionFollower::Open(const std::shared_ptr<TRequest>& spRequest, const char* szWhat)
{
    // A null request counts as failed, with no exchange made. Otherwise the token is read from the
    // request after the exchange.
    if (!spRequest || !Exchange(spRequest, szWhat))
        return -1;
    m_rOut << szWhat << " petition " << spRequest->GetPetitionToken() << std::endl;
    return spRequest->GetPetitionToken();
}

void PetitionFollower::Forget(std::int32_t nToken)
{
    // A librarian that stopped answering is not waited for again.
    if (!m_rClient.TimedOut() && Exchange(std::make_shared<CLibrarianReq_PetitionForget>(nToken), "Forget"))
        m_rOut << "Forgot petition " << nToken << std::endl;
}

PetitionFollower::Result PetitionFollower::Finish(std::int32_t nToken, Result eResult)
{
    Forget(nToken);
    return eResult;
}

PetitionFollower::Result PetitionFollower::Run()
{
    m_rOut << "Following " << m_options.objProductRef.ToString().c_str() << " at "
           << m_options.objConnectData.GetCWHost().c_str() << ":" << m_options.objConnectData.GetCWPort() << " through "
           << m_rClient.GetAddress() << std::endl;
    std::int32_t nToken = Open(
        CLibrarianReq_StatusOfInstallCWProductRef::Create(m_options.objProductRef, m_options.objConnectData), "Status");
    // No petition was opened, so there is nothing to forget.
    if (nToken < 0)
        return RESULT_FAILED;

    // The deadline counts from after the status petition opened.
    const auto deadline = std::chrono::steady_clock::now() + m_options.timeLimit;
    bool bAuthorized = false;
    for (;;)
    {
        auto spStatusRequest = std::make_shared<CLibrarianReq_PetitionStatus>(nToken);
        if (!Exchange(spStatusRequest, "Status request"))
            return Finish(nToken, RESULT_FAILED);
        const CChangePlanStatus& objStatus = spStatusRequest->GetStatus();
        m_rOut << StatusLine(objStatus) << std::endl;

        // Any state other than these three keeps polling.
        switch (objStatus.GetState())
        {
        case CHANGE_STATE_FINISHED:
            return Finish(nToken, RESULT_FINISHED);
        case CHANGE_STATE_ERROR:
            return Finish(nToken, RESULT_FAILED);
        case CHANGE_STATE_READY_TO_START:
            if (!m_options.bAuthorize)
            {
                m_rOut << "Ready to start; not authorized to install" << std::endl;
                return Finish(nToken, RESULT_NOT_AUTHORIZED);
            }
            // Guards against later READY_TO_START replies, now coming from the authorize petition,
            // opening yet another petition.
            if (!bAuthorized)
            {
                // The new petition joins the plan before the old one lets go of it.
                const std::int32_t nAuthorizeToken =
                    Open(CLibrarianReq_AuthorizeInstallCWProductRef::Create(m_options.objProductRef,
                                                                            m_options.objConnectData, false),
                         "Authorize");
                if (nAuthorizeToken < 0)
                    return Finish(nToken, RESULT_FAILED);
                bAuthorized = true;
                Forget(nToken);
                // From here on, status polls and the final Forget use the authorize petition's
                // token.
                nToken = nAuthorizeToken;
            }
            break;
        default:
            break;
        }
        // Stops before a sleep would pass the deadline: with a 600 s limit and a 1 s period, it
        // gives up once less than 1 s is left.
        if (std::chrono::steady_clock::now() + m_options.timePollPeriod > deadline)
        {
            m_rOut << "Gave up after " << m_options.timeLimit.count() << " s" << std::endl;
            return Finish(nToken, RESULT_FAILED);
        }
        std::this_thread::sleep_for(m_options.timePollPeriod);
    }
}
