#pragma once
// Points the toolkit's program folder and the registry roots at a fresh temporary folder for
// one test, and restores them afterwards.

#include "krcommon/CKRRegistryValue.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/services/CQuillmoorToolkit.h"
#include "support/TempDir.h"
#include "quillmoor/documents/CProcessSettings.h"

#include <gtest/gtest.h>

class ToolkitTestFolders : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CQuillmoorToolkit::GetExecutableDir(m_strOldExecutableDir));
        m_oldRoots = CKRRegistryValue::GetRootFolders();
        std::filesystem::create_directories(m_pathProgram);
        CProcessSettings::SetProgramFolder(fs_path_text(m_pathProgram));
        CProcessSettings::SetRegistryRoots({m_dir / "user", m_dir / "default", m_dir / "machine"});
    }
    void TearDown() override
    {
        CProcessSettings::SetProgramFolder(m_strOldExecutableDir);
        CProcessSettings::SetRegistryRoots(m_oldRoots);
    }

    void SetToolkitDir(const std::filesystem::path& path)
    {
        m_dir.WriteFile("user/Tarvo Keld Software/Quillmoor/registry", "Toolkit Directory=" + path.string() + "\n");
    }

    TempDir m_dir;
    // Blanks in the folder name show that paths are never split.
    const std::filesystem::path m_pathProgram = m_dir / "program folder";

private:
    CKRString m_strOldExecutableDir;
    CKRRegistryValue::RootFolders m_oldRoots;
};
