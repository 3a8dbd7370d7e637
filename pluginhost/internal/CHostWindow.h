#pragma once
// A headless plug-in window: a size, a place in its page, and a painter that records what it
// draws. Refreshes go to the object it is attached to, on the plug-in thread, only while it
// stays attached.

#include "pluginhost/CPluginHost.h"
#include "pluginhost/internal/CPluginThread.h"

#include "krsrc/pluginkit/CEventSink.h"
#include "krsrc/pluginkit/CPluginWindow.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace qph {

class CHostWindow : public qpk::CPluginWindow
{
public:
    static constexpr std::uint32_t PAGE_HANDLE = 2;
    static constexpr std::uint32_t DESKTOP_HANDLE = 1;

    CHostWindow(std::uint32_t nHandle, std::int32_t nWidth, std::int32_t nHeight,
                std::weak_ptr<CPluginThread> wpThread);

    std::uint32_t getHandle() const override { return m_nHandle; }
    std::int32_t getWidth() const override;
    std::int32_t getHeight() const override;
    void invalidate() override;
    std::string getClassName() const override;
    std::uint32_t getParentHandle() const override { return PAGE_HANDLE; }
    std::uint32_t getDesktopHandle() const override { return DESKTOP_HANDLE; }
    bool getScreenRect(qpk::CWindowRect& rRect) const override;
    bool screenToClient(std::uint32_t nWindowHandle, qpk::CWindowPoint& rPoint) const override;
    bool move(std::int32_t nX, std::int32_t nY, std::int32_t nWidth, std::int32_t nHeight, bool bRepaint) override;
    std::unique_ptr<qpk::CWindowPainter> createPainter() override;

    // On the plug-in thread: joins the object and sends it "attached".
    void attachTo(const std::shared_ptr<qpk::CEventSink>& spSink);
    // On the plug-in thread: sends "detached"; no event reaches the object afterwards.
    void detach();
    bool isAttached() const { return m_bAttached.load(); }
    // On the plug-in thread: sets the size and sends "resized".
    void resize(std::int32_t nWidth, std::int32_t nHeight);
    // On the plug-in thread: sends a refresh when still attached.
    void deliverRefresh();

    // For the painter.
    void record(const CPaintRecord& record);
    std::vector<CPaintRecord> getPaintRecords() const;

private:
    bool send(qpk::EEventType eType);

    const std::uint32_t m_nHandle;
    const std::weak_ptr<CPluginThread> m_wpThread;
    std::weak_ptr<qpk::CEventSink> m_wpSink; // plug-in thread only
    std::atomic<bool> m_bAttached {false};

    mutable std::mutex m_mutex; // the geometry and the records; move and invalidate come from any thread
    qpk::CWindowRect m_rect;    // in the page, which lies at the screen's origin
    std::vector<CPaintRecord> m_vecRecords;
};

} // namespace qph
