#pragma once
// The module's one entry point and the record it returns: all a host needs of a plug-in
// module. Host and module are built together from these headers; the host checks the interface
// version first and refuses a module of another version.

#include "krsrc/pluginkit/CCredentialPrompt.h"
#include "krsrc/pluginkit/CLogBackEnd.h"
#include "krsrc/pluginkit/CPluginObject.h"
#include "krsrc/pluginkit/CRegistrationRecord.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qpk {

// Raised whenever the record or any type it reaches changes shape.
constexpr std::uint32_t MODULE_INTERFACE_VERSION = 1;

// The exported name of the entry point.
constexpr const char* SZ_MODULE_ENTRY_POINT = "QuillmoorPluginModuleInterface";

struct CModuleInterface
{
    // First, so a host reads it before trusting anything else.
    std::uint32_t m_nInterfaceVersion = 0;
    const CRegistrationRecord* m_pRegistration = nullptr;

    // The process-wide start-up on a load (kit logging started, then the factory's start-up)
    // and clean-up on an unload (the factory's clean-up, then kit logging stopped). A load
    // while loaded and an unload while unloaded do nothing; the module stays mapped between.
    void (*m_pfStartUp)() = nullptr;
    void (*m_pfCleanUp)() = nullptr;

    // A new plug-in object for an instance of the MIME type; the host then sets its host and
    // parameters. Never empty for a loaded module (an unknown type gets the module's fallback).
    std::shared_ptr<CPluginObject> (*m_pfCreatePlugin)(const std::string& strMimeType) = nullptr;

    // The kit log back end; the host writes its own events through it too.
    CLogBackEnd* m_pLogBackEnd = nullptr;

    // The host's credential prompt; empty puts the module's default (no credentials) back.
    void (*m_pfSetCredentialPrompt)(std::shared_ptr<CCredentialPrompt> spPrompt) = nullptr;
};

using PFN_MODULE_ENTRY_POINT = const CModuleInterface* (*)();

} // namespace qpk

// Defined by the module, the only symbol it exports.
extern "C" __attribute__((visibility("default"))) const qpk::CModuleInterface* QuillmoorPluginModuleInterface();
