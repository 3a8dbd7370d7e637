#pragma once
// "start_pocket": the whole pocket descriptor text, the window's size and full-screen flag, and
// the window's handle as the parent of the game's rendering window.

#include "quillmoor/plugin/CGameClientMsg.h"

#include <cstdint>

class CGCMsg_StartPocket : public CGameClientMsgClass<CGCMsg_StartPocket>
{
public:
    static const CKRString MSG_TYPE;

    CGCMsg_StartPocket(const CKRString& strQpdData, std::int32_t nWidth, std::int32_t nHeight, bool bIsFullscreen,
                       std::uint32_t nRenderParent)
        : m_strQpdData(strQpdData), m_nWidth(nWidth), m_nHeight(nHeight), m_bIsFullscreen(bIsFullscreen),
          m_nRenderParent(nRenderParent)
    {
    }

    bool ToJSON(CJSONObject& rMsg) const override;

private:
    CKRString m_strQpdData;
    std::int32_t m_nWidth;
    std::int32_t m_nHeight;
    bool m_bIsFullscreen;
    // The host window's 32-bit handle.
    std::uint32_t m_nRenderParent;
};
