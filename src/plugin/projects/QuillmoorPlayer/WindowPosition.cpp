/*
 * Checks a plug-in window's class name. For the one movable class, it converts the window's screen
 * rectangle into its parent's client coordinates and moves the window to the parent's top-left
 * corner at its own size.
 */
#include "src/plugin/projects/QuillmoorPlayer/WindowPosition.h"

#include "src/plugin/projects/QuillmoorPlayer/PluginLog.h"

#include <cstdlib>

const char* const SZ_MOVABLE_WINDOW_CLASS = "NativeWindowClass";

namespace {

// The class-name buffer's size: longer names are cut to it.
constexpr std::size_t CLASS_NAME_CHARS = 100;

} // namespace

bool AttemptFixWindowPosition(qpk::CPluginWindow* pPluginWindow)
{
    if (KR_HANDED_IN_NULL(pPluginWindow))
        return false;
    std::string strClassName = pPluginWindow->getClassName();
    // Names of 100 characters or more are cut to 99. Such a name never matches the movable class.
    if (strClassName.size() >= CLASS_NAME_CHARS)
        strClassName.resize(CLASS_NAME_CHARS - 1);
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Class: %s", strClassName.c_str());
    // Windows of other classes are never moved and never need checking again, so they report true.
    if (strClassName != SZ_MOVABLE_WINDOW_CLASS)
        return true;

    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "We're in Chrome, let's check the window position!");
    const std::uint32_t nParentBefore = pPluginWindow->getParentHandle();
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "parentHandleBefore: 0x%08X", nParentBefore);
    const std::uint32_t nDesktop = pPluginWindow->getDesktopHandle();
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Desktop hWnd: 0x%08X", nDesktop);
    const std::uint32_t nParent = pPluginWindow->getParentHandle();
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "parentHandle: 0x%08X", nParent);
    // A window still parented to the desktop has no browser parent to be placed in yet; false asks
    // the caller to try later.
    if (nParent == nDesktop)
        return false;

    qpk::CWindowRect rect;
    if (KR_CALL_FAILED(pPluginWindow->getScreenRect(rect)))
        return false;
    qpk::CWindowPoint topLeft {rect.m_nLeft, rect.m_nTop};
    qpk::CWindowPoint bottomRight {rect.m_nRight, rect.m_nBottom};
    if (KR_CALL_FAILED(pPluginWindow->screenToClient(nParent, topLeft)) ||
        KR_CALL_FAILED(pPluginWindow->screenToClient(nParent, bottomRight)))
        return false;
    std::int32_t nTop = topLeft.m_nY;
    std::int32_t nBottom = bottomRight.m_nY;
    std::int32_t nLeft = topLeft.m_nX;
    std::int32_t nRight = bottomRight.m_nX;
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Relative position top: %d bottom: %d left: %d right: %d", nTop, nBottom,
           nLeft, nRight);
    if (nTop < 0)
    {
        // Shifting both edges keeps the size: a top of -20 and a bottom of 280 become 0 and 300,
        // still 300 high. Left and right work the same way.
        nBottom += std::abs(nTop);
        nTop = 0;
    }
    if (nLeft < 0)
    {
        nRight += std::abs(nLeft);
        nLeft = 0;
    }
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_INFO, "Fixed relative position top: %d bottom: %d left: %d right: %d", nTop,
           nBottom, nLeft, nRight);
    // The window goes to the corner whether or not it was out of place. A failed move is ignored
    // and the function still reports true.
    static_cast<void>(KR_CALL_FAILED(pPluginWindow->move(0, 0, nRight - nLeft, nBottom - nTop, true)));
    return true;
}
