#pragma once
// A stream the host serves from a source: its events go to the sink one at a time on the plug-in
// thread, each posted after the one before ran, in the order attached, created, opened (or failed
// to open), data arrived per piece, completed, destroyed, detached.

#include "pluginhost/CPluginHost.h"
#include "pluginhost/internal/CPluginThread.h"

#include "krsrc/pluginkit/CBrowserStream.h"
#include "krsrc/pluginkit/CEventSink.h"

#include <atomic>
#include <memory>
#include <string>

namespace qph {

class CHostStream : public qpk::CBrowserStream
{
public:
    CHostStream(std::string strUrl, std::shared_ptr<const CStreamSource> spSource,
                const std::shared_ptr<qpk::CEventSink>& spSink, bool bCache, bool bSeekable, std::size_t nBufferSize);

    std::string getUrl() const override { return m_strUrl; }
    std::uint64_t getLength() const override;
    bool isCached() const override { return m_bCache; }
    bool isSeekable() const override { return m_bSeekable; }
    std::size_t getBufferSize() const override { return m_nBufferSize; }
    void close() override { m_bClosed.store(true); }

    // Posts the first event; each event posts the next until the stream ends, is closed or its
    // sink is gone.
    void start(const std::shared_ptr<CPluginThread>& spThread);

    // The bytes of each data event: the source's piece size, capped by the buffer size.
    std::size_t getPieceSize() const;

private:
    enum EStep
    {
        STEP_ATTACHED = 0,
        STEP_CREATED,
        STEP_OPEN,
        STEP_DATA,
        STEP_COMPLETED,
        STEP_DESTROYED,
        STEP_DETACHED,
        STEP_DONE,
    };

    // Sends the current step's event; false when the stream is over.
    bool runStep();
    bool send(qpk::EEventType eType, const char* pData = nullptr, std::size_t nLength = 0, std::uint64_t nPosition = 0);
    void postNext(const std::weak_ptr<CPluginThread>& wpThread);

    const std::string m_strUrl;
    const std::shared_ptr<const CStreamSource> m_spSource;
    const std::weak_ptr<qpk::CEventSink> m_wpSink;
    const bool m_bCache;
    const bool m_bSeekable;
    const std::size_t m_nBufferSize;
    std::atomic<bool> m_bClosed {false};
    // Plug-in thread only.
    EStep m_eStep = STEP_ATTACHED;
    std::size_t m_nPosition = 0;
};

// Reads the whole file; false with the reason when it cannot.
bool ReadWholeFile(const std::string& strPath, std::string& rStrData, std::string& rStrError);

} // namespace qph
