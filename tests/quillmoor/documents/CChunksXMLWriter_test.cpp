/*
 * Tests the chunks-document writer, which creates a new file with a fixed, tab-indented layout,
 * escapes XML special characters in attribute values, writes slashes for backslashes and writes
 * sizes as full 64-bit numbers. What it writes reads back through the chunks parser as equal
 * chunks. It refuses an empty list, an existing file, a path it cannot open and a null entry in
 * the list, and each refusal logs the failing call at every level it passes through.
 */
#include "quillmoor/documents/CChunksXMLWriter.h"

#include "quillmoor/model/CChunk.h"
#include "quillmoor/documents/CChunksXMLParser.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using ChunkList = std::vector<std::shared_ptr<CChunk>>;

CKRString Text(const std::filesystem::path& path)
{
    return fs_path_text(path);
}

// The first chunk has a size past 32 bits and two files: one whose path holds &, <, >, " and ',
// and one with a backslash. The second chunk is fresh, with no hash, zero size and no files, so
// both a full chunk and an empty one are written.
ChunkList TwoChunks()
{
    auto spFirst = CChunk::Create();
    spFirst->SetHash("c0ffee");
    spFirst->SetSize(5368709120ULL);
    spFirst->AddFile("dir/a&b<c>\"d'", "h1", 5368709120ULL);
    spFirst->AddFile("x\\y", "", 0);
    return {spFirst, CChunk::Create()};
}

} // namespace

TEST(CChunksXMLWriter, WritesTheFixedLayoutWithWholeSizes)
{
    TempDir dir;
    ASSERT_TRUE(CChunksXMLWriter::WriteChunksFile(TwoChunks(), Text(dir / "chunks.xml")));
    // Only &, <, > and " are escaped in the path; the apostrophe is written as it is, since values
    // are double-quoted. A chunk with no files still gets an opening and a closing tag rather than
    // a self-closing one.
    EXPECT_EQ(TempDir::ReadFile(dir / "chunks.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<chunks>\n"
              "\t<chunk hash=\"c0ffee\" size=\"5368709120\">\n"
              "\t\t<file path=\"dir/a&amp;b&lt;c&gt;&quot;d'\" hash=\"h1\" size=\"5368709120\"/>\n"
              "\t\t<file path=\"x/y\" hash=\"\" size=\"0\"/>\n"
              "\t</chunk>\n"
              "\t<chunk hash=\"\" size=\"0\">\n"
              "\t</chunk>\n"
              "</chunks>\n");
}

TEST(CChunksXMLWriter, WhatIsWrittenReadsBackTheSame)
{
    TempDir dir;
    const ChunkList vecWritten = TwoChunks();
    ASSERT_TRUE(CChunksXMLWriter::WriteChunksFile(vecWritten, Text(dir / "chunks.xml")));
    ChunkList vecRead;
    ASSERT_TRUE(CChunksXMLParser::ParseChunksFile(Text(dir / "chunks.xml"), vecRead));
    ASSERT_EQ(vecRead.size(), 2u);
    for (std::size_t nChunk = 0; nChunk < vecRead.size(); ++nChunk)
    {
        EXPECT_EQ(vecRead[nChunk]->GetHash(), vecWritten[nChunk]->GetHash());
        EXPECT_EQ(vecRead[nChunk]->GetSize(), vecWritten[nChunk]->GetSize());
        // Parsing gives every chunk the folder that holds the document, so the folder is compared
        // against dir rather than against the written chunks.
        EXPECT_EQ(vecRead[nChunk]->GetChunkDir(), Text(dir.Path()));
        const auto& vecFiles = vecRead[nChunk]->GetFiles();
        ASSERT_EQ(vecFiles.size(), vecWritten[nChunk]->GetFiles().size());
        for (std::size_t nFile = 0; nFile < vecFiles.size(); ++nFile)
        {
            const auto& rWritten = vecWritten[nChunk]->GetFiles()[nFile];
            EXPECT_EQ(vecFiles[nFile].m_strPath, rWritten.m_strPath);
            EXPECT_EQ(vecFiles[nFile].m_strHash, rWritten.m_strHash);
            EXPECT_EQ(vecFiles[nFile].m_uSize, rWritten.m_uSize);
        }
    }
}

TEST(CChunksXMLWriter, NeverReplacesAFileAndWritesNothingForNoChunks)
{
    TempDir dir;
    LogCapture capture;
    // An empty list is refused before any file is opened, so nothing is left on disk.
    EXPECT_FALSE(CChunksXMLWriter::WriteChunksFile({}, Text(dir / "chunks.xml")));
    EXPECT_TRUE(capture.Has("No chunks to write!"));
    EXPECT_FALSE(std::filesystem::exists(dir / "chunks.xml"));

    const auto pathExisting = dir.WriteFile("existing.xml", "old");
    // The output is opened as an exclusive new file, so an existing file is refused and keeps its
    // old contents.
    EXPECT_FALSE(CChunksXMLWriter::WriteChunksFile(TwoChunks(), Text(pathExisting)));
    EXPECT_TRUE(capture.Has("File '" + pathExisting.string() + "' already exists."));
    EXPECT_TRUE(capture.Has("Call objWriter.WriteChunksFile(rStrFilename) failed"));
    EXPECT_EQ(TempDir::ReadFile(pathExisting), "old");

    // A folder that cannot be created in: below a regular file.
    EXPECT_FALSE(CChunksXMLWriter::WriteChunksFile(TwoChunks(), Text(pathExisting / "chunks.xml")));
    // A regular file cannot hold a folder, so opening fails; only part of the logged line is
    // matched.
    EXPECT_TRUE(capture.HasSubstring("Call output.Open(rStrFilename, CMemMapFile::FLAG_WRITE_EXCLUSIVE_NEW_FILE)"));
}

TEST(CChunksXMLWriter, AnEmptyEntryFailsTheDocument)
{
    TempDir dir;
    LogCapture capture;
    ChunkList vecChunks = TwoChunks();
    // A null entry between two valid chunks fails the whole write; the three log lines trace the
    // failure from the single chunk up through WriteChunks.
    vecChunks.insert(vecChunks.begin() + 1, nullptr);
    EXPECT_FALSE(CChunksXMLWriter::WriteChunksFile(vecChunks, Text(dir / "chunks.xml")));
    EXPECT_TRUE(capture.Has("Handed in NULL spChunk"));
    EXPECT_TRUE(capture.Has("Call WriteChunk(spChunk) failed"));
    EXPECT_TRUE(capture.Has("Call WriteChunks() failed"));
}
