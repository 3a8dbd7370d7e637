/*
 * Implements CPluginHost as a front over a shared CHostCore. Each step wraps the core's matching
 * call in RunStep, which runs it on the core's plug-in thread, waits for it, and turns a thrown
 * std::exception into a failed step. Queries such as hasInstance and getWindow copy their answer
 * out through captured locals the same way. addSource calls the core directly from the caller's
 * thread. pump and pumpUntil only wait on the thread, and the destructor unloads on the plug-in
 * thread before closing it.
 */
#include "pluginhost/CPluginHost.h"

#include "pluginhost/internal/CHostCore.h"

#include <exception>

namespace qph {

namespace {

constexpr const char* SZ_HOST_STOPPED = "The plug-in thread has stopped";
// How long a pump waits at most for the plug-in thread to run out of work (a plug-in that keeps
// posting never does).
constexpr std::chrono::seconds IDLE_BOUND(30);

} // namespace

CPluginHost::CPluginHost() : m_spCore(std::make_shared<CHostCore>())
{
}

CPluginHost::~CPluginHost()
{
    // Unloading runs first on the plug-in thread, while it still runs; its error is discarded.
    // Only then is the thread closed.
    runOnPluginThread([this] {
        std::string strError;
        if (m_spCore->isLoaded())
            m_spCore->unload(strError);
    });
    m_spCore->getThread()->close();
}

namespace {

// Runs a step of the core on the plug-in thread and hands back its result.
template <typename TStep>
bool RunStep(CPluginThread& rThread, std::string& rStrError, TStep&& fnStep)
{
    bool bResult = false;
    // Preset so the caller still gets a reason when run never executes the task: the start error,
    // or the stopped message when there is none. The task clears it before the step runs.
    rStrError = rThread.getStartError().empty() ? SZ_HOST_STOPPED : rThread.getStartError();
    rThread.run([&] {
        rStrError.clear();
        // The edge of the plug-in's code: what it throws fails the step.
        try
        {
            // The step writes its own failure into rStrError through its capture.
            bResult = fnStep();
        }
        catch (const std::exception& e)
        {
            rStrError = std::string("The plug-in failed: ") + e.what();
            bResult = false;
        }
    });
    return bResult;
}

} // namespace

bool CPluginHost::load(const std::string& strPath, std::string& rStrError)
{
    return RunStep(*m_spCore->getThread(), rStrError, [&] { return m_spCore->load(strPath, rStrError); });
}

bool CPluginHost::unload(std::string& rStrError)
{
    return RunStep(*m_spCore->getThread(), rStrError, [&] { return m_spCore->unload(rStrError); });
}

bool CPluginHost::isLoaded() const
{
    bool bLoaded = false;
    // Stays false when the plug-in thread does not run the task.
    m_spCore->getThread()->run([&] { bLoaded = m_spCore->isLoaded(); });
    return bLoaded;
}

void CPluginHost::setCredentialPrompt(std::shared_ptr<qpk::CCredentialPrompt> spPrompt)
{
    // The prompt is moved inside the task. The capture by reference stays valid because run waits
    // for the task.
    m_spCore->getThread()->run([&] { m_spCore->setCredentialPrompt(std::move(spPrompt)); });
}

void CPluginHost::addSource(const std::string& strUrl, CStreamSource source)
{
    // Not routed through the plug-in thread, unlike the other steps.
    m_spCore->addSource(strUrl, std::move(source));
}

bool CPluginHost::hasInstance(const std::string& strId) const
{
    bool bFound = false;
    m_spCore->getThread()->run([&] {
        bFound = m_spCore->hasInstance(strId);
    });
    return bFound;
}

bool CPluginHost::embed(const std::string& strId, const std::string& strMimeType, const CParamList& params,
                        std::string& rStrError)
{
    return RunStep(*m_spCore->getThread(), rStrError,
                   [&] { return m_spCore->embed(strId, strMimeType, params, rStrError); });
}

bool CPluginHost::attach(const std::string& strId, std::int32_t nWidth, std::int32_t nHeight, std::string& rStrError)
{
    return RunStep(*m_spCore->getThread(), rStrError,
                   [&] { return m_spCore->attach(strId, nWidth, nHeight, rStrError); });
}

bool CPluginHost::resize(const std::string& strId, std::int32_t nWidth, std::int32_t nHeight, std::string& rStrError)
{
    return RunStep(*m_spCore->getThread(), rStrError,
                   [&] { return m_spCore->resize(strId, nWidth, nHeight, rStrError); });
}

bool CPluginHost::detach(const std::string& strId, std::string& rStrError)
{
    return RunStep(*m_spCore->getThread(), rStrError, [&] { return m_spCore->detach(strId, rStrError); });
}

bool CPluginHost::call(const std::string& strId, const std::string& strMethod, const qpk::CHostValueList& args,
                       qpk::CHostValue& rResult, std::string& rStrError)
{
    return RunStep(*m_spCore->getThread(), rStrError,
                   [&] { return m_spCore->call(strId, strMethod, args, rResult, rStrError); });
}

bool CPluginHost::paint(const std::string& strId, std::string& rStrError)
{
    return RunStep(*m_spCore->getThread(), rStrError, [&] { return m_spCore->paint(strId, rStrError); });
}

bool CPluginHost::destroy(const std::string& strId, std::string& rStrError)
{
    return RunStep(*m_spCore->getThread(), rStrError, [&] { return m_spCore->destroy(strId, rStrError); });
}

std::vector<CPaintRecord> CPluginHost::getPaintRecords(const std::string& strId) const
{
    std::shared_ptr<CHostWindow> spWindow;
    // Only the lookup runs on the plug-in thread. The records are copied afterwards on the
    // caller's thread under the window's own mutex.
    m_spCore->getThread()->run([&] { spWindow = m_spCore->getWindow(strId); });
    return spWindow ? spWindow->getPaintRecords() : std::vector<CPaintRecord>();
}

bool CPluginHost::getLastPaintedText(const std::string& strId, CPaintRecord& rRecord) const
{
    const std::vector<CPaintRecord> vecRecords = getPaintRecords(strId);
    // Scans newest first and skips fills. Records [text "a", fill, text "b", fill] give "b".
    for (auto it = vecRecords.rbegin(); it != vecRecords.rend(); ++it)
    {
        if (it->m_eKind == CPaintRecord::PAINT_TEXT)
        {
            rRecord = *it;
            return true;
        }
    }
    return false;
}

std::shared_ptr<qpk::CPluginWindow> CPluginHost::getWindow(const std::string& strId) const
{
    std::shared_ptr<CHostWindow> spWindow;
    m_spCore->getThread()->run([&] { spWindow = m_spCore->getWindow(strId); });
    return spWindow;
}

void CPluginHost::pump(std::chrono::milliseconds duration)
{
    // Two phases: the full duration always passes, even when the thread is idle. Then it waits
    // until idle, for at most IDLE_BOUND.
    m_spCore->getThread()->waitFor(std::chrono::steady_clock::now() + duration);
    m_spCore->getThread()->waitIdle(std::chrono::steady_clock::now() + IDLE_BOUND);
}

bool CPluginHost::pumpUntil(const std::function<bool()>& fnCondition, std::chrono::milliseconds bound)
{
    // The bound is measured from now, on the caller's thread.
    return m_spCore->getThread()->waitUntil(fnCondition, std::chrono::steady_clock::now() + bound);
}

void CPluginHost::runOnPluginThread(const std::function<void()>& fnTask)
{
    m_spCore->getThread()->run(fnTask);
}

std::thread::id CPluginHost::getPluginThreadId() const
{
    return m_spCore->getThread()->getId();
}

const std::string& CPluginHost::getStartError() const
{
    return m_spCore->getThread()->getStartError();
}

} // namespace qph
