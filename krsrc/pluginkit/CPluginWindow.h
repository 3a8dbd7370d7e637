#pragma once
// The window a host gives a plug-in object. Window handles are 32-bit numbers (0 for none).

#include "krsrc/pluginkit/CEventSource.h"
#include "krsrc/pluginkit/CWindowGeometry.h"
#include "krsrc/pluginkit/CWindowPainter.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qpk {

class CPluginWindow : public CEventSource
{
public:
    ESourceType getSourceType() const final { return SOURCE_PLUGIN_WINDOW; }

    virtual std::uint32_t getHandle() const = 0;
    virtual std::int32_t getWidth() const = 0;
    virtual std::int32_t getHeight() const = 0;

    // Asks for a repaint. Callable from any thread: it posts one refresh event to the plug-in
    // thread, which delivers it only while the window is still attached.
    virtual void invalidate() = 0;

    // The window's class name as the window system knows it.
    virtual std::string getClassName() const = 0;
    // The parent window (the parent ancestor, else the root ancestor); 0 for none.
    virtual std::uint32_t getParentHandle() const = 0;
    // The desktop window.
    virtual std::uint32_t getDesktopHandle() const = 0;
    // The window's rectangle in screen coordinates.
    virtual bool getScreenRect(CWindowRect& rRect) const = 0;
    // Turns a screen point into the client coordinates of the window with this handle.
    virtual bool screenToClient(std::uint32_t nWindowHandle, CWindowPoint& rPoint) const = 0;
    // Moves and sizes the window within its parent, repainting it when asked.
    virtual bool move(std::int32_t nX, std::int32_t nY, std::int32_t nWidth, std::int32_t nHeight, bool bRepaint) = 0;

    // A painter for this window; painting happens between its beginPaint and endPaint.
    virtual std::unique_ptr<CWindowPainter> createPainter() = 0;
};

} // namespace qpk
