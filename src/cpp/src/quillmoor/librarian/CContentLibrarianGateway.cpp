/*
 * Runs the librarian's socket side. Create makes the librarian, a REP socket bound to the loopback
 * librarian port and the gateway, then starts the listen thread. That thread runs the librarian's
 * listen-thread update and then polls for at most POLL_TIME_OUT_MS. On input it drains every
 * waiting message, answering each with one reply: the JSON response from RespondToRequest, or the
 * last-resort text when that cannot be sent. The running flag and the last-request time are
 * atomics shared with the main loop, which reads them through IsRunning and IsTimedOut. The
 * destructor stops and joins the thread before the socket and context go.
 */
#include "quillmoor/librarian/CContentLibrarianGateway.h"

#include "krcommon/CKRString.h"
#include "krcommon/platform/Disk.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/CJSONException.h"
#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/librarian/CContentLibrarian.h"
#include "quillmoor/protocol/CLibrarianRequest.h"
#include "quillmoor/protocol/CLibrarianRes_Error.h"
#include "quillmoor/protocol/ZmqCalls.h"

#include <zmq.hpp>

#include <exception>
#include <new>
#include <string>
#include <system_error>

namespace {

// This request member holds the text that CLibrarianRequestType::CreateRequest turns into a
// request kind.
constexpr const char SZ_TYPE_MEMBER[] = "type";

// The idle clock: the disk's Now in microseconds since its epoch, the unit that both
// m_nLastRequestTime and the time-out use.
std::int64_t NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(GetDisk().Now().time_since_epoch()).count();
}

} // namespace

std::shared_ptr<CContentLibrarianGateway> CContentLibrarianGateway::Create(const CContentLocator& rLocator,
                                                                           const CLibrarianSettings& rSettings)
{
    std::shared_ptr<CContentLibrarian> spLibrarian = CContentLibrarian::Create(rLocator, rSettings);
    if (KR_CREATION_FAILED(spLibrarian))
        return nullptr;

    std::unique_ptr<zmq::context_t> spZmqContext;
    std::unique_ptr<zmq::socket_t> spZmqSocket;
    try
    {
        // The context uses one I/O thread.
        spZmqContext = std::make_unique<zmq::context_t>(1);
        if (KR_CREATION_FAILED(spZmqContext.get()))
            return nullptr;
        spZmqSocket = std::make_unique<zmq::socket_t>(*spZmqContext, zmq::socket_type::rep);
        if (KR_CREATION_FAILED(spZmqSocket.get()))
            return nullptr;
        spZmqSocket->set(zmq::sockopt::maxmsgsize, MAX_MESSAGE_BYTES);
        spZmqSocket->set(zmq::sockopt::linger, SOCKET_LINGER_MS);

        const CKRString strZmqAddress = CKRString::FormatString(SZ_ADDRESS_FORMAT, LIBRARIAN_PORT);
        // An empty formatted address becomes null, so the check below refuses it before BindZmq
        // ever sees it.
        const char* szZmqAddress = strZmqAddress.empty() ? nullptr : strZmqAddress.c_str();
        if (KR_IS_NULL(szZmqAddress))
            return nullptr;
        // An error thrown here as zmq::error_t is caught below, and Create returns empty; the
        // unique_ptrs free the socket and the context.
        BindZmq(*spZmqSocket, szZmqAddress);
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Caught an exception: %s", e.what());
        return nullptr;
    }

    std::shared_ptr<CContentLibrarianGateway> spGateway;
    try
    {
        // On bad_alloc spGateway stays empty, and the check below returns empty.
        spGateway = std::make_shared<CContentLibrarianGateway>(std::move(spZmqContext), std::move(spZmqSocket),
                                                               std::move(spLibrarian));
    }
    catch (const std::bad_alloc&)
    {
        // No memory: the check below says so.
    }
    if (KR_CREATION_FAILED(spGateway))
        return nullptr;
    // The settings' idle time-out replaces the default before the gateway is handed to any caller.
    spGateway->SetTimeOut(rSettings.tdIdleTimeOut);
    // On failure the returned pointer is dropped, and the destructor finds no joinable thread.
    if (KR_CALL_FAILED(spGateway->StartListenThread()))
        return nullptr;
    return spGateway;
}

CContentLibrarianGateway::CContentLibrarianGateway(std::unique_ptr<zmq::context_t> spZmqContext,
                                                   std::unique_ptr<zmq::socket_t> spZmqSocket,
                                                   std::shared_ptr<CContentLibrarian> spLibrarian)
    : m_spLibrarian(std::move(spLibrarian)), m_pZmqContext(std::move(spZmqContext)),
      m_pZmqSocket(std::move(spZmqSocket))
{
}

bool CContentLibrarianGateway::StartListenThread()
{
    try
    {
        // The thread receives this raw pointer; the destructor joins it before any member it reads
        // is released.
        m_objListenThread = std::thread(&CContentLibrarianGateway::RunListenThread, this);
    }
    catch (const std::system_error& e)
    {
        // Nothing could ever be answered: the program ends rather than hold the port silently.
        KR_LOG(QUILLMOOR, LVL_ERROR, "Could not start the librarian's listen thread: %s", e.what());
        m_bRunning = false;
        return false;
    }
    return true;
}

CContentLibrarianGateway::~CContentLibrarianGateway()
{
    // The listen loop tests this flag once per pass, so the join waits for the current poll or
    // drain to finish.
    m_bRunning = false;
    if (m_objListenThread.joinable())
        m_objListenThread.join();
    // The socket closes before the context ends, because ending a context waits for its sockets,
    // with up to SOCKET_LINGER_MS for unsent replies.
    m_pZmqSocket.reset();
    m_pZmqContext.reset();
    // The librarian goes last, once no thread can call into it.
    m_spLibrarian.reset();
}

bool CContentLibrarianGateway::IsTimedOut() const
{
    // The atomic is loaded once, so the sentinel check and the difference use the same value.
    const std::int64_t nLastRequestTime = m_nLastRequestTime;
    if (nLastRequestTime == NOT_A_DATE)
        return false;
    const Duration tdTimeOut {m_nTimeOutMicroseconds.load()};
    // Example: a time-out of 900 microseconds casts to 0 milliseconds and turns the check off;
    // 1000 microseconds casts to 1 and counts.
    if (std::chrono::duration_cast<std::chrono::milliseconds>(tdTimeOut).count() <= 0)
        return false;
    // Example: last request at 5,000,000, now 65,000,001, time-out 60,000,000: the difference
    // 60,000,001 is larger, so it has timed out; a difference of exactly 60,000,000 has not.
    return NowMicroseconds() - nLastRequestTime > tdTimeOut.count();
}

// Each pass runs the librarian's listen-thread work first, so petitions handed back by the main
// loop are reclaimed even when no request arrives.
void CContentLibrarianGateway::RunListenThread()
{
    if (KR_IS_NULL(m_pZmqSocket))
        return;
    if (KR_IS_NULL(m_spLibrarian))
        return;

    // The idle period starts with the thread, so a librarian that is never asked anything still
    // times out.
    m_nLastRequestTime = NowMicroseconds();
    while (m_bRunning)
    {
        if (KR_CALL_FAILED(m_spLibrarian->GatewayThreadUpdate()))
        {
            // The pass goes on: requests are still answered.
        }
        // After a fatal error or an agreed quit, continue returns to the loop test, which now
        // fails.
        if (m_spLibrarian->HasFatalError() || m_spLibrarian->IsQuitting())
        {
            m_bRunning = false;
            continue;
        }

        zmq_pollitem_t objPollItem {m_pZmqSocket->handle(), 0, ZMQ_POLLIN | ZMQ_POLLERR, 0};
        // The result counts ready items: 0 when POLL_TIME_OUT_MS passes with no input, 1 when the
        // socket is ready, negative on error.
        const int nPollResult = PollZmq(&objPollItem, 1, POLL_TIME_OUT_MS);
        if (nPollResult < 0)
        {
            // The running flag stays set: the main loop ends by the idle time-out.
            const int nError = zmq_errno();
            KR_LOG(QUILLMOOR, LVL_ERROR, "Error from zmq_poll: %d %s", nError, zmq_strerror(nError));
            return;
        }
        if (nPollResult == 0)
            continue;

        // Any readiness, including an error event, restarts the idle period before the messages
        // are read.
        m_nLastRequestTime = NowMicroseconds();
        ReceiveRequests();
    }
}

void CContentLibrarianGateway::ReceiveRequests()
{
    // Requests arriving back to back keep this loop going: each one handled restarts the idle
    // period, or the librarian would end as idle while it is busy answering. The mark is taken
    // before the reply leaves, so a client holding its reply knows the period started no later.
    const ReplySender fnSendReply = [this](std::string_view strReply) {
        // The mark is taken before SendText, so the period restarts even when the send then fails.
        m_nLastRequestTime = NowMicroseconds();
        return SendText(strReply);
    };
    zmq::message_t message;
    for (;;)
    {
        try
        {
            // With dontwait, a false result ends the drain and control returns to the listen loop.
            if (!ReceiveZmq(*m_pZmqSocket, message, zmq::recv_flags::dontwait))
                break;
            // A request is one part; further parts are dropped, since the socket takes the
            // reply only once the whole message is read.
            for (bool bMore = message.more(); bMore;)
            {
                zmq::message_t extraPart;
                // Waiting is acceptable here, because the remaining parts of a multipart message
                // arrive together with its first part.
                if (!ReceiveZmq(*m_pZmqSocket, extraPart, zmq::recv_flags::none))
                    break;
                bMore = extraPart.more();
            }
        }
        catch (const zmq::error_t& e)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "ZMQ receive error: %d %s", e.num(), e.what());
            break;
        }

        // The view points into message, which stays alive until the next receive, and that comes
        // only after this answer is sent.
        const std::string_view strRequest(static_cast<const char*>(message.data()), message.size());
        // Only a reply that cannot be sent at all, not even the last-resort text, ends the thread;
        // a REP socket cannot take another request until it has replied.
        if (!AnswerRequest(m_spLibrarian.get(), strRequest, fnSendReply))
        {
            KR_LOG(QUILLMOOR, LVL_ERROR,
                   "Failed to send response after request. Cannot recover. Exiting Librarian listener thread.");
            m_bRunning = false;
            break;
        }
    }
}

bool CContentLibrarianGateway::AnswerRequest(CContentLibrarian* pLibrarian, std::string_view strRequest,
                                             const ReplySender& rSendReply)
{
    if (KR_HANDED_IN_NULL(rSendReply))
        return false;
    std::shared_ptr<CLibrarianResponse> spResponse = RespondToRequest(pLibrarian, strRequest);
    // Only a null response is replaced; an error response made by RespondToRequest goes through as
    // it is.
    if (spResponse == nullptr)
        spResponse = CLibrarianRes_Error::Create(CKRString("Unknown error."));
    // The failed calls are named as the listen thread has always reported them.
    if (KR_CALL_FAILED_NAMED(SendResponse(spResponse, rSendReply), "SendResponse(spResponse)"))
    {
        // Reached when the response cannot be written or sent; the fixed text needs no JSON
        // writing.
        if (KR_CALL_FAILED_NAMED(SendLastResortErrorResponse(rSendReply), "SendLastResortErrorResponse()"))
            return false;
    }
    return true;
}

std::shared_ptr<CLibrarianResponse> CContentLibrarianGateway::RespondToRequest(CContentLibrarian* pLibrarian,
                                                                               std::string_view strRequest)
{
    CJSONObject objRequest;
    try
    {
        // Malformed JSON becomes an Error reply carrying the reader's message, rather than a
        // failure of the listen thread.
        CJSONReader::Read(strRequest, objRequest);
    }
    catch (const CJSONException& e)
    {
        return CLibrarianRes_Error::Create("Invalid JSON request: %s", e.what());
    }

    // This default text is the reply when a call below fails without filling in strError.
    CKRString strError("Internal Programming Error");
    CKRString strType;
    // A missing or unreadable type member returns whatever error text the call left in strError.
    if (KR_CALL_FAILED(JSON_GetPropWholeText(objRequest, SZ_TYPE_MEMBER, strType, &strError)))
        return CLibrarianRes_Error::Create(strError);

    std::shared_ptr<CLibrarianRequest> spRequest = CLibrarianRequestType::CreateRequest(strType);
    // Whatever type was named, an empty request becomes the generic creation error.
    if (KR_CREATION_FAILED(spRequest))
        return CLibrarianRes_Error::Create(CKRString("Failed to create a request."));
    // The request kind reads the remaining members itself, and its error text becomes the reply.
    if (KR_CALL_FAILED(spRequest->FromJSON(objRequest, strError)))
        return CLibrarianRes_Error::Create(strError);
    // The request acts on the librarian here, on the listen thread; AnswerRequest replaces a null
    // result.
    return spRequest->Respond(pLibrarian);
}

bool CContentLibrarianGateway::SendResponse(const std::shared_ptr<CLibrarianResponse>& spResponse,
                                            const ReplySender& rSendReply)
{
    if (KR_HANDED_IN_NULL(spResponse))
        return false;

    CJSONObject objResponse;
    if (KR_CALL_FAILED(spResponse->ToJSON(objResponse)))
        return false;
    std::string strText;
    try
    {
        // Any std::exception from the writer is caught, so a response that cannot be written never
        // escapes into the listen loop.
        CJSONWriter::Write(objResponse, strText);
    }
    catch (const std::exception& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to write response to JSON: %s", e.what());
        return false;
    }
    // The sender's result is this method's result; false makes AnswerRequest fall back to the
    // last-resort reply.
    return rSendReply(strText);
}

bool CContentLibrarianGateway::SendLastResortErrorResponse(const ReplySender& rSendReply)
{
    return rSendReply(LAST_RESORT_REPLY);
}

bool CContentLibrarianGateway::SendText(std::string_view strText)
{
    if (KR_IS_NULL(m_pZmqSocket))
        return false;
    try
    {
        // The message copies the text, so the view only has to live for this call; only a thrown
        // zmq::error_t makes SendText return false.
        zmq::message_t message(strText.data(), strText.size());
        // "Try again" counts as sent.
        static_cast<void>(SendZmq(*m_pZmqSocket, message, zmq::send_flags::none));
    }
    catch (const zmq::error_t& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Failed to send response: %s", e.what());
        return false;
    }
    return true;
}
