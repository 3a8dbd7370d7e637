#pragma once
// The plug-in's side of the link to the game-client program. The gateway's receive thread binds
// a ZeroMQ PAIR socket on 127.0.0.1 at the next port of a process-wide counter (21900 to 21999),
// starts the game client with that port, answers its messages, tracks its state and tells the
// observer of each change. The owner reads the state and fail code at any time and passes
// window size changes on; dropping the gateway sends quit to the client and joins the thread.

#include "krcommon/CKRString.h"
#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/services/CLockedQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace zmq {
class context_t;
class socket_t;
} // namespace zmq

class CGameClientMsg;
class CGCMsg_ClientLaunched;
class CGCMsg_Ping;
class CGCMsg_PocketFailed;
class CGCMsg_PocketStarted;

enum GAME_CLIENT_STATE : std::int32_t
{
    GAME_CLIENT_STATE_NONE = 0,
    GAME_CLIENT_STATE_STARTING = 1,
    GAME_CLIENT_STATE_STARTED = 2,
    GAME_CLIENT_STATE_FAILED = 3,
};

class CGameClientGateway
{
public:
    // Told of every change of the client's state, on the receive thread.
    class CObserver
    {
    public:
        virtual ~CObserver() = default;
        virtual bool OnStateChanged(CGameClientGateway* pGateway, GAME_CLIENT_STATE eState) = 0;
    };

    // The ports handed out, in turn across all gateways of the process.
    static constexpr std::int32_t FIRST_PORT = 21900;
    static constexpr std::int32_t END_PORT = 22000; // just past the last
    static constexpr int MAX_BIND_ATTEMPTS = 100;
    static constexpr const char* SZ_ADDRESS_FORMAT = "tcp://127.0.0.1:%d";
    // One slice of the wait for the client; the outgoing queue leaves between slices.
    static constexpr long POLL_TIME_OUT_MS = 10;
    // A message sent just before the socket closes (quit) still leaves within this.
    static constexpr int SOCKET_LINGER_MS = 1000;

    // A new gateway whose receive thread starts at once; nothing waits for the client. Empty
    // only when the object cannot be made; a receive thread that cannot be made leaves it FAILED.
    static std::shared_ptr<CGameClientGateway> Create(std::int32_t nWidth, std::int32_t nHeight, bool bIsFullscreen,
                                                      std::uint32_t nRenderParent,
                                                      const std::shared_ptr<CObserver>& spObserver,
                                                      const CKRString& strQPDData);
    // A gateway without its receive thread: nothing is bound or launched, while its dispatch,
    // state and outgoing queue work as usual. For tests and the fuzz target.
    static std::shared_ptr<CGameClientGateway> CreateWithoutThread(std::int32_t nWidth, std::int32_t nHeight,
                                                                   bool bIsFullscreen, std::uint32_t nRenderParent,
                                                                   const std::shared_ptr<CObserver>& spObserver,
                                                                   const CKRString& strQPDData);
    // Stops the receive thread (which sends quit) and joins it.
    ~CGameClientGateway();
    CGameClientGateway(const CGameClientGateway&) = delete;
    CGameClientGateway& operator=(const CGameClientGateway&) = delete;

    // Whether the gateway was built from the same declaration as its caller.
    bool ValidateClassSize() const { return m_nClassSize == sizeof(CGameClientGateway); }

    // Stores the size and flag and queues window_resized with them.
    bool SetWindowSize(std::int32_t nWidth, std::int32_t nHeight, bool bIsFullScreen);

    GAME_CLIENT_STATE GetClientState() const { return m_eClientState.load(); }
    // The last non-zero fail code the client reported; 0 before any.
    std::int32_t GetFailCode() const { return m_nFailCode.load(); }
    // The bound port; -1 until bound.
    std::int32_t GetPort() const { return m_nPort.load(); }

    // Writes the message and queues it for the receive thread. Any thread.
    bool SendMessage(const CGameClientMsg& rMsg);

    // One received message: dispatched by its "type". False for a missing or non-string type
    // and for a type the plug-in does not handle.
    bool HandleMessage(const CJSONObject& objMessage);
    // The handlers, one per incoming message; each acts in every state.
    bool HandleMessage(const CGCMsg_ClientLaunched& rMsg);
    bool HandleMessage(const CGCMsg_Ping& rMsg);
    bool HandleMessage(const CGCMsg_PocketStarted& rMsg);
    bool HandleMessage(const CGCMsg_PocketFailed& rMsg);

    // The bytes of one received message: read as JSON and dispatched. A text that does not
    // read is logged and dropped.
    void HandleReceivedText(std::string_view strText);

    // Takes the next port from the process-wide counter, which wraps to FIRST_PORT at END_PORT.
    static std::int32_t TakeNextPort();
    // Test seam: the port the counter hands out next.
    static void SetNextPort(std::int32_t nPort);

private:
    CGameClientGateway(std::int32_t nWidth, std::int32_t nHeight, bool bIsFullscreen, std::uint32_t nRenderParent,
                       const std::shared_ptr<CObserver>& spObserver, const CKRString& strQPDData);

    static std::shared_ptr<CGameClientGateway> Make(std::int32_t nWidth, std::int32_t nHeight, bool bIsFullscreen,
                                                    std::uint32_t nRenderParent,
                                                    const std::shared_ptr<CObserver>& spObserver,
                                                    const CKRString& strQPDData, bool bStartThread);

    bool SetClientState(GAME_CLIENT_STATE eState);
    // Starts the receive thread; when it cannot be made, the state becomes FAILED.
    void StartRecvThread();

    // CGameClientGateway_Socket.cpp: the receive thread's work.
    static zmq::context_t* GetZMQContext();
    std::unique_ptr<zmq::socket_t> StartListening(zmq::context_t& rZmqContext);
    std::unique_ptr<zmq::socket_t> AttemptToBind(zmq::context_t& rZmqContext, std::int32_t nPort);
    void RunRecvThread();
    // Sends what waits in the outgoing queue, oldest first.
    void SendQueuedMessages();
    // Writes the object and sends it without blocking; a send the library declines is dropped.
    bool SendMessage(const CJSONObject& objMsg);
    // Waits one slice for input; false when the wait failed.
    bool WaitForInput(bool& rbInput);
    void ReceiveMessage();
    void SendQuit();

    std::atomic<GAME_CLIENT_STATE> m_eClientState {GAME_CLIENT_STATE_NONE};
    const CKRString m_strQPDData;
    // Held while the size is stored and its message queued, and while the start message reads
    // it and is queued: the client then never gets a start with an older size after a resize.
    std::mutex m_mutexWindowSize;
    std::atomic<std::int32_t> m_nWidth;
    std::atomic<std::int32_t> m_nHeight;
    std::atomic<bool> m_bIsFullscreen;
    const std::uint32_t m_nRenderParent;
    const std::shared_ptr<CObserver> m_spObserver;
    std::unique_ptr<zmq::socket_t> m_spZmqSocket; // the receive thread's alone
    std::atomic<std::int32_t> m_nPort {-1};
    std::atomic<bool> m_bShouldRun {true};
    CLockedQueue<CJSONObject> m_queueOutgoing;
    std::atomic<std::int32_t> m_nFailCode {0};
    const std::size_t m_nClassSize;
    std::thread m_threadRecv; // last: it starts once everything above is set
};
