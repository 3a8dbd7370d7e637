/*
 * Declares the message the gateway queues when the host window changes size; it has ToJSON and no
 * FromJSON.
 */
#pragma once
// "window_resized": the plug-in window's new size and full-screen flag.

#include "quillmoor/plugin/CGameClientMsg.h"

#include <cstdint>

class CGCMsg_WindowResized : public CGameClientMsgClass<CGCMsg_WindowResized>
{
public:
    static const CKRString MSG_TYPE;

    CGCMsg_WindowResized(std::int32_t nWidth, std::int32_t nHeight, bool bIsFullscreen)
        : m_nWidth(nWidth), m_nHeight(nHeight), m_bIsFullscreen(bIsFullscreen)
    {
    }

    bool ToJSON(CJSONObject& rMsg) const override;

private:
    // Values are kept as given; nothing here checks their range.
    std::int32_t m_nWidth;
    std::int32_t m_nHeight;
    bool m_bIsFullscreen;
};
