/*
 * Checks CFileReplacer against real files, injected disk faults, and a crash at each step. The
 * replacer writes new contents to a temporary file beside the target, named from a printf-style
 * pattern, and then renames it over the target. A replacer makes one temporary, either by Create
 * or by its single Write. Commit puts that temporary in place and keeps the target's mode, while a
 * replacer dropped without a commit removes it. A failing step leaves the old target and no
 * temporary, with no descriptor left open. RemoveStaleTemporaries deletes leftovers that match the
 * pattern, but not links, directories, or a temporary still at work.
 */
#include "krcommon/CFileReplacer.h"

#include "support/CrashAtEveryStep.h"
#include "support/FaultyDisk.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Each replacer fills in its own number. Stale cleanup matches only names where that part is a
// whole integer, so target--5.tmp counts but target-.tmp and target-12a.tmp do not.
const char* const TEMP_FORMAT = "target-%lld.tmp";

class CFileReplacerTest : public testing::Test
{
protected:
    std::set<std::string> Entries() const
    {
        std::set<std::string> setNames;
        for (const auto& entry : fs::directory_iterator(m_dir.Path()))
            setNames.insert(entry.path().filename().string());
        return setNames;
    }
    // Counts the process's open descriptors by listing /proc/self/fd, so it needs a system that
    // provides that directory. The listing's own descriptor is counted alike each time, so a
    // before count and an after count compare.
    static std::size_t OpenDescriptors()
    {
        std::size_t nCount = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
            ++nCount;
        return nCount;
    }
    static mode_t ModeOf(const fs::path& path)
    {
        struct stat status {};
        ::stat(path.c_str(), &status);
        // Keeps the permission, set-id and sticky bits and drops the file-type bits, so the result
        // compares directly with values like 0644.
        return status.st_mode & 07777;
    }
    bool Replace(const std::string& strContents)
    {
        // The temporary goes with the replacer when this returns, so after a failed Write or
        // Commit only the target can remain.
        CFileReplacer replacer(m_pathTarget, TEMP_FORMAT);
        return replacer.Write(strContents) && replacer.Commit();
    }

    TempDir m_dir;
    fs::path m_pathTarget = m_dir / "target";
};

} // namespace

TEST_F(CFileReplacerTest, ReplacesWholeAndKeepsTheOldMode)
{
    // A new file gets 0644, whatever the process's mask.
    ASSERT_TRUE(Replace("first"));
    EXPECT_EQ(TempDir::ReadFile(m_pathTarget), "first");
    EXPECT_EQ(ModeOf(m_pathTarget), 0644u);
    // Each replace must carry over the mode set just before it, rather than resetting it to 0644.
    for (const mode_t mode : {0600u, 0755u, 0640u})
    {
        fs::permissions(m_pathTarget, static_cast<fs::perms>(mode));
        ASSERT_TRUE(Replace("next"));
        EXPECT_EQ(ModeOf(m_pathTarget), mode);
    }
    EXPECT_EQ(TempDir::ReadFile(m_pathTarget), "next");
    // No temporary survives a commit.
    EXPECT_EQ(Entries(), std::set<std::string>{"target"});
}

TEST_F(CFileReplacerTest, AnUncommittedTemporaryGoesWithTheReplacer)
{
    m_dir.WriteFile("target", "old");
    {
        CFileReplacer replacer(m_pathTarget, TEMP_FORMAT);
        ASSERT_TRUE(replacer.Write("new"));
        // Write makes the temporary itself, with no Create before it.
        EXPECT_TRUE(fs::is_regular_file(replacer.GetTempPath()));
    }
    {
        // A writer of its own filled the temporary file.
        CFileReplacer replacer(m_pathTarget, TEMP_FORMAT);
        ASSERT_TRUE(replacer.Create());
        m_dir.WriteFile(replacer.GetTempPath().filename().string(), "new");
    }
    EXPECT_EQ(Entries(), std::set<std::string>{"target"});
    // Neither dropped replacer touched the target, and both took their temporary away with them.
    EXPECT_EQ(TempDir::ReadFile(m_pathTarget), "old");

    // A writer of its own, then committed.
    CFileReplacer replacer(m_pathTarget, TEMP_FORMAT);
    ASSERT_TRUE(replacer.Create());
    m_dir.WriteFile(replacer.GetTempPath().filename().string(), "new");
    // Commit puts in place whatever the outside writer left in the temporary.
    ASSERT_TRUE(replacer.Commit());
    EXPECT_EQ(TempDir::ReadFile(m_pathTarget), "new");
}

// A replacer has one temporary: Write fills the one Create made and a second Create is refused;
// committed or dropped, the replacer leaves no descriptor open and no file but the target.
TEST_F(CFileReplacerTest, OneTemporaryPerReplacerAndNothingLeftOpen)
{
    struct Case
    {
        const char* szName;
        bool (*pfnFill)(CFileReplacer& rReplacer);
    };
    const Case aCases[] = {
        {"written after Create", [](CFileReplacer& rReplacer) { return rReplacer.Create() && rReplacer.Write("new"); }},
        {"created twice",
         [](CFileReplacer& rReplacer) { return rReplacer.Create() && !rReplacer.Create() && rReplacer.Write("new"); }},
    };
    for (const Case& c : aCases)
    {
        for (const bool bCommit : {false, true})
        {
            SCOPED_TRACE(std::string(c.szName) + (bCommit ? ", committed" : ", dropped"));
            m_dir.WriteFile("target", "old");
            // This is counted before the replacer exists, so any descriptor it leaves open after
            // its scope shows up as a difference.
            const std::size_t nOpenBefore = OpenDescriptors();
            {
                LogCapture capture;
                CFileReplacer replacer(m_pathTarget, TEMP_FORMAT);
                EXPECT_TRUE(c.pfnFill(replacer)) << capture.Dump();
                EXPECT_EQ(Entries(), (std::set<std::string> {"target", replacer.GetTempPath().filename().string()}));
                // Commit runs only when bCommit is set; otherwise only the replacer's end is left
                // to remove the temporary.
                EXPECT_TRUE(!bCommit || replacer.Commit());
            }
            EXPECT_EQ(TempDir::ReadFile(m_pathTarget), bCommit ? "new" : "old");
            EXPECT_EQ(Entries(), std::set<std::string> {"target"});
            EXPECT_EQ(OpenDescriptors(), nOpenBefore);
        }
    }
}

// A second Write would fill the temporary from its start over a longer first text and commit that
// text's tail: it is refused, after a first Write that failed too (whatever it left is no whole
// text), and the commit puts the first text alone in place.
TEST_F(CFileReplacerTest, ASecondWriteIsRefused)
{
    struct Case
    {
        const char* szName;
        bool bFirstFails;
    };
    const Case aCases[] = {{"after a write", false}, {"after a failed write", true}};
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        m_dir.WriteFile("target", "old");
        CFileReplacer replacer(m_pathTarget, TEMP_FORMAT);
        {
            FaultyDisk disk;
            // Only the first write call fails, with ENOSPC, so this replacer's single Write has
            // been used up by a failure.
            if (c.bFirstFails)
                disk.FailNth(FaultyDisk::WRITE, 1, ENOSPC);
            ASSERT_EQ(replacer.Write("a longer first draft"), !c.bFirstFails);
        }
        LogCapture capture;
        EXPECT_FALSE(replacer.Write("final"));
        EXPECT_TRUE(capture.Has("Unable to write '" + replacer.GetTempPath().string() +
                                "' again: a replacer writes its temporary file once"))
            << capture.Dump();
        // A failed first write leaves nothing whole to commit, so the case ends here. The dropped
        // replacer must still take its temporary away for the final check.
        if (c.bFirstFails)
            continue;
        ASSERT_TRUE(replacer.Commit());
        EXPECT_EQ(TempDir::ReadFile(m_pathTarget), "a longer first draft");
    }
    EXPECT_EQ(Entries(), std::set<std::string> {"target"});
}

// Only a temporary the replacer made goes in place of the target, or away with the replacer: a
// file someone else put at its name is neither.
TEST_F(CFileReplacerTest, AFileTheReplacerDidNotMakeIsNeitherCommittedNorRemoved)
{
    m_dir.WriteFile("target", "old");
    {
        CFileReplacer replacer(m_pathTarget, TEMP_FORMAT);
        // The file is put at the temporary's name before any Create or Write, so it is not the
        // replacer's and Commit refuses it.
        m_dir.WriteFile(replacer.GetTempPath().filename().string(), "someone else's");
        LogCapture capture;
        EXPECT_FALSE(replacer.Commit());
        EXPECT_TRUE(capture.HasSubstring("Unable to commit '")) << capture.Dump();
    }
    EXPECT_EQ(TempDir::ReadFile(m_pathTarget), "old");
    // Both the target and the foreign file stay.
    EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(CFileReplacerTest, TemporaryNamesFollowThePatternAndDiffer)
{
    CFileReplacer first(m_pathTarget, TEMP_FORMAT);
    CFileReplacer second(m_pathTarget, TEMP_FORMAT);
    // Two replacers for the same target get different temporary names, so their files cannot
    // collide.
    EXPECT_NE(first.GetTempPath(), second.GetTempPath());
    for (const CFileReplacer* pReplacer : {&first, &second})
    {
        EXPECT_EQ(pReplacer->GetTempPath().parent_path(), m_dir.Path());
        EXPECT_TRUE(pReplacer->GetTempPath().filename().string().starts_with("target-"));
        EXPECT_TRUE(pReplacer->GetTempPath().filename().string().ends_with(".tmp"));
    }
}

TEST_F(CFileReplacerTest, AFailedStepKeepsTheOldFileAndLeavesNoTemporary)
{
    struct Case
    {
        FaultyDisk::Kind eKind;
        int nErrno;
        const char* szLogged;
    };
    const Case aCases[] = {
        {FaultyDisk::CREATE, ENOSPC, "Unable to create '"},
        {FaultyDisk::WRITE, ENOSPC, "Unable to write '"},
        {FaultyDisk::SYNC, EIO, "Unable to sync '"},
        {FaultyDisk::RENAME, EXDEV, "Unable to rename '"},
    };
    m_dir.WriteFile("target", "old");
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szLogged);
        LogCapture capture;
        FaultyDisk disk;
        // Only the first call of the given kind fails, with the given errno, for example EXDEV on
        // rename.
        disk.FailNth(c.eKind, 1, c.nErrno);
        EXPECT_FALSE(Replace("new"));
        EXPECT_TRUE(capture.HasSubstring(c.szLogged)) << capture.Dump();
        EXPECT_EQ(TempDir::ReadFile(m_pathTarget), "old");
        // The directory check also shows that no case left a temporary behind for the next one.
        EXPECT_EQ(Entries(), std::set<std::string>{"target"});
    }
}

TEST_F(CFileReplacerTest, ACrashAtAnyStepLeavesTheOldFileOrTheNewOneWhole)
{
    for (const bool bOld : {true, false})
    {
        SCOPED_TRACE(bOld ? "over an old file" : "no old file");
        const auto Prepare = [&] {
            fs::remove(m_pathTarget);
            if (bOld)
                m_dir.WriteFile("target", "old old old");
        };
        // The last lambda gets two flags: whether the replace succeeded, and whether a crash cut
        // it short.
        CrashAtEveryStep(Prepare, [&] { return Replace("new"); }, [&](bool bReplaced, bool bCrashed) {
            // At least one flag must hold, because a run that neither crashed nor succeeded failed
            // on its own.
            EXPECT_TRUE(bReplaced || bCrashed);
            const std::string strLeft = fs::exists(m_pathTarget) ? TempDir::ReadFile(m_pathTarget) : "(none)";
            EXPECT_TRUE(strLeft == (bOld ? "old old old" : "(none)") || strLeft == "new") << strLeft;
            // Once the rename is done, an old file never comes back (a new name may yet go with
            // a folder that was never synced).
            EXPECT_TRUE(!bReplaced || !bOld || strLeft == "new");
            // No temporary may be left: one entry when a target exists, none when it does not.
            EXPECT_EQ(Entries().size(), fs::exists(m_pathTarget) ? 1u : 0u);
        });
    }
}

TEST_F(CFileReplacerTest, StaleTemporariesOfThePatternAloneGo)
{
    // Only target-123.tmp and target--5.tmp fit the pattern with a whole number, the negative one
    // included. The other names differ in prefix, suffix or number, and target-9.tmp is a
    // directory.
    for (const char* szName : {"target-123.tmp", "target--5.tmp", "target-.tmp", "target-12a.tmp", "other-1.tmp",
                               "target-1.tmp.bak", "target"})
        m_dir.WriteFile(szName, "x");
    fs::create_directory(m_dir / "target-9.tmp");
    LogCapture capture;
    CFileReplacer::RemoveStaleTemporaries(m_dir.Path(), TEMP_FORMAT);
    EXPECT_EQ(Entries(), (std::set<std::string>{"target-.tmp", "target-12a.tmp", "other-1.tmp", "target-1.tmp.bak",
                                                "target", "target-9.tmp"}));
    // Each removal is logged with its full path.
    EXPECT_TRUE(capture.Has("Removed stale temporary file '" + (m_dir / "target-123.tmp").string() + "'"));
}

// A link of the temporaries' name is none of a replacer's making: it stays, and so does what it
// leads to.
TEST_F(CFileReplacerTest, LinksOfThePatternStay)
{
    const fs::path pathFile = m_dir.WriteFile("elsewhere/file", "kept");
    // Three links fit the pattern: one to a file, one to a directory, and one to nothing. None of
    // them is removed, and the linked file keeps its contents.
    fs::create_symlink(pathFile, m_dir / "target-1.tmp");
    fs::create_directory_symlink(pathFile.parent_path(), m_dir / "target-2.tmp");
    fs::create_symlink(m_dir / "missing", m_dir / "target-3.tmp");
    CFileReplacer::RemoveStaleTemporaries(m_dir.Path(), TEMP_FORMAT);
    EXPECT_EQ(Entries(), (std::set<std::string> {"elsewhere", "target-1.tmp", "target-2.tmp", "target-3.tmp"}));
    EXPECT_EQ("kept", TempDir::ReadFile(pathFile));
}

// A replacer at work keeps its temporary, however long it has been at work, whether it wrote the
// file or a writer of its own fills it; what a dead replacer left goes.
TEST_F(CFileReplacerTest, ATemporaryAtWorkStaysAndALeftoverGoes)
{
    struct Case
    {
        const char* szName;
        bool (*pfnFill)(CFileReplacer& rReplacer);
    };
    const Case aCases[] = {
        {"written by the replacer", [](CFileReplacer& rReplacer) { return rReplacer.Write("new"); }},
        {"created by the replacer, filled by its own writer",
         [](CFileReplacer& rReplacer) {
             if (!rReplacer.Create())
                 return false;
             std::ofstream(rReplacer.GetTempPath()) << "new";
             return true;
         }},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        // A leftover at another number of the pattern plays a temporary from a replacer that is
        // gone.
        m_dir.WriteFile("target-7.tmp", "left by a crash");
        CFileReplacer replacer(m_pathTarget, TEMP_FORMAT);
        ASSERT_TRUE(c.pfnFill(replacer));
        LogCapture capture;
        CFileReplacer::RemoveStaleTemporaries(m_dir.Path(), TEMP_FORMAT);
        // Only the live replacer's temporary stays, since no target exists yet in this test.
        EXPECT_EQ(Entries(), (std::set<std::string> {replacer.GetTempPath().filename().string()}));
        EXPECT_TRUE(capture.Has("Removed stale temporary file '" + (m_dir / "target-7.tmp").string() + "'"));
        ASSERT_TRUE(replacer.Commit());
        EXPECT_EQ(TempDir::ReadFile(m_pathTarget), "new");
        EXPECT_EQ(Entries(), std::set<std::string> {"target"});
        // The target is removed so the next case starts with only its own leftover.
        fs::remove(m_pathTarget);
    }
}
