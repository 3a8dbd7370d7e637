/*
 * Table-driven tests check what CLayerDiff finds in a layer folder: each case builds a folder and
 * chunk lists through LayerDiffFixture, runs a diff with or without hashing, and compares the
 * names of the missing chunks and the paths of the extra files with the expected sets. Further
 * tests cover 64-bit sizes, the order in which the checks stop at a chunk's first failure,
 * symbolic links, refused input and the caps on verbose logging. The last two tests check how
 * CChangeCost::IncChangeCost adds up download, install and uninstall bytes from a diff, and how
 * those sums stop at the largest value instead of wrapping.
 */
#include "quillmoor/librarian/layers/CLayerDiff.h"

#include "LayerDiffFixture.h"

#include "quillmoor/protocol/CChangeCost.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <cctype>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// The hashes go into a set so the comparison ignores order; the cases give chunks short names such
// as "A" as their hashes.
std::set<std::string> MissingNames(const CLayerDiff& rDiff)
{
    std::set<std::string> setNames;
    for (const auto& spChunk : rDiff.GetMissingChunks())
        setNames.insert(std::string(spChunk->GetHash().View()));
    return setNames;
}

// Paths are relative to the layer folder, such as "x/extra.bin".
std::set<std::string> ExtraPaths(const CLayerDiff& rDiff)
{
    std::set<std::string> setPaths;
    for (const auto& rFile : rDiff.GetExtraFiles())
        setPaths.insert(std::string(rFile.m_strPath.View()));
    return setPaths;
}

// fnArrange fills the fixture, bHash says whether file contents are hashed, and the two sets are
// the expected chunk hashes and extra paths.
struct DiffCase
{
    const char* szName;
    std::function<void(LayerDiffFixture&)> fnArrange;
    bool bHash;
    std::set<std::string> setMissing;
    std::set<std::string> setExtra;
};

const DiffCase DIFF_CASES[] = {
    {"intact layer, hashed", [](LayerDiffFixture& f) { f.Intact("A", {{"a.txt", "alpha"}, {"d/b.txt", "beta"}}); },
     true, {}, {}},
    {"missing file",
     [](LayerDiffFixture& f) {
         f.Intact("A", {{"a.txt", "alpha"}});
         f.Expect("B", {{"gone.txt", "never written"}});
     },
     false, {"B"}, {}},
    {"size differs",
     [](LayerDiffFixture& f) {
         f.Intact("A", {{"a.txt", "alpha"}});
         f.Write("a.txt", "alpha and more");
     },
     false, {"A"}, {}},
    {"recorded hash differs",
     [](LayerDiffFixture& f) {
         // a.txt on disk matches the expected content, but the record R gives it another hash, so
         // A is missing even without hashing.
         f.Write("a.txt", "alpha");
         f.Expect("A", {{"a.txt", "alpha"}});
         f.Record("R", {{"a.txt", "other"}});
     },
     false, {"A"}, {}},
    {"altered content unseen without hashing",
     [](LayerDiffFixture& f) {
         f.Intact("A", {{"a.txt", "alpha"}});
         // "alphx" has the same 5 bytes as "alpha", so only hashing can tell them apart; the next
         // case hashes and finds A.
         f.Write("a.txt", "alphx");
     },
     false, {}, {}},
    {"altered content found by hashing",
     [](LayerDiffFixture& f) {
         f.Intact("A", {{"a.txt", "alpha"}});
         f.Write("a.txt", "alphx");
     },
     true, {"A"}, {}},
    {"one altered file among many hashed at once",
     [](LayerDiffFixture& f) {
         // File n is n*997 bytes long (A0's file is empty), and there is one file of 3 << 20 =
         // 3145728 bytes; d17/f.bin is rewritten at the same 16949 bytes with other content, so
         // only A17 differs.
         for (int n = 0; n < 40; ++n)
         {
             const std::string strN = std::to_string(n);
             f.Intact("A" + strN, {{"d" + strN + "/f.bin", std::string(n * 997, static_cast<char>('a' + n % 26))}});
         }
         f.Intact("B", {{"b.bin", std::string(3 << 20, 'b')}});
         f.Write("d17/f.bin", std::string(17 * 997, 'z'));
     },
     true, {"A17"}, {}},
    {"extra file", [](LayerDiffFixture& f) {
         f.Intact("A", {{"a.txt", "alpha"}});
         f.Write("x/extra.bin", "xx");
     },
     false, {}, {"x/extra.bin"}},
    {"root chunks.xml skipped, nested one is a file",
     [](LayerDiffFixture& f) {
         f.Intact("A", {{"a.txt", "alpha"}});
         // A chunks.xml at the root is not listed as an extra file, but one in a subfolder is.
         f.Write("chunks.xml", "<not parsed because the disk layer is in memory/>");
         f.Write("sub/chunks.xml", "nested");
     },
     false, {}, {"sub/chunks.xml"}},
    {"deep folders are walked, and a folder named chunks.xml is listed like any other",
     [](LayerDiffFixture& f) {
         f.Intact("A", {{"a/b/c/d/e/f.txt", "deep"}, {"a/b/g.txt", "g"}});
         // The root folder called chunks.xml is walked like any other folder, and its file is an
         // extra; the hidden file below shows that dot files are listed too.
         f.Write("chunks.xml/inside.txt", "i");
         f.Write("a/b/c/d/e/stray.txt", "s");
         f.Write("empty/.hidden", "h");
     },
     true, {}, {"chunks.xml/inside.txt", "a/b/c/d/e/stray.txt", "empty/.hidden"}},
    {"paths differing in case are different files",
     [](LayerDiffFixture& f) {
         // Readme.txt and README.txt count as different paths: A's file is missing and the one on
         // disk is extra.
         f.Write("Readme.txt", "text");
         f.Record("R", {{"Readme.txt", "text"}});
         f.Expect("A", {{"README.txt", "text"}});
     },
     false, {"A"}, {"Readme.txt"}},
    {"disk layer without chunks.xml records nothing",
     [](LayerDiffFixture& f) {
         f.Write("a.txt", "alpha");
         f.Expect("A", {{"a.txt", "alpha"}});
         // E lists no files, so it is never reported missing, even though nothing is recorded.
         f.Expect("E", {});
     },
     false, {"A"}, {}},
    {"chunks.xml that does not parse records nothing",
     [](LayerDiffFixture& f) {
         f.Write("a.txt", "alpha");
         // The chunks.xml is cut off mid-tag, so it records nothing and A is missing.
         f.Write("chunks.xml", "<chunks><chunk");
         f.Expect("A", {{"a.txt", "alpha"}});
     },
     false, {"A"}, {}},
    {"path listed twice is compared against the last listing",
     [](LayerDiffFixture& f) {
         // shared.txt is listed by A, B and C; only the last listing ("new", 3 bytes) is compared,
         // so B's "old text" listing does not make B missing.
         f.Intact("A", {{"shared.txt", "new"}});
         f.Expect("B", {{"shared.txt", "old text"}, {"b.txt", "b"}});
         f.Expect("C", {{"shared.txt", "new"}});
         f.Intact("D", {{"b.txt", "b"}});
     },
     false, {}, {}},
    {"a chunk already missing gets no further tests",
     [](LayerDiffFixture& f) {
         // gone.txt is missing and b.txt also has the wrong size; the expected set only shows that
         // A is missing.
         f.Write("b.txt", "wrong size on disk");
         f.Expect("A", {{"gone.txt", "x"}, {"b.txt", "b"}});
     },
     false, {"A"}, {}},
    {"file where a folder is expected",
     [](LayerDiffFixture& f) {
         // A file named d where a folder is expected makes A missing and d extra.
         f.Write("d", "a file named like the folder");
         f.Expect("A", {{"d/b.txt", "b"}});
     },
     false, {"A"}, {"d"}},
};

class LayerDiffCases : public ::testing::TestWithParam<DiffCase>
{
};

TEST_P(LayerDiffCases, FindsMissingChunksAndExtraFiles)
{
    const DiffCase& rCase = GetParam();
    LayerDiffFixture objLayer;
    rCase.fnArrange(objLayer);
    const auto spDiff = objLayer.Diff(rCase.bHash);
    ASSERT_TRUE(spDiff);
    EXPECT_EQ(MissingNames(*spDiff), rCase.setMissing);
    EXPECT_EQ(ExtraPaths(*spDiff), rCase.setExtra);
    EXPECT_EQ(spDiff->HasDifferences(), !rCase.setMissing.empty() || !rCase.setExtra.empty());
    EXPECT_EQ(spDiff->GetLayer(), objLayer.m_spLayer);
}

// Test names may only use letters, digits and '_', so every other character becomes '_'; the cast
// to unsigned char keeps isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Table, LayerDiffCases, ::testing::ValuesIn(DIFF_CASES),
                         [](const auto& info) {
                             std::string strName = info.param.szName;
                             for (char& ch : strName)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return strName;
                         });

// With the folder gone, A and B are missing, E (no files) is not, and there is nothing extra.
TEST(LayerDiff, MissingFolderMakesEveryChunkWithFilesMissing)
{
    LayerDiffFixture objLayer;
    objLayer.Expect("A", {{"a.txt", "alpha"}});
    objLayer.Expect("B", {{"b.txt", "beta"}});
    objLayer.Expect("E", {});
    fs::remove_all(objLayer.m_pathLayerDir);
    const auto spDiff = objLayer.Diff(true);
    ASSERT_TRUE(spDiff);
    EXPECT_EQ(MissingNames(*spDiff), (std::set<std::string> {"A", "B"}));
    EXPECT_TRUE(spDiff->GetExtraFiles().empty());
}

TEST(LayerDiff, SizesAreComparedInFull64Bits)
{
    LayerDiffFixture objLayer;
    // uBig is 4294967301; its low 32 bits equal 5, the listed size, so A shows as missing only
    // when all 64 bits are compared.
    const std::uint64_t uBig = (std::uint64_t(1) << 32) + 5;
    objLayer.Write("big.bin", "");
    fs::resize_file(objLayer.m_pathLayerDir / "big.bin", uBig); // sparse
    auto spChunk = DescribedChunk("A");
    spChunk->AddFile("big.bin", HashOfText("x"), 5); // the low 32 bits agree
    objLayer.m_spLayer->AddChunk(spChunk);
    // The extra file is just as big, and its reported size must be the full 64-bit value.
    objLayer.Write("extra.bin", "");
    fs::resize_file(objLayer.m_pathLayerDir / "extra.bin", uBig);

    LogCapture objLog;
    const auto spDiff = objLayer.Diff(false, true);
    ASSERT_TRUE(spDiff);
    EXPECT_EQ(MissingNames(*spDiff), (std::set<std::string> {"A"}));
    EXPECT_TRUE(objLog.Has("File big.bin should be 5 bytes but is instead 4294967301 bytes (from chunk A)"))
        << objLog.Dump();
    ASSERT_EQ(spDiff->GetExtraFiles().size(), 1u);
    EXPECT_EQ(spDiff->GetExtraFiles()[0].m_uSize, uBig);
    // Extra files belong to no chunk.
    EXPECT_EQ(spDiff->GetExtraFiles()[0].m_spChunk, nullptr);
}

// size.txt fails on size and rec.txt fails on the recorded hash, so neither is hashed and "bad
// computed hash" stays 0; M stops at its first absent file, so only one missing file is counted.
TEST(LayerDiff, HashesOnlyFilesThatPassedTheCheaperTests)
{
    LayerDiffFixture objLayer;
    // Each file's content differs too; only the first test that fails it may speak.
    objLayer.Intact("S", {{"size.txt", "s"}});
    objLayer.Write("size.txt", "xx");
    objLayer.Write("rec.txt", "x");
    objLayer.Expect("R", {{"rec.txt", "r"}});
    objLayer.Record("RR", {{"rec.txt", "q"}});
    // Once the chunk is missing its other files are not looked at.
    objLayer.Expect("M", {{"absent1.txt", "1"}, {"absent2.txt", "2"}});

    LogCapture objLog;
    const auto spDiff = objLayer.Diff(true, true);
    ASSERT_TRUE(spDiff);
    EXPECT_EQ(MissingNames(*spDiff), (std::set<std::string> {"S", "R", "M"}));
    EXPECT_FALSE(objLog.HasSubstring("Hash mismatch!")) << objLog.Dump();
    EXPECT_TRUE(objLog.Has("Files with bad computed hash: 0"));
    EXPECT_TRUE(objLog.HasSubstring("size.txt should be 1 bytes"));
    EXPECT_TRUE(objLog.HasSubstring("rec.txt should have hash"));
    EXPECT_TRUE(objLog.Has("Missing files:                1"));
}

// Links are treated as entries: the linked file is not a regular file, so L is missing; the folder
// link is not walked, so "dir" is listed and not "dir/a.txt"; both links report size 0.
TEST(LayerDiff, SymbolicLinksAreEntriesNeverFollowed)
{
    TempDir objOutside;
    objOutside.WriteFile("secret/a.txt", "alpha");
    LayerDiffFixture objLayer;
    objLayer.Intact("A", {{"keep.txt", "k"}});
    objLayer.Expect("L", {{"linked.txt", "alpha"}, {"dir/a.txt", "alpha"}});
    objLayer.Record("R", {{"linked.txt", "alpha"}, {"dir/a.txt", "alpha"}});
    fs::create_symlink(objOutside / "secret/a.txt", objLayer.m_pathLayerDir / "linked.txt");
    fs::create_directory_symlink(objOutside / "secret", objLayer.m_pathLayerDir / "dir");
    fs::create_symlink(objOutside / "secret/a.txt", objLayer.m_pathLayerDir / "stray");

    const auto spDiff = objLayer.Diff(true);
    ASSERT_TRUE(spDiff);
    EXPECT_EQ(MissingNames(*spDiff), (std::set<std::string> {"L"}));
    EXPECT_EQ(ExtraPaths(*spDiff), (std::set<std::string> {"dir", "stray"}));
    for (const auto& rFile : spDiff->GetExtraFiles())
        EXPECT_EQ(rFile.m_uSize, 0u) << rFile.m_strPath.c_str();
}

TEST(LayerDiff, BadInputFailsWithTheCheckedExpression)
{
    LayerDiffFixture objLayer;
    LogCapture objLog;
    EXPECT_FALSE(CLayerDiff::Create(nullptr, objLayer.m_spDiskLayer, false, false));
    EXPECT_TRUE(objLog.Has("Handed in NULL spLayer"));
    EXPECT_FALSE(CLayerDiff::Create(objLayer.m_spLayer, nullptr, false, false));
    EXPECT_TRUE(objLog.Has("Handed in NULL spDiskLayer"));

    // A layer made without a folder fails the empty-folder check, and the failed FindDifferences
    // call is logged as well.
    const auto spNoDir = CLayer::Create();
    EXPECT_FALSE(CLayerDiff::Create(spNoDir, objLayer.m_spDiskLayer, false, false));
    EXPECT_TRUE(objLog.Has("!rStrLayerDir.empty() is false"));
    EXPECT_TRUE(objLog.Has("Call spLayerDiff->FindDifferences(spDiskLayer, bShouldHashFiles, bVerbose) failed"));

    // The layer folder is a regular file: it is refused as no real folder before it is walked.
    LayerDiffFixture objFile;
    objFile.Expect("A", {{"a.txt", "alpha"}});
    fs::remove_all(objFile.m_pathLayerDir);
    objFile.m_dir.WriteFile("layer", "not a folder");
    EXPECT_FALSE(objFile.Diff());
    EXPECT_TRUE(objLog.Has("'" + objFile.m_pathLayerDir.native() +
                           "' is not a real folder but another kind of entry: nothing in it is used"));

    // A FIFO where a file is listed is no regular file: the chunk is missing and it is never opened.
    LayerDiffFixture objFifo;
    objFifo.Expect("B", {{"b.txt", ""}});
    objFifo.Record("R", {{"b.txt", ""}});
    // The FIFO is made with mode 0600.
    ASSERT_EQ(::mkfifo((objFifo.m_pathLayerDir / "b.txt").c_str(), 0600), 0);
    const auto spDiff = objFifo.Diff(true);
    ASSERT_TRUE(spDiff);
    EXPECT_EQ(MissingNames(*spDiff), (std::set<std::string> {"B"}));
}

TEST(LayerDiff, VerboseLinesAreCappedPerKindAndCounted)
{
    LayerDiffFixture objLayer;
    for (int n = 0; n < 25; ++n)
    {
        const std::string strN = std::to_string(n);
        objLayer.Expect("M" + strN, {{"missing" + strN, "m"}});
        objLayer.Write("extra" + strN, "e");
    }
    objLayer.Intact("S", {{"size.txt", "s"}});
    objLayer.Write("size.txt", "ss");
    objLayer.Write("rec.txt", "r");
    objLayer.Expect("H", {{"rec.txt", "r"}});
    objLayer.Record("HR", {{"rec.txt", "other"}});
    objLayer.Intact("C", {{"content.txt", "c"}});
    objLayer.Write("content.txt", "x");

    LogCapture objLog;
    const auto spDiff = objLayer.Diff(true, true);
    ASSERT_TRUE(spDiff);
    const std::string strDir(objLayer.m_pathLayerDir.native());
    EXPECT_TRUE(objLog.Has("Looking for existing files in: " + strDir));
    EXPECT_TRUE(objLog.Has("Found 28 files"));
    int nMissingLines = 0;
    int nExtraLines = 0;
    for (const auto& rLine : objLog.Lines())
    {
        nMissingLines += rLine.strText.rfind("Missing file ", 0) == 0;
        nExtraLines += rLine.strText.rfind("Found extra file ", 0) == 0;
        // Without the trailing space this prefix also matches the "Missing files:" total, so that
        // line must be at level 7 as well.
        if (rLine.strText.rfind("Missing file", 0) == 0)
        {
            EXPECT_EQ(rLine.nLevel, 7);
        }
    }
    // 20 lines of each kind are logged, while the totals below still count all 25.
    EXPECT_EQ(nMissingLines, 20);
    EXPECT_EQ(nExtraLines, 20);
    EXPECT_TRUE(objLog.Has("File rec.txt should have hash " + std::string(HashOfText("r").View()) +
                           " but chunks.xml says it has hash " + std::string(HashOfText("other").View()) +
                           " (from chunk H)"));
    EXPECT_TRUE(objLog.Has("File size.txt should be 1 bytes but is instead 2 bytes (from chunk S)"));
    EXPECT_TRUE(objLog.Has("Hash mismatch! File 'content.txt' should hash to '" + std::string(HashOfText("c").View()) +
                           "' but hashes to '" + std::string(HashOfText("x").View()) + "' (from chunk 'C'"));
    EXPECT_TRUE(objLog.Has("Missing files:                25"));
    EXPECT_TRUE(objLog.Has("Files with incorrect size:    1"));
    EXPECT_TRUE(objLog.Has("Files with incorrect hash:    1"));
    EXPECT_TRUE(objLog.Has("Files with bad computed hash: 1"));
    EXPECT_TRUE(objLog.Has("Extra files:                  25"));

    // Quiet by default, and no totals when nothing differs.
    objLog.Clear();
    // A non-verbose diff logs no per-file lines; an intact layer still logs the file count but no
    // totals.
    EXPECT_TRUE(objLayer.Diff(true, false));
    EXPECT_FALSE(objLog.HasSubstring("Missing file"));
    LayerDiffFixture objIntact;
    objIntact.Intact("A", {{"a.txt", "a"}});
    objLog.Clear();
    EXPECT_TRUE(objIntact.Diff(true, true));
    EXPECT_TRUE(objLog.Has("Found 1 files"));
    EXPECT_FALSE(objLog.HasSubstring("Missing files:"));
}

TEST(ChangeCost, AddsMissingChunksAndExtraFilesOfADiff)
{
    LayerDiffFixture objLayer;
    // DescribedChunk takes a name, size and archive size; each extra file is {chunk, path, "",
    // size}.
    const auto spDiff = CLayerDiffTestAccess::Make(
        objLayer.m_spLayer, {DescribedChunk("A", (std::uint64_t(1) << 33), 100), DescribedChunk("B", 7, 3)},
        {{nullptr, "x", "", 11}, {nullptr, "y", "", (std::uint64_t(1) << 32)}});
    CChangeCost objCost;
    ASSERT_TRUE(objCost.IncChangeCost(spDiff));
    // The diff is added twice: download is 2*(100+3) = 206, install is 2*(2^33+7) and uninstall is
    // 2*(11+2^32).
    ASSERT_TRUE(objCost.IncChangeCost(spDiff));
    EXPECT_EQ(objCost.m_uBytesToDownload, 206u);
    EXPECT_EQ(objCost.m_uBytesToInstall, 2 * ((std::uint64_t(1) << 33) + 7));
    EXPECT_EQ(objCost.m_uBytesToUninstall, 2 * (11 + (std::uint64_t(1) << 32)));

    LogCapture objLog;
    const CChangeCost objBefore = objCost;
    // A null diff returns false and leaves every sum as it was.
    EXPECT_FALSE(objCost.IncChangeCost(nullptr));
    EXPECT_TRUE(objLog.Has("Handed in NULL spLayerDiff"));
    EXPECT_EQ(objCost, objBefore);

    // A null chunk stops the count with what was added before it kept.
    const auto spBad = CLayerDiffTestAccess::Make(objLayer.m_spLayer, {nullptr});
    EXPECT_FALSE(objCost.IncChangeCost(spBad));
    EXPECT_TRUE(objLog.Has("spMissingChunk is NULL"));
    EXPECT_EQ(objCost.m_uBytesToUninstall, objBefore.m_uBytesToUninstall);
}

// Sizes near the top never wrap the cost round to a small figure, and a chunk announced without
// an archive size (or with one no archive could need) costs what its download is bounded by.
TEST(ChangeCost, SumsStopAtTheLargestValueAndEachDownloadCountsAtMostItsBound)
{
    constexpr std::uint64_t MAX = UINT64_MAX;
    constexpr std::uint64_t HUGE_SIZE = std::uint64_t {1} << 63;
    constexpr std::uint64_t FOUR_GIB = std::uint64_t {4} * 1024 * 1024 * 1024;
    struct Chunk
    {
        std::uint64_t uSize;
        std::uint64_t uArchiveSize;
    };
    struct Case
    {
        std::vector<Chunk> vecChunks;
        std::vector<std::uint64_t> vecExtraSizes;
        CChangeCost objExpected;
    };
    // The expected costs are in the order download, install, uninstall. Case 1: 2^63+2^63 stops at
    // MAX in all three. Case 2: download is 5+5 = 10, while MAX+1 stops at MAX. Cases 3 and 4: an
    // archive size of 0, or of 2^63, counts as compressBound(1000). Case 5: an empty chunk with no
    // archive size counts as 4 GiB, so two make 8 GiB.
    const std::vector<Case> vecCases = {
        {{{HUGE_SIZE, HUGE_SIZE}, {HUGE_SIZE, HUGE_SIZE}}, {HUGE_SIZE, HUGE_SIZE}, {MAX, MAX, MAX}},
        {{{MAX, 5}, {1, 5}}, {MAX, 1}, {10, MAX, MAX}},
        {{{1000, 0}}, {}, {compressBound(1000), 1000, 0}},
        {{{1000, HUGE_SIZE}}, {}, {compressBound(1000), 1000, 0}},
        {{{0, 0}, {0, 0}}, {}, {2 * FOUR_GIB, 0, 0}},
    };
    for (std::size_t nCase = 0; nCase < vecCases.size(); ++nCase)
    {
        const Case& rCase = vecCases[nCase];
        LayerDiffFixture objLayer;
        std::vector<std::shared_ptr<CChunk>> vecChunks;
        for (const Chunk& rChunk : rCase.vecChunks)
            vecChunks.push_back(DescribedChunk("C" + std::to_string(vecChunks.size()), rChunk.uSize, rChunk.uArchiveSize));
        std::vector<CLayerDiff::CFileInfo> vecExtra;
        for (const std::uint64_t uSize : rCase.vecExtraSizes)
            vecExtra.push_back({nullptr, CKRString("x" + std::to_string(vecExtra.size())), CKRString(), uSize});
        CChangeCost objCost;
        ASSERT_TRUE(objCost.IncChangeCost(CLayerDiffTestAccess::Make(objLayer.m_spLayer, vecChunks, vecExtra)));
        // Streaming nCase shows which case failed.
        EXPECT_EQ(objCost.m_uBytesToDownload, rCase.objExpected.m_uBytesToDownload) << nCase;
        EXPECT_EQ(objCost.m_uBytesToInstall, rCase.objExpected.m_uBytesToInstall) << nCase;
        EXPECT_EQ(objCost.m_uBytesToUninstall, rCase.objExpected.m_uBytesToUninstall) << nCase;
    }
}

} // namespace
