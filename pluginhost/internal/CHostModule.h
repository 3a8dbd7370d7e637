#pragma once
// Maps a plug-in module and checks it before trusting it: our entry point, then the interface
// version, then a complete record. An accepted module stays mapped until the process ends.

#include "krsrc/pluginkit/CModuleInterface.h"

#include <string>

namespace qph {

class CHostModule
{
public:
    // The module's record, or null with the refusal in rStrError.
    static const qpk::CModuleInterface* Open(const std::string& strPath, std::string& rStrError);
};

} // namespace qph
