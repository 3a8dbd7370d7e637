// The pocket's saves rule comes with the program's start-up settings, as the product reader's
// does: one apply sets both, and the next apply sets both again.
#include "quillmoor/pocket/CPocketOperSave.h"

#include "quillmoor/documents/CProcessSettings.h"
#include "quillmoor/documents/CProductXMLParser.h"

#include <gtest/gtest.h>

TEST(PocketSaveSettings, EachProgramsSettingsDecideWhereItsPocketsSave)
{
    struct Case
    {
        CProcessSettings::Program eProgram;
        bool bSavesBesideProductOnly;
        bool bReadsEverySave;
    };
    // Twice over, so each program's settings follow the other's.
    const Case aCases[] = {
        {CProcessSettings::PROGRAM_PLUGIN, true, true},
        {CProcessSettings::PROGRAM_LIBRARIAN, false, false},
        {CProcessSettings::PROGRAM_PLUGIN, true, true},
        {CProcessSettings::PROGRAM_LIBRARIAN, false, false},
    };
    for (const Case& rCase : aCases)
    {
        CProcessSettings::Apply(CProcessSettings::ForProgram(rCase.eProgram));
        EXPECT_EQ(CPocketOperSave::IsProductSubDirectoryOnly(), rCase.bSavesBesideProductOnly) << rCase.eProgram;
        EXPECT_EQ(!CProductXMLParser::ms_bSkipSavesOutsideProduct, rCase.bReadsEverySave) << rCase.eProgram;
    }
}
