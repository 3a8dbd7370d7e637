#include "quillmoor/documents/CChunksXMLParser.h"

#include "quillmoor/model/CChunk.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using ChunkList = std::vector<std::shared_ptr<CChunk>>;

// Builds paths as CKRString through fs_path_text, so the file name handed to the parser and the
// expected chunk folder are made the same way and compare as equal text.
CKRString Text(const std::filesystem::path& path)
{
    return fs_path_text(path);
}

// A document whose first chunk is whole, with the given text as the second chunk's content
// or, when it starts with "<chunk", as the second chunk itself.
std::string WithSecond(const std::string& strSecond)
{
    // The first chunk is complete and valid, so a fault placed in the second leaves exactly one
    // finished chunk; that is the 1 counted by nChunksKept in the table test.
    const std::string strFirst = "<chunk hash=\"aa\" size=\"1\"><file path=\"f\" hash=\"h\" size=\"1\"/></chunk>";
    return "<chunks>" + strFirst + strSecond + "</chunks>";
}

} // namespace

TEST(CChunksXMLParser, ReadsChunksFilesAndWholeSizes)
{
    TempDir dir;
    // The chunk size 18446744073709551615 is the top of the unsigned 64-bit range and the file
    // size 5368709120 is past 32 bits, so both check that sizes are read whole. The file
    // attributes come in different orders, and the second file has whitespace content and an empty
    // hash, all of which are accepted.
    const auto pathFile = dir.WriteFile("layer/chunks.xml",
                                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<chunks>\n"
                                        "  <chunk hash=\"aa\" size=\"18446744073709551615\">\n"
                                        "    <file size=\"5368709120\" hash=\"h1\" path=\"sub\\a.txt\"/>\n"
                                        "    <file path=\"b.txt\" hash=\"\" size=\"0\">  </file>\n"
                                        "  </chunk>\n"
                                        "  <chunk size=\"2147483647\"/>\n"
                                        "</chunks>\n");
    ChunkList vecChunks{CChunk::Create()}; // a chunk already listed is moved to the folder too
    ASSERT_TRUE(CChunksXMLParser::ParseChunksFile(Text(pathFile), vecChunks));
    // One chunk listed beforehand plus two parsed ones gives 3; parsed chunks are appended after
    // it, so indexes 1 and 2 hold the document's chunks in order.
    ASSERT_EQ(vecChunks.size(), 3u);
    for (const auto& spChunk : vecChunks)
        EXPECT_EQ(spChunk->GetChunkDir(), Text(dir / "layer"));

    EXPECT_EQ(vecChunks[1]->GetHash(), "aa");
    EXPECT_EQ(vecChunks[1]->GetSize(), 18446744073709551615ULL);
    const auto& vecFiles = vecChunks[1]->GetFiles();
    ASSERT_EQ(vecFiles.size(), 2u);
    // The backslash written in the document comes back as a forward slash.
    EXPECT_EQ(vecFiles[0].m_strPath, "sub/a.txt");
    EXPECT_EQ(vecFiles[0].m_strHash, "h1");
    EXPECT_EQ(vecFiles[0].m_uSize, 5368709120ULL);
    EXPECT_EQ(vecFiles[1].m_strPath, "b.txt");
    EXPECT_TRUE(vecFiles[1].m_strHash.empty());
    // The second chunk has no hash attribute and no children, so its hash reads as empty and its
    // file list stays empty: hash is optional while size is required.
    EXPECT_EQ(vecChunks[2]->GetHash(), "");
    EXPECT_EQ(vecChunks[2]->GetSize(), 2147483647u);
    EXPECT_TRUE(vecChunks[2]->GetFiles().empty());
}

TEST(CChunksXMLParser, RefusesWhatItDoesNotKnowKeepingFinishedChunks)
{
    // Each case gives a document, a log line the parser must write (an empty line means any text),
    // and how many chunks the list must still hold after the failure.
    const struct
    {
        std::string strDocument;
        const char* szLine;
        std::size_t nChunksKept;
    } aCases[] = {
        {"<layers/>", "<layers> is not a valid top level element", 0},
        {"<chunks version=\"1\"/>", "Element 'chunks' takes no attributes", 0},
        {WithSecond("<file/>"), "<file> is not a valid child of <chunks>", 1},
        {WithSecond("<chunk size=\"1\" name=\"x\"/>"), "Unknown attribute 'name' for element <chunk>", 1},
        {WithSecond("<chunk hash=\"bb\"/>"), "<chunk> missing required attribute 'size'.", 1},
        {WithSecond("<chunk size=\"-1\"/>"), "Invalid value '-1' for attribute 'size' in <chunk>", 1},
        {WithSecond("<chunk size=\"18446744073709551616\"/>"),
         "Invalid value '18446744073709551616' for attribute 'size' in <chunk>", 1},
        {WithSecond("<chunk size=\"1\"><chunk size=\"1\"/></chunk>"), "<chunk> is not a valid child of <chunk>", 1},
        {WithSecond("<chunk size=\"1\"><file path=\"p\" size=\"1\" mode=\"x\"/></chunk>"),
         "Unknown attribute 'mode' for element <file>", 1},
        {WithSecond("<chunk size=\"1\"><file hash=\"h\" size=\"1\"/></chunk>"),
         "<file> missing required attribute 'path'.", 1},
        {WithSecond("<chunk size=\"1\"><file path=\"\" size=\"1\"/></chunk>"),
         "<file> missing required attribute 'path'.", 1},
        {WithSecond("<chunk size=\"1\"><file path=\"p\"/></chunk>"), "<file> missing required attribute 'size'.", 1},
        {WithSecond("<chunk size=\"1\"><file path=\"p\" size=\"-1\"/></chunk>"),
         "Invalid value '-1' for attribute 'size' in <file>", 1},
        {WithSecond("<chunk size=\"1\"><file path=\"p\" size=\"12abc\"/></chunk>"),
         "Invalid value '12abc' for attribute 'size' in <file>", 1},
        {WithSecond("<chunk size=\"1\"><file path=\"p\" size=\" 5\"/></chunk>"),
         "Invalid value ' 5' for attribute 'size' in <file>", 1},
        {WithSecond("<chunk size=\"1\"><file path=\"p\" size=\"INT_MAX\"/></chunk>"),
         "Invalid value 'INT_MAX' for attribute 'size' in <file>", 1},
        {WithSecond("<chunk size=\"1\"><file path=\"../up\" size=\"1\"/></chunk>"),
         "Refused file path '../up': it must stay inside the chunk folder", 1},
        {WithSecond("<chunk size=\"1\"><file path=\"chunks.xml\" size=\"1\"/></chunk>"),
         "Refused file path 'chunks.xml': it must stay inside the chunk folder", 1},
        {WithSecond("<chunk size=\"1\"><file path=\"/etc/x\" size=\"1\"/></chunk>"),
         "Call m_spChunk->AddFile(strPath, strHash, nSize) failed", 1},
        {WithSecond("<chunk size=\"1\"><file path=\"p\" size=\"1\"><x/></file></chunk>"),
         "<file> does not support child elements.", 1},
        {"<chunks><chunk size=\"1\">", "", 0}, // an unfinished document
    };
    // Sizes must be plain digits: '-1', ' 5', '12abc' and 'INT_MAX' are refused, and
    // 18446744073709551616 is one past the 64-bit range. An empty path counts as missing. '../up'
    // and 'chunks.xml' are refused by the path check, while '/etc/x' gets through to AddFile and
    // fails there.
    for (const auto& testCase : aCases)
    {
        TempDir dir;
        const auto pathFile = dir.WriteFile("chunks.xml", testCase.strDocument);
        ChunkList vecChunks;
        LogCapture capture;
        EXPECT_FALSE(CChunksXMLParser::ParseChunksFile(Text(pathFile), vecChunks)) << testCase.strDocument;
        // Only the unfinished document has an empty szLine, so for it this check passes without
        // looking for a particular message.
        EXPECT_TRUE(capture.Has(testCase.szLine) || !*testCase.szLine) << testCase.szLine << "\n" << capture.Dump();
        // Every failure, whatever its cause, also logs the failed ParseFile call, so each fault
        // reaches the caller through that outer step.
        EXPECT_TRUE(capture.Has("Call objParser.ParseFile(rStrFilename) failed")) << testCase.strDocument;
        // Chunks whose end tag came before the fault stay in the list; the chunk being read at the
        // fault is not added.
        EXPECT_EQ(vecChunks.size(), testCase.nChunksKept) << testCase.strDocument;
        // A failed document moves no chunk into the folder.
        for (const auto& spChunk : vecChunks)
            EXPECT_TRUE(spChunk->GetChunkDir().empty());
    }
}

TEST(CChunksXMLParser, AMissingFileIsReportedBeforeTheParseFails)
{
    TempDir dir;
    ChunkList vecChunks;
    LogCapture capture;
    // A path under a folder that does not exist logs both the failed regular-file check and the
    // failed directory check before the parse returns false.
    EXPECT_FALSE(CChunksXMLParser::ParseChunksFile(Text(dir / "none/chunks.xml"), vecChunks));
    EXPECT_TRUE(capture.Has("Call fs_is_regular_file(pathFilename) failed"));
    EXPECT_TRUE(capture.Has("Call fs_is_directory(pathDirectory) failed"));
}
