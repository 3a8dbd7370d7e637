/*
 * Drives a CPluginHost from a script, one line at a time. Blank lines are skipped, and every other
 * line is parsed into a CScriptStep and dispatched to the matching host method. A line that fails
 * to parse, or whose step fails, gives one JSON line with the step text and the error. Call and
 * paint steps that run write their own JSON line instead, and other steps write nothing on
 * success. All output goes through the LineWriter given at construction.
 */
#include "pluginhost/internal/CHostScriptRunner.h"

#include "pluginhost/internal/CHostStream.h"
#include "pluginhost/internal/HostValueJson.h"

#include <nlohmann/json.hpp>

namespace qph {

namespace {

// Invalid UTF-8 from a plug-in or a script is replaced, never a reason to lose the line.
std::string Dump(const nlohmann::ordered_json& json)
{
    // Indent -1 writes the whole object on one line, so each record is exactly one output line.
    // ensure_ascii false leaves valid UTF-8 unescaped.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

CHostScriptRunner::CHostScriptRunner(CPluginHost& rHost, LineWriter fnWrite) : m_rHost(rHost), m_fnWrite(std::move(fnWrite))
{
}

void CHostScriptRunner::run(std::istream& script)
{
    std::string strLine;
    // Each line is run before the next is read, so steps run in script order. A last line without
    // a line feed still runs.
    while (std::getline(script, strLine))
        runLine(strLine);
}

void CHostScriptRunner::runLine(const std::string& strLine)
{
    if (CHostScript::IsBlank(strLine))
        return;
    CScriptStep step;
    std::string strError;
    // Parse and step errors share strError: runStep is reached only after parsing succeeded, so
    // the written error is whichever stage failed first.
    if (CHostScript::ParseStep(strLine, step, strError) && runStep(step, strError))
        return;
    // ordered_json keeps insertion order, so "step" is always written before "error".
    nlohmann::ordered_json line;
    line["step"] = strLine;
    line["error"] = strError;
    m_fnWrite(Dump(line));
}

bool CHostScriptRunner::runStep(const CScriptStep& step, std::string& rStrError)
{
    switch (step.m_eKind)
    {
    case CScriptStep::STEP_LOAD:
        return m_rHost.load(step.m_strPath, rStrError);
    case CScriptStep::STEP_UNLOAD:
        return m_rHost.unload(rStrError);
    case CScriptStep::STEP_SOURCE:
    {
        // The parsed source carries everything but the data. A copy gets the file's bytes, read
        // when the step runs rather than when it is parsed.
        CStreamSource source = step.m_source;
        if (!ReadWholeFile(step.m_strPath, source.m_strData, rStrError))
            return false;
        m_rHost.addSource(step.m_strUrl, std::move(source));
        return true;
    }
    case CScriptStep::STEP_EMBED:
        return m_rHost.embed(step.m_strId, step.m_strName, step.m_params, rStrError);
    case CScriptStep::STEP_ATTACH:
        return m_rHost.attach(step.m_strId, step.m_nWidth, step.m_nHeight, rStrError);
    case CScriptStep::STEP_RESIZE:
        return m_rHost.resize(step.m_strId, step.m_nWidth, step.m_nHeight, rStrError);
    case CScriptStep::STEP_DETACH:
        return m_rHost.detach(step.m_strId, rStrError);
    case CScriptStep::STEP_CALL:
    {
        // A missing instance is a step that cannot run; a missing or failing method is the call's answer.
        if (!m_rHost.hasInstance(step.m_strId))
        {
            rStrError = "No instance '" + step.m_strId + "'";
            return false;
        }
        qpk::CHostValue result;
        std::string strError;
        // A local error string keeps a method's failure out of rStrError. It is written into the
        // call's own line rather than turned into a step-error line.
        const bool bOk = m_rHost.call(step.m_strId, step.m_strName, step.m_args, result, strError);
        writeCall(step, bOk, result, strError);
        // True even when the method failed, because that failure is already written.
        return true;
    }
    case CScriptStep::STEP_PAINT:
        if (!m_rHost.paint(step.m_strId, rStrError))
            return false;
        writePaint(step.m_strId);
        return true;
    case CScriptStep::STEP_PUMP:
        m_rHost.pump(std::chrono::milliseconds(step.m_nMilliseconds));
        return true;
    case CScriptStep::STEP_DESTROY:
        return m_rHost.destroy(step.m_strId, rStrError);
    }
    // Reached only when m_eKind holds a value outside the enum, since every enumerator's case
    // returns.
    rStrError = "Unknown step";
    return false;
}

void CHostScriptRunner::writeCall(const CScriptStep& step, bool bOk, const qpk::CHostValue& result,
                                  const std::string& strError)
{
    nlohmann::ordered_json line;
    line["id"] = step.m_strId;
    line["call"] = step.m_strName;
    if (bOk)
        line["result"] = HostValueToJson(result);
    else
        line["error"] = strError;
    m_fnWrite(Dump(line));
}

void CHostScriptRunner::writePaint(const std::string& strId)
{
    // Nothing painted yet gives an empty text at an empty rectangle.
    CPaintRecord record;
    m_rHost.getLastPaintedText(strId, record);
    const qpk::CWindowRect& rect = record.m_rect;
    nlohmann::ordered_json line;
    line["id"] = strId;
    line["text"] = record.m_strText;
    // Written as [left, top, width, height]; a rect of 10,20,110,36 gives [10,20,100,16].
    line["rect"] = {rect.m_nLeft, rect.m_nTop, rect.m_nRight - rect.m_nLeft, rect.m_nBottom - rect.m_nTop};
    m_fnWrite(Dump(line));
}

} // namespace qph
