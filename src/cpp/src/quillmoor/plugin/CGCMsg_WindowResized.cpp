/*
 * Builds the JSON for "window_resized": the type, then width, height and fullscreen, returning
 * false at the first write that fails.
 */
#include "quillmoor/plugin/CGCMsg_WindowResized.h"

#include "quillmoor/json/JSONHelpers.h"

const CKRString CGCMsg_WindowResized::MSG_TYPE("window_resized");

bool CGCMsg_WindowResized::ToJSON(CJSONObject& rMsg) const
{
    if (!WriteType(rMsg))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, "width", m_nWidth)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, "height", m_nHeight)))
        return false;
    if (KR_CALL_FAILED(JSON_SetPropValue(rMsg, "fullscreen", m_bIsFullscreen)))
        return false;
    return true;
}
