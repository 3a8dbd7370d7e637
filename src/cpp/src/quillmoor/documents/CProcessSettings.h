#pragma once
// The process-wide settings each program fixes once at its start, before it loads any product:
// the design's own members where the design names them, and the Linux folder seams that have
// no design name. It is the one start-up settings object of every subsystem: it sits with the
// documents because the product reader's setting is the highest thing it sets, and a subsystem
// above (the pocket's saves) reads its setting from here, so no program links a subsystem it
// does not run just to set it.

#include "krcommon/CKRRegistryValue.h"
#include "krcommon/CKRString.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/model/CProduct.h"

class CProcessSettings
{
public:
    // The program the process is; the platform library behaves a little differently in each.
    enum Program
    {
        PROGRAM_LIBRARIAN = 0,
        PROGRAM_PLUGIN = 1,
    };

    // The design's members: CProduct::ms_eSavesLocation, CProduct::ms_bEmbeddedMode and the
    // product reader's CProductXMLParser::ms_bSkipSavesOutsideProduct; and whether a pocket keeps
    // its saves beside its product only, whatever the saves location (CPocketOperSave reads it).
    struct CDesignSettings
    {
        int m_eSavesLocation = CProduct::DEFAULT_SAVES_LOCATION;
        bool m_bEmbeddedMode = false;
        bool m_bSkipSavesOutsideProduct = true;
        bool m_bSavesInProductSubDirectoryOnly = false;
    };

    // The program's settings; the librarian's are the defaults. The plug-in reads every
    // playable of a product and keeps its saves beside its product only.
    static CDesignSettings ForProgram(Program eProgram);
    // Sets the design's members; called once by each program's start and by the test main.
    static void Apply(const CDesignSettings& objSettings);
    // Whether a pocket keeps its saves beside its product only, as last applied.
    static bool IsSavesInProductSubDirectoryOnly();

    // Linux folder seams. The registry files' three roots (the user's, the users' default, the
    // machine's).
    static void SetRegistryRoots(const CKRRegistryValue::RootFolders& roots);
    // The folder of the cross-process lock files; empty for the real one.
    static void SetLockFolder(const krpath& pathFolder);
    // The folder the program runs from; empty for the real one.
    static void SetProgramFolder(const CKRString& strFolder);
    // The per-product overrides of the user's saves and mods folders; an empty folder removes one.
    static void SetUserSavesDirectoryOverride(const CKRString& rStrProductName, const CKRString& rStrDirectory);
    static void SetUserModsDirectoryOverride(const CKRString& rStrProductName, const CKRString& rStrDirectory);
};
