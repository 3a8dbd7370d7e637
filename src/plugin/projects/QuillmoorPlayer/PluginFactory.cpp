/*
 * Picks the plug-in object for a MIME type and brings the process up and down. Start-up applies
 * the plug-in's settings, makes the process logger, installs standard output and starts the
 * library. Clean-up undoes these steps in reverse.
 */
#include "src/plugin/projects/QuillmoorPlayer/PluginFactory.h"

#include "krcommon/CLogOutput_Std.h"
#include "krcommon/CLoggerImpl.h"
#include "quillmoor/documents/CProcessSettings.h"
#include "quillmoor/protocol/CQuillmoorLib.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginLog.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginRegistration.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPlayer.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorPocket.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorUpdatePlayable.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorVersionCheck.h"

namespace {

// The plug-in's column widths: level 10, no file, line 6, function 50.
constexpr int LEVEL_WIDTH = 10;
constexpr int FILE_WIDTH = 0;
constexpr int LINE_WIDTH = 6;
constexpr int FUNCTION_WIDTH = 50;

} // namespace

CLoggerImpl* PluginFactory::ms_pProcessLogger = nullptr;

PluginFactory::~PluginFactory() = default;

std::shared_ptr<PluginFactory> PluginFactory::GetInstance()
{
    // Kept for the life of the module; each call shares the same instance.
    static std::shared_ptr<PluginFactory> s_spFactory = std::make_shared<PluginFactory>();
    return s_spFactory;
}

std::shared_ptr<qpk::CPluginObject> PluginFactory::createPlugin(const std::string& strMimeType)
{
    // The whole type must match exactly, case included.
    if (strMimeType == SZ_MIME_GAME)
        return std::make_shared<QuillmoorPocket>();
    if (strMimeType == SZ_MIME_UPDATE_PLAYABLE)
        return std::make_shared<QuillmoorUpdatePlayable>();
    if (strMimeType == SZ_MIME_VERSION_CHECK)
        return std::make_shared<QuillmoorVersionCheck>();
    KR_LOG(QUILLMOOR_PLAYER_PLUGIN, LVL_ERROR, "Unexpected mimetype: '%s'", strMimeType.c_str());
    // Any other type still gets an object, so the host always receives a plug-in.
    return std::make_shared<QuillmoorPlayer>();
}

void PluginFactory::processStartUp()
{
    // Before anything reads a product: the plug-in reads every playable of a product.
    CProcessSettings::Apply(CProcessSettings::ForProgram(CProcessSettings::PROGRAM_PLUGIN));
    // The logger comes before its output, and both come before the library, so the library's
    // start-up can log.
    ms_pProcessLogger = new CLoggerImpl;
    CLogOutput_Std::InstallStdOut(LEVEL_WIDTH, FILE_WIDTH, LINE_WIDTH, FUNCTION_WIDTH, false);
    // A failure is logged where it happens; the plug-in runs on without the registries.
    static_cast<void>(CQuillmoorLib::InitLibrary());
}

void PluginFactory::processCleanUp()
{
    // The library goes first, while logging is still installed, so its clean-up can still log.
    static_cast<void>(CQuillmoorLib::CleanupLibrary());
    CLogOutput_Std::UninstallStdOut();
    // The check lets clean-up run without start-up, or run twice, without deleting anything twice.
    if (ms_pProcessLogger != nullptr)
    {
        delete ms_pProcessLogger;
        ms_pProcessLogger = nullptr;
    }
}
