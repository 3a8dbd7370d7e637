/*
 * Copies a progress record by loading each atomic count separately, because std::atomic itself
 * cannot be copied.
 */
#include "quillmoor/model/CChangeProgress.h"

CChangeProgress::CChangeProgress(const CChangeProgress& rOther)
    : m_uBytesDownloaded(rOther.m_uBytesDownloaded.load()),
      m_uBytesInstalled(rOther.m_uBytesInstalled.load()),
      m_uBytesUninstalled(rOther.m_uBytesUninstalled.load())
{
}

CChangeProgress& CChangeProgress::operator=(const CChangeProgress& rOther)
{
    // Each count is read on its own, so writers active meanwhile may leave a copy that mixes older
    // and newer values.
    m_uBytesDownloaded = rOther.m_uBytesDownloaded.load();
    m_uBytesInstalled = rOther.m_uBytesInstalled.load();
    m_uBytesUninstalled = rOther.m_uBytesUninstalled.load();
    return *this;
}
