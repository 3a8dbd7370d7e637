/*
 * Writes "start_pocket": the type, the descriptor text as "qpd", the size, the full-screen flag
 * and the render parent's handle.
 */
#include "quillmoor/plugin/CGCMsg_StartPocket.h"

#include "quillmoor/json/JSONHelpers.h"

const CKRString CGCMsg_StartPocket::MSG_TYPE("start_pocket");

// Fields are written in order, and the first write that fails returns false, with rMsg holding
// only the fields written before it.
bool CGCMsg_StartPocket::ToJSON(CJSONObject& rMsg) const
{
    if (!WriteType(rMsg))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, "qpd", m_strQpdData)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, "width", m_nWidth)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, "height", m_nHeight)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, "fullscreen", m_bIsFullscreen)))
        return false;
    // The client takes the handle as a signed 32-bit number.
    if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, "render_parent", static_cast<std::int32_t>(m_nRenderParent))))
        return false;
    return true;
}
