#pragma once
// Runs a host script on a host, step by step, writing one JSON object a line for each call and
// each paint, and for each step it cannot run.

#include "pluginhost/CHostScript.h"
#include "pluginhost/CPluginHost.h"

#include <functional>
#include <istream>
#include <string>

namespace qph {

class CHostScriptRunner
{
public:
    using LineWriter = std::function<void(const std::string& strLine)>;

    // Each output line goes to the writer, without its line feed.
    CHostScriptRunner(CPluginHost& rHost, LineWriter fnWrite);

    // Runs every line of the script in order.
    void run(std::istream& script);
    void runLine(const std::string& strLine);

private:
    bool runStep(const CScriptStep& step, std::string& rStrError);
    void writeCall(const CScriptStep& step, bool bOk, const qpk::CHostValue& result, const std::string& strError);
    void writePaint(const std::string& strId);

    CPluginHost& m_rHost;
    LineWriter m_fnWrite;
};

} // namespace qph
