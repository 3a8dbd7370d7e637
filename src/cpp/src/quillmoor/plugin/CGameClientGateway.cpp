// The gateway's life, its state, the outgoing queue and the dispatch of received messages.

#include "quillmoor/plugin/CGameClientGateway.h"

#include "krcommon/AddressForLog.h"
#include "krcommon/PeerTextForLog.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/json/CJSONException.h"
#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/plugin/CGCMsg_PocketFailed.h"
#include "quillmoor/plugin/CGCMsg_Signals.h"
#include "quillmoor/plugin/CGCMsg_StartPocket.h"
#include "quillmoor/plugin/CGCMsg_WindowResized.h"

#include <zmq.hpp>

#include <exception>
#include <new>
#include <system_error>

namespace {

// Process-wide, so every gateway draws its port from one shared sequence.
std::atomic<std::int32_t> g_nNextPort {CGameClientGateway::FIRST_PORT};

} // namespace

std::int32_t CGameClientGateway::TakeNextPort()
{
    std::int32_t nPort = g_nNextPort.load();
    std::int32_t nNext = 0;
    // When the race is lost, compare_exchange_weak reloads nPort with the current value and the
    // next port is worked out again, so each caller gets its own value. The port just before
    // END_PORT is followed by FIRST_PORT.
    do
    {
        nNext = nPort + 1 >= END_PORT ? FIRST_PORT : nPort + 1;
    } while (!g_nNextPort.compare_exchange_weak(nPort, nNext));
    return nPort;
}

void CGameClientGateway::SetNextPort(std::int32_t nPort)
{
    // The next TakeNextPort returns exactly nPort; there is no range check.
    g_nNextPort.store(nPort);
}

std::shared_ptr<CGameClientGateway> CGameClientGateway::Create(std::int32_t nWidth, std::int32_t nHeight,
                                                               bool bIsFullscreen, std::uint32_t nRenderParent,
                                                               const std::shared_ptr<CObserver>& spObserver,
                                                               const CKRString& strQPDData)
{
    return Make(nWidth, nHeight, bIsFullscreen, nRenderParent, spObserver, strQPDData, true);
}

std::shared_ptr<CGameClientGateway> CGameClientGateway::CreateWithoutThread(
    std::int32_t nWidth, std::int32_t nHeight, bool bIsFullscreen, std::uint32_t nRenderParent,
    const std::shared_ptr<CObserver>& spObserver, const CKRString& strQPDData)
{
    // Same as Create, except that no receive thread is started.
    return Make(nWidth, nHeight, bIsFullscreen, nRenderParent, spObserver, strQPDData, false);
}

std::shared_ptr<CGameClientGateway> CGameClientGateway::Make(std::int32_t nWidth, std::int32_t nHeight,
                                                             bool bIsFullscreen, std::uint32_t nRenderParent,
                                                             const std::shared_ptr<CObserver>& spObserver,
                                                             const CKRString& strQPDData, bool bStartThread)
{
    std::shared_ptr<CGameClientGateway> spGameUser;
    try
    {
        // A bad_alloc from the constructor becomes null instead of leaving Make.
        spGameUser.reset(new CGameClientGateway(nWidth, nHeight, bIsFullscreen, nRenderParent, spObserver, strQPDData));
    }
    catch (const std::bad_alloc&)
    {
        spGameUser.reset();
    }
    // Null after a failed allocation or when the creation check rejects the object; the thread is
    // started only for a fully built object.
    if (KR_CREATION_FAILED(spGameUser))
        return nullptr;
    if (bStartThread)
        spGameUser->StartRecvThread();
    return spGameUser;
}

void CGameClientGateway::StartRecvThread()
{
    try
    {
        // The thread is given this as a raw pointer; the join in the destructor keeps the object
        // alive while the thread runs.
        m_threadRecv = std::thread(&CGameClientGateway::RunRecvThread, this);
    }
    catch (const std::system_error& e)
    {
        // Nothing binds or launches the client: the game failed to start, as the owner shows.
        KR_LOG(QUILLMOOR, LVL_ERROR, "Could not start the game client link thread: %s", e.what());
        // The owner learns of the failure through the observer, as it does for a failure the
        // client reports.
        SetClientState(GAME_CLIENT_STATE_FAILED);
    }
}

CGameClientGateway::CGameClientGateway(std::int32_t nWidth, std::int32_t nHeight, bool bIsFullscreen,
                                       std::uint32_t nRenderParent, const std::shared_ptr<CObserver>& spObserver,
                                       const CKRString& strQPDData)
    : m_strQPDData(strQPDData), m_nWidth(nWidth), m_nHeight(nHeight), m_bIsFullscreen(bIsFullscreen),
      m_nRenderParent(nRenderParent), m_spObserver(spObserver), m_nClassSize(sizeof(CGameClientGateway))
{
}

CGameClientGateway::~CGameClientGateway()
{
    // Cleared before the join so the receive thread can leave; after the join the thread has ended
    // before any member it uses is destroyed.
    m_bShouldRun.store(false);
    if (m_threadRecv.joinable())
        m_threadRecv.join();
}

bool CGameClientGateway::SetWindowSize(std::int32_t nWidth, std::int32_t nHeight, bool bIsFullScreen)
{
    KR_LOG(QUILLMOOR, LVL_INFO, "Updating window to %dx%d fullscreen=%d", nWidth, nHeight, bIsFullScreen ? 1 : 0);
    // The same mutex guards reading the size and queuing start_pocket, so a resize is either
    // carried by the start or queued behind it, never ahead of it.
    const std::lock_guard<std::mutex> lock(m_mutexWindowSize);
    m_nWidth.store(nWidth);
    m_nHeight.store(nHeight);
    m_bIsFullscreen.store(bIsFullScreen);
    if (KR_CALL_FAILED_NAMED(SendMessage(CGCMsg_WindowResized(nWidth, nHeight, bIsFullScreen)),
                             "SendMessageA(CGCMsg_WindowResized(nWidth, nHeight, bIsFullScreen))"))
        return false;
    return true;
}

bool CGameClientGateway::SendMessage(const CGameClientMsg& rMsg)
{
    CJSONObject jsonMsg;
    if (KR_CALL_FAILED(rMsg.ToJSON(jsonMsg)))
        return false;
    // The message is only queued; if its ToJSON fails, nothing is queued and the result is false.
    m_queueOutgoing.Push(std::move(jsonMsg));
    return true;
}

bool CGameClientGateway::SetClientState(GAME_CLIENT_STATE eState)
{
    // exchange sets the new state and reads the old one in one step, so two callers setting the
    // same state notify only once. The observer's result is ignored, and the call always returns
    // true.
    const GAME_CLIENT_STATE eOldState = m_eClientState.exchange(eState);
    if (eOldState != eState && m_spObserver)
    {
        static_cast<void>(KR_CALL_FAILED_NAMED(m_spObserver->OnStateChanged(this, eState),
                                               "m_spObserver->OnStateChanged(this, m_eClientState)"));
    }
    return true;
}

void CGameClientGateway::HandleReceivedText(std::string_view strText)
{
    CJSONObject objMessage;
    try
    {
        // A text that does not parse is logged through PeerTextForLog and dropped, with no reply.
        CJSONReader::Read(strText, objMessage);
    }
    catch (const CJSONException& e)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Error parsing response: %s", PeerTextForLog(e.what()).c_str());
        return;
    }
    static_cast<void>(KR_CALL_FAILED(HandleMessage(objMessage)));
}

bool CGameClientGateway::HandleMessage(const CJSONObject& objMessage)
{
    const CJSONObject& rMessage = objMessage;
    // The whole text: a name cut at a NUL must not pass for a known type.
    CKRString strType;
    if (KR_CALL_FAILED(JSON_GetPropWholeText(rMessage, "type", strType)))
        return false;
    // The checks stop at the first type that matches. pong, quit, start_pocket and window_resized
    // are not among them, so any of those arriving from the client ends as unknown.
    if (HandleMsgIfOfType<CGCMsg_ClientLaunched>(strType, this, rMessage) ||
        HandleMsgIfOfType<CGCMsg_Ping>(strType, this, rMessage) ||
        HandleMsgIfOfType<CGCMsg_PocketStarted>(strType, this, rMessage) ||
        HandleMsgIfOfType<CGCMsg_PocketFailed>(strType, this, rMessage))
        return true;
    // strType comes from the peer, so it is logged through PeerTextForLog.
    KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown or unexpected message type '%s'", PeerTextForLog(strType.View()).c_str());
    return false;
}

bool CGameClientGateway::HandleMessage(const CGCMsg_ClientLaunched&)
{
    KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT " - Client launched!  Fail Code = %d", AddressForLog(this),
           m_nFailCode.load());
    // The start is queued before the state is told: a size change made on seeing STARTING then
    // follows the start instead of reaching the client before it.
    bool bQueued = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutexWindowSize);
        bQueued = SendMessage(
            CGCMsg_StartPocket(m_strQPDData, m_nWidth.load(), m_nHeight.load(), m_bIsFullscreen.load(), m_nRenderParent));
    }
    // Called after the lock is released, so the observer runs without holding it.
    SetClientState(GAME_CLIENT_STATE_STARTING);
    if (KR_CALL_FAILED_NAMED(bQueued, "SendMessageA(CGCMsg_StartPocket(m_strQPDData, m_nWidth, m_nHeight, m_bIsFullscreen, "
                                      "m_pvRenderParent))"))
        return false;
    return true;
}

bool CGameClientGateway::HandleMessage(const CGCMsg_Ping&)
{
    KR_LOG(QUILLMOOR, LVL_DEBUG, KR_ADDRESS_FORMAT " - Pong!", AddressForLog(this));
    // The pong is only queued, not sent here.
    if (KR_CALL_FAILED_NAMED(SendMessage(CGCMsg_Pong()), "SendMessageA(CGCMsg_Pong())"))
        return false;
    return true;
}

bool CGameClientGateway::HandleMessage(const CGCMsg_PocketStarted&)
{
    KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT " - The pocket started!  Fail Code = %d", AddressForLog(this),
           m_nFailCode.load());
    // Only the state changes; the fail code stays as it is.
    SetClientState(GAME_CLIENT_STATE_STARTED);
    return true;
}

bool CGameClientGateway::HandleMessage(const CGCMsg_PocketFailed& rMsg)
{
    const std::int32_t nFailCode = rMsg.GetFailCode();
    // A code of 0 keeps any earlier code: after 9 and then 0, both the log and m_nFailCode show 9.
    if (nFailCode != 0)
    {
        KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT " - Setting fail code %d", AddressForLog(this), nFailCode);
        m_nFailCode.store(nFailCode);
    }
    KR_LOG(QUILLMOOR, LVL_INFO, KR_ADDRESS_FORMAT " - The pocket failed!  Last error=%d", AddressForLog(this),
           m_nFailCode.load());
    SetClientState(GAME_CLIENT_STATE_FAILED);
    return true;
}
