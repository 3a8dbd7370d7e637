#pragma once
// The steps of a host script, one a line: what quillmoor_plugin_host reads. Parsing checks the
// whole line (word counts, numbers, options, JSON arguments) before any step runs.

#include "pluginhost/CPluginHost.h"

#include "krsrc/pluginkit/CHostValue.h"

#include <cstdint>
#include <string>

namespace qph {

struct CScriptStep
{
    enum Kind
    {
        STEP_LOAD = 0, // load PATH
        STEP_UNLOAD,   // unload
        STEP_SOURCE,   // source URL FILE [piece=BYTES] [length=BYTES|unknown] [fail]
        STEP_EMBED,    // embed ID MIME [NAME=VALUE ...]
        STEP_ATTACH,   // attach ID WIDTH HEIGHT
        STEP_RESIZE,   // resize ID WIDTH HEIGHT
        STEP_DETACH,   // detach ID
        STEP_CALL,     // call ID METHOD [ARG ...], each argument one JSON value
        STEP_PAINT,    // paint ID
        STEP_PUMP,     // pump MILLISECONDS
        STEP_DESTROY,  // destroy ID
    };

    Kind m_eKind = STEP_UNLOAD;
    std::string m_strId;     // the instance
    std::string m_strPath;   // load: the module; source: the file
    std::string m_strUrl;    // source
    std::string m_strName;   // embed: the MIME type; call: the method
    CStreamSource m_source;  // source, without its data
    CParamList m_params;     // embed
    qpk::CHostValueList m_args; // call
    std::int32_t m_nWidth = 0;
    std::int32_t m_nHeight = 0;
    std::uint32_t m_nMilliseconds = 0;
};

class CHostScript
{
public:
    // One line (without its line feed) as a step; false with the reason when it is not one.
    static bool ParseStep(const std::string& strLine, CScriptStep& rStep, std::string& rStrError);
    // A line with nothing but blanks; skipped.
    static bool IsBlank(const std::string& strLine);
};

} // namespace qph
