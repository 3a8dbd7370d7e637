#pragma once
// A change plan's client of the content warehouse: one request thread running the plan's
// requests one at a time over one HTTP connection, retrying a failed attempt after a delay,
// giving up after 10 failed attempts in a row, and waiting while a proxy asks for credentials.

#include "krcommon/CKRString.h"
#include "quillmoor/librarian/warehouse/CCWClientSettings.h"
// Whole, so that every caller's handle to a request can let go of it.
#include "quillmoor/librarian/warehouse/CCWReq_DownloadChunk.h"
#include "quillmoor/librarian/warehouse/CCWReq_ResolveLayers.h"
#include "quillmoor/librarian/warehouse/CCWReq_ResolveProductRef.h"
#include "quillmoor/services/COwnerHandle.h"
#include "quillmoor/services/CProxyCredentials.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class CChangeProgress;
class CChunk;
class CCWProductRef;
class CContentWarehouseRequest;
class CHttpConnection;
class CProduct;

// The https lines of a chunk-server list, in order (the text trimmed, then split at "\n");
// each other line is logged as ignored.
std::vector<CKRString> ParseChunkServerList(const CKRString& strServerList);

class CContentWarehouseClient
{
public:
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::microseconds;

    enum
    {
        STATE_RUNNING = 0,
        STATE_FAILED = 1,
        STATE_SHUTTING_DOWN = 2,
    };
    static constexpr int MAX_ATTEMPTS = CCWClientSettings::DEFAULT_MAX_ATTEMPTS;
    // The longest idle wait: a queued request ends it at once, but the networking layer is
    // polled at least this often.
    static constexpr std::chrono::milliseconds IDLE_SLEEP {50};

    static std::shared_ptr<CContentWarehouseClient> Create(const CKRString& strHost, int nPort,
                                                           const CCWClientSettings& rSettings);
    ~CContentWarehouseClient();
    CContentWarehouseClient(const CContentWarehouseClient&) = delete;
    CContentWarehouseClient& operator=(const CContentWarehouseClient&) = delete;

    // Each returns the caller's share of the new request, already queued, or an empty handle.
    // The handle gives the share up once, however its holder lets go of it.
    COwnerHandle<CCWReq_ResolveProductRef> CreateRequestResolveProductRef(const CCWProductRef& refProduct);
    COwnerHandle<CCWReq_ResolveLayers> CreateRequestResolveLayers(const std::shared_ptr<CProduct>& spProduct);
    COwnerHandle<CCWReq_DownloadChunk> CreateRequestDownloadChunk(const CKRString& rStrProductName,
                                                                  const CKRString& rStrArchivesDir,
                                                                  CChangeProgress* pProgress,
                                                                  const std::shared_ptr<CChunk>& spChunk);
    // Queues a request made by the caller, due now; false (the request untouched) once the
    // client no longer makes requests.
    bool QueueRequest(CContentWarehouseRequest* pRequest);

    const CKRString& GetServerURL() const { return m_strServerURL; }
    bool GetRequestChunkAddresses() const { return m_bRequestChunkAddresses; }
    const CCWClientSettings& GetSettings() const { return m_objSettings; }
    int GetState() const;
    int GetFailedAttempts() const { return m_nFailedAttempts; }
    // Only on the request thread.
    CHttpConnection* GetHttpConnection();
    bool GetChunkDownloadURL(CKRString* pStrServerURL);

    bool GetProxyAuthHostAndRealm(CKRString& rStrProxyHost, CKRString& rStrProxyRealm);
    bool GetProxyCredentials(CProxyCredentials* pProxyCredentials);
    bool SetProxyCredentials(const CProxyCredentials& rProxyCredentials);
    void SetProxyAuthHostAndRealm(const CKRString& rStrProxyHost, const CKRString& rStrProxyRealm);

    std::atomic<bool> m_bNeedsProxyCredentials {false};
    std::atomic<bool> m_bHasProxyCredentials {false};

private:
    CContentWarehouseClient(const CKRString& strHost, int nPort, const CCWClientSettings& rSettings);
    template <class Request, class... Args>
    COwnerHandle<Request> CreateRequest(Args&&... args);
    void RunRequestThread();
    void ServeRequests();
    bool RunOneRequest(CContentWarehouseRequest* pRequest);
    CContentWarehouseRequest* TakeNextRequest();
    // Waits until a request is queued or the client stops, up to IDLE_SLEEP or until the
    // first queued request is due, whichever comes first.
    void WaitForRequest();
    // Ends the request thread's idle wait.
    void WakeRequestThread();
    bool RequeueRequest(Clock::time_point timeDue, CContentWarehouseRequest* pRequest);
    void MarkFailed();
    void ClearRequests();

    int m_eState = STATE_RUNNING;
    mutable std::mutex m_mutex;
    CKRString m_strServerURL;
    CCWClientSettings m_objSettings;
    bool m_bUseNetworkingStack;
    bool m_bRequestChunkAddresses;
    Duration m_tdRetryDelay;
    std::atomic<int> m_nFailedAttempts {0};
    std::optional<Clock::time_point> m_timeNextRetry;
    std::multimap<Clock::time_point, CContentWarehouseRequest*> m_mapRequests;
    std::mutex m_mutexRequests;
    std::condition_variable m_cvRequests;
    bool m_bWakeRequests = false; // under m_mutexRequests
    std::mutex m_mutexProxy;
    // Counts the proxy's challenges, so that the request thread knows its own attempt was
    // refused even when credentials were handed in before it looked.
    std::atomic<unsigned> m_nProxyChallenges {0};
    CKRString m_strProxyHost;
    CKRString m_strProxyRealm;
    CProxyCredentials m_objProxyCredentials;
    CHttpConnection* m_pHttpConnection = nullptr;
    std::vector<CKRString> m_vecChunkServers;
    std::thread m_threadRequests;
};
