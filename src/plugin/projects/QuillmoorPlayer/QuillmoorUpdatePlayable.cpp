/*
 * Implements the updater plug-in object. It streams the update descriptor named by "data" into an
 * incremental loader. Once the descriptor is parsed, it starts a librarian thread with either a
 * status petition or, if the page already asked, an authorize-install petition. The thread reports
 * through the static ChangePlanStatusCallback into m_objStatus, and every status query reads
 * m_objStatus under m_objStatusMutex. StartUpdate either remembers the page's ask until the thread
 * exists, or replaces the running thread with the authorize petition. The destructor stops the
 * thread before any member goes.
 */
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorUpdatePlayable.h"

#include "krcommon/CInt.h"
#include "quillmoor/protocol/CLibrarianUser.h"
#include "quillmoor/plugin/CQUDDesc.h"
#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_AuthorizeInstallCWProductRef.h"
#include "quillmoor/protocol/CLibrarianReq_StatusOfInstallCWProductRef.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginLog.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorUpdatePlayableAPI.h"

#include <atomic>
#include <chrono>
#include <limits>

namespace {

// Passed to each CLibrarianUser as its response timeout.
constexpr std::chrono::seconds LIBRARIAN_RESPONSE_TIMEOUT(8);
// Passed to the thread's Start, together with MAX_RETRY_COUNT.
constexpr std::chrono::seconds STATUS_POLL_PERIOD(1);
// The thread gives up at the first failure; the page may ask again through startUpdating.
constexpr std::int32_t MAX_RETRY_COUNT = 0;

// Shared by every updater object. It is read when each object makes its librarian, so a change
// affects only librarians made afterwards. Being atomic, a write and a read need no lock.
std::atomic<int> s_nLibrarianPort {CLibrarianUser::LIBRARIAN_PORT};

// The loader counts in 32 bits; a count beyond them is handed on as -1, which it refuses.
std::int32_t LoaderCount(std::uint64_t uCount)
{
    // For example, 3000000000 becomes -1 and 4096 stays 4096.
    return uCount > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ? -1
                                                                                        : static_cast<std::int32_t>(uCount);
}

} // namespace

// Only attach and data arrival get member handlers. Every other event here uses the generic form.
QuillmoorUpdatePlayable::QuillmoorUpdatePlayable()
{
    mapEvent(qpk::EVENT_MOUSE_DOWN, qpk::SOURCE_PLUGIN_WINDOW, false);
    mapEvent(qpk::EVENT_MOUSE_UP, qpk::SOURCE_PLUGIN_WINDOW, false);
    mapEvent(qpk::EVENT_MOUSE_MOVE, qpk::SOURCE_PLUGIN_WINDOW, false);
    mapEvent(qpk::EVENT_ATTACHED, &QuillmoorUpdatePlayable::onWindowAttached);
    mapEvent(qpk::EVENT_DETACHED, qpk::SOURCE_PLUGIN_WINDOW, false);
    mapEvent(qpk::EVENT_ATTACHED, qpk::SOURCE_BROWSER_STREAM, true);
    mapEvent(qpk::EVENT_DETACHED, qpk::SOURCE_BROWSER_STREAM, true);
    mapEvent(qpk::EVENT_STREAM_CREATED, qpk::SOURCE_BROWSER_STREAM, true);
    mapEvent(qpk::EVENT_STREAM_DESTROYED, qpk::SOURCE_BROWSER_STREAM, true);
    mapEvent(qpk::EVENT_STREAM_FAILED_TO_OPEN, qpk::SOURCE_BROWSER_STREAM, true);
    mapEvent(qpk::EVENT_STREAM_OPENED, qpk::SOURCE_BROWSER_STREAM, true);
    mapEvent(qpk::EVENT_STREAM_DATA_ARRIVED, &QuillmoorUpdatePlayable::onStreamDataArrived);
    mapEvent(qpk::EVENT_STREAM_COMPLETED, qpk::SOURCE_BROWSER_STREAM, true);
}

QuillmoorUpdatePlayable::~QuillmoorUpdatePlayable()
{
    // Before anything else goes: the thread calls back into this object until it is joined.
    m_objLibrarianThread.Stop();
    releaseScripting();
}

void QuillmoorUpdatePlayable::SetLibrarianPort(int nPort)
{
    s_nLibrarianPort = nPort;
}

// Answers nullptr rather than an empty script object when creation fails.
std::shared_ptr<qpk::CScriptObject> QuillmoorUpdatePlayable::createScriptObject()
{
    std::weak_ptr<QuillmoorUpdatePlayable> wpThis =
        std::static_pointer_cast<QuillmoorUpdatePlayable>(weak_from_this().lock());
    std::shared_ptr<qpk::CScriptObject> spScriptObject = std::make_shared<QuillmoorUpdatePlayableAPI>(wpThis, getHost());
    if (KR_CREATION_FAILED(spScriptObject))
        return nullptr;
    return spScriptObject;
}

bool QuillmoorUpdatePlayable::onWindowAttached(const qpk::CPluginEvent&, qpk::CPluginWindow&)
{
    if (KR_CALL_FAILED(Initialize()))
        return false;
    return true;
}

// The "data" parameter is read before the stream check. An attach after the stream exists
// therefore returns false, and no second download starts.
bool QuillmoorUpdatePlayable::Initialize()
{
    std::string strURL;
    std::string strError;
    if (!getParam("data").toText(strURL, strError))
    {
        KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_ERROR, "Caught exception: %s", strError.c_str());
        return false;
    }
    if (m_spBrowserStream)
        return false;
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Downloading QUD from: %s", strURL.c_str());
    std::shared_ptr<qpk::CBrowserStream> spBrowserStream =
        getHost() ? getHost()->openStream(strURL, shared_from_this(), true, false, STREAM_BUFFER_SIZE) : nullptr;
    if (KR_CREATION_FAILED(spBrowserStream))
        return false;
    m_spBrowserStream = spBrowserStream;
    m_strStreamURL = CKRString(strURL);
    return true;
}

// Chunks of a stream with declared length 0 are accepted and ignored, ahead of every other check.
bool QuillmoorUpdatePlayable::onStreamDataArrived(const qpk::CPluginEvent& event, qpk::CBrowserStream& stream)
{
    const std::uint64_t uStreamLength = stream.getLength();
    if (uStreamLength == 0)
    {
        KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Ignoring 0 byte onStreamDataArrived event...");
        return true;
    }
    if (m_bStreamRefused)
        return false;
    // Only the first chunk with a non-zero declared length starts the loader, with the URL and the
    // length.
    if (!m_bLoadStarted)
    {
        // Refused before any of it is parsed, and the rest is not fetched: the request made from
        // it could be more than the librarian takes.
        if (uStreamLength > MAX_DESCRIPTOR_BYTES)
        {
            KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_ERROR, "Update descriptor of %llu bytes is over the limit of %llu bytes",
                   static_cast<unsigned long long>(uStreamLength),
                   static_cast<unsigned long long>(MAX_DESCRIPTOR_BYTES));
            m_bStreamRefused = true;
            stream.close();
            return false;
        }
        const std::int32_t nStreamLength = LoaderCount(uStreamLength);
        if (KR_CALL_FAILED(m_objQUDLoader.StartIncrementalLoad(m_strStreamURL, nStreamLength)))
            return false;
        m_bLoadStarted = true;
    }
    // Further chunks after a full parse are refused, and the loader is left untouched.
    if (m_bDescParsed)
    {
        KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "We've already parsed a stream, ignoring this one...");
        return false;
    }
    // The position and length are narrowed in the same way as the total. An out-of-range value
    // reaches the loader as -1.
    const CQUDLoader::ParseResult eResult =
        m_objQUDLoader.ParseData(event.m_pData, LoaderCount(event.m_nPosition), LoaderCount(event.m_nLength));
    if (KR_IS_FALSE(eResult != CQUDLoader::PARSE_FAILED))
        return false;
    // Only an answer other than failure or need-more means the descriptor is whole.
    if (eResult == CQUDLoader::PARSE_NEED_MORE_DATA)
        return true;
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Finished reading a stream!  Yay!");
    if (KR_IS_NULL(m_objQUDLoader.GetQUDDesc()))
        return false;
    // This is set before the thread starts, so IsReady, HasFinished and HasErrors treat the
    // descriptor as parsed even if the start fails.
    m_bDescParsed = true;
    if (KR_CALL_FAILED(StartLibrarianThread()))
        return false;
    return true;
}

// Builds the product reference and the connect data from the descriptor. The port text must parse
// as an integer, or the thread is not started.
bool QuillmoorUpdatePlayable::StartLibrarianThread()
{
    const std::shared_ptr<CQUDDesc> spUpdateDesc = m_objQUDLoader.GetQUDDesc();
    if (KR_IS_NULL(spUpdateDesc))
        return false;
    const CCWProductRef objProductRef(spUpdateDesc->GetPointer());
    int nCWPort = 0;
    if (KR_CALL_FAILED(CInt::FromString(spUpdateDesc->GetCWPort(), nCWPort)))
        return false;
    // The page's descriptor carries no credentials: the thread asks for them when a proxy wants them.
    const CCWConnectData objConnectData(spUpdateDesc->GetCWServer(), nCWPort, CProxyCredentials());

    // Both petitions are made and kept, so StartUpdate can switch from status to authorize later
    // on the same librarian.
    m_spLibrarian = CLibrarianUser::Create(LIBRARIAN_RESPONSE_TIMEOUT, s_nLibrarianPort);
    m_spStatusRequest = CLibrarianReq_StatusOfInstallCWProductRef::Create(objProductRef, objConnectData);
    m_spAuthorizeRequest = CLibrarianReq_AuthorizeInstallCWProductRef::Create(objProductRef, objConnectData, false);
    if (KR_CREATION_FAILED(m_spLibrarian) || KR_CREATION_FAILED(m_spStatusRequest) ||
        KR_CREATION_FAILED(m_spAuthorizeRequest))
        return false;

    // The authorize petition is used when the page called StartUpdate before the descriptor was
    // parsed.
    const std::shared_ptr<CLibrarianReq_Petition>& spRequest =
        m_bStartUpdating ? m_spAuthorizeRequest : m_spStatusRequest;
    if (KR_CALL_FAILED_NAMED(StartThreadWith(spRequest), "m_objLibrarianThread.Start(m_spLibrarian, spRequest, "
                                                         "&QuillmoorUpdatePlayable::ChangePlanStatusCallback, this)"))
        return false;
    return true;
}

// m_bThreadFailed records whether this start failed. StartUpdate uses it to choose its path.
bool QuillmoorUpdatePlayable::StartThreadWith(const std::shared_ptr<CLibrarianReq_Petition>& spRequest)
{
    m_bThreadFailed =
        !m_objLibrarianThread.Start(m_spLibrarian, spRequest, &QuillmoorUpdatePlayable::ChangePlanStatusCallback, this,
                                    MAX_RETRY_COUNT, STATUS_POLL_PERIOD);
    if (!m_bThreadFailed)
        return true;
    // Nothing follows the petition, so no status would ever come: the page sees the error now.
    ChangePlanStatusCallback(this, CChangePlanStatus(CHANGE_STATE_ERROR));
    return false;
}

// Four cases. Without a past failure, and with the thread not started or the update already asked
// for, the ask is only recorded. With a running status thread, that thread is stopped and the
// authorize petition is started. After a failed start, the status is reset and the authorize
// thread is tried again.
bool QuillmoorUpdatePlayable::StartUpdate()
{
    // Before the descriptor arrives the ask is only remembered. After a petition thread that
    // could not be made, each ask tries the install's thread anew.
    if (!m_bThreadFailed && (m_bStartUpdating || !m_objLibrarianThread.IsStarted()))
    {
        m_bStartUpdating = true;
        return true;
    }
    // A failed start leaves the librarian and both petitions in place. These checks fail only
    // before StartLibrarianThread has made them.
    if (KR_IS_NULL(m_spLibrarian) || KR_IS_NULL(m_spAuthorizeRequest))
        return false;
    // The running status thread must stop before a new thread takes over the same callback and
    // context.
    m_objLibrarianThread.Stop();
    // The error the page saw was the missing thread's, not a petition's.
    if (m_bThreadFailed)
        ChangePlanStatusCallback(this, CChangePlanStatus(CHANGE_STATE_UNKNOWN));
    if (KR_CALL_FAILED_NAMED(StartThreadWith(m_spAuthorizeRequest),
                             "m_objLibrarianThread.Start(m_spLibrarian, m_spAuthorizeRequest, "
                             "&QuillmoorUpdatePlayable::ChangePlanStatusCallback, this)"))
        return false;
    // Set only after the start succeeds, so a failed start keeps to the retry path.
    m_bStartUpdating = true;
    return true;
}

// Static, so the thread can call it with this object as its void* context. The copy is made under
// the mutex that every status query takes.
bool QuillmoorUpdatePlayable::ChangePlanStatusCallback(void* pUpdatePlugin, const CChangePlanStatus& objStatus)
{
    if (KR_HANDED_IN_NULL(pUpdatePlugin))
        return false;
    auto* pThis = static_cast<QuillmoorUpdatePlayable*>(pUpdatePlugin);
    const std::lock_guard<std::mutex> lock(pThis->m_objStatusMutex);
    pThis->m_objStatus = objStatus;
    return true;
}

bool QuillmoorUpdatePlayable::GetChangeCost(CChangeCost& rCost)
{
    const std::lock_guard<std::mutex> lock(m_objStatusMutex);
    rCost = m_objStatus.GetCost();
    return true;
}

bool QuillmoorUpdatePlayable::GetChangeProgress(CChangeProgress& rProgress)
{
    const std::lock_guard<std::mutex> lock(m_objStatusMutex);
    rProgress = m_objStatus.GetProgress();
    return true;
}

ChangeState QuillmoorUpdatePlayable::GetState()
{
    const std::lock_guard<std::mutex> lock(m_objStatusMutex);
    return m_objStatus.GetState();
}

// True only once the descriptor is parsed and some status other than UNKNOWN has arrived. After
// StartUpdate resets the status, this is false until the new thread reports.
bool QuillmoorUpdatePlayable::IsReady()
{
    return m_bDescParsed && GetState() != CHANGE_STATE_UNKNOWN;
}

// True for every state but FINISHED, which includes the time before any status arrives.
bool QuillmoorUpdatePlayable::ShouldUpdate()
{
    return GetState() != CHANGE_STATE_FINISHED;
}

bool QuillmoorUpdatePlayable::HasFinished()
{
    return m_bDescParsed && GetState() == CHANGE_STATE_FINISHED;
}

bool QuillmoorUpdatePlayable::HasErrors()
{
    return m_bDescParsed && GetState() == CHANGE_STATE_ERROR;
}
