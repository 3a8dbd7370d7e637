#include "quillmoor/librarian/layers/CLayerFileHasher.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/peers/ContentMaker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Files of sizes around the read buffer's, each its own bytes, and their expected hashes.
struct HashedFiles
{
    HashedFiles()
    {
        const std::size_t aSizes[] = {0, 1, 4095, 1 << 20, (1 << 20) + 1, (3 << 20) + 5};
        for (int n = 0; n < 30; ++n)
        {
            std::string strContent(aSizes[n % 6], '\0');
            for (std::size_t i = 0; i < strContent.size(); ++i)
                strContent[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(n)) >> 3);
            vecPaths.push_back(dir.WriteFile("f" + std::to_string(n), strContent).native());
            vecHashes.push_back(ContentMaker::Sha256Hex(strContent));
        }
    }
    TempDir dir;
    std::vector<std::string> vecPaths;
    std::vector<std::string> vecHashes;
};

TEST(LayerFileHasher, HashesEveryFileWhateverTheThreadCount)
{
    const HashedFiles objFiles;
    for (const unsigned nThreads : {1u, 3u, CLayerFileHasher::MAX_THREADS, 64u})
    {
        CLayerFileHasher objHasher;
        for (std::size_t n = 0; n < objFiles.vecPaths.size(); ++n)
            EXPECT_EQ(n, objHasher.AddFile(objFiles.vecPaths[n], fs::file_size(objFiles.vecPaths[n])));
        objHasher.HashAll(nThreads);
        for (std::size_t n = 0; n < objFiles.vecPaths.size(); ++n)
            EXPECT_EQ(objFiles.vecHashes[n], objHasher.GetHash(n)) << nThreads << " " << objFiles.vecPaths[n];
    }
    CLayerFileHasher objNone;
    objNone.HashAll();
}

// What is not a readable regular file gets no hash, quietly, and never stops the others; a FIFO
// is not waited on.
TEST(LayerFileHasher, WhatCannotBeHashedGetsNoHash)
{
    const HashedFiles objFiles;
    const TempDir objDir;
    const fs::path pathFifo = objDir / "fifo";
    ASSERT_EQ(0, ::mkfifo(pathFifo.c_str(), 0600));
    fs::create_symlink(objFiles.vecPaths[1], objDir / "link");
    fs::create_directory(objDir / "folder");
    const std::vector<fs::path> vecBad = {objDir / "missing", pathFifo, objDir / "link", objDir / "folder",
                                          objDir / "folder/../missing/x"};

    LogCapture objLog;
    CLayerFileHasher objHasher;
    for (const fs::path& rPath : vecBad)
        objHasher.AddFile(rPath.native(), 1);
    const std::size_t nGood = objHasher.AddFile(objFiles.vecPaths[5], 0);
    objHasher.HashAll();
    for (std::size_t n = 0; n < vecBad.size(); ++n)
        EXPECT_EQ("", objHasher.GetHash(n)) << vecBad[n];
    EXPECT_EQ(objFiles.vecHashes[5], objHasher.GetHash(nGood));
    EXPECT_TRUE(objLog.Lines().empty()) << objLog.Dump();
}

// Files of the same names in many folders, taken in turns by the threads through the folders they
// hold open: each file gets its own hash and the size it had when opened. A file asked for at one
// size and found at another is measured but not hashed; nothing is read through a folder that is a
// symbolic link.
TEST(LayerFileHasher, FilesOfOneNameInManyFoldersEachGetTheirOwnHashAndSize)
{
    const TempDir objDir;
    std::vector<std::string> vecHashes;
    std::vector<std::uint64_t> vecSizes;
    CLayerFileHasher objHasher;
    for (int nFolder = 0; nFolder < 12; ++nFolder)
    {
        for (int nFile = 0; nFile < 5; ++nFile)
        {
            const std::string strContent(static_cast<std::size_t>(nFolder * 7 + nFile), static_cast<char>('a' + nFolder));
            const fs::path pathFile =
                objDir.WriteFile("d" + std::to_string(nFolder) + "/f" + std::to_string(nFile), strContent);
            // Every third file is asked for one byte longer than it is.
            const bool bWrongSize = (nFolder + nFile) % 3 == 0;
            EXPECT_EQ(vecHashes.size(), objHasher.AddFile(pathFile.native(), strContent.size() + (bWrongSize ? 1 : 0), true));
            vecHashes.push_back(bWrongSize ? "" : ContentMaker::Sha256Hex(strContent));
            vecSizes.push_back(strContent.size());
        }
    }
    fs::create_directory_symlink(objDir / "d1", objDir / "linked");
    const std::size_t nThroughLink = objHasher.AddFile((objDir / "linked" / "f1").native(), 8, true);
    const std::size_t nAnySize = objHasher.AddFile((objDir / "d2" / "f3").native(), 0);
    objHasher.HashAll(5);
    for (std::size_t n = 0; n < vecHashes.size(); ++n)
    {
        EXPECT_EQ(vecHashes[n], objHasher.GetHash(n)) << n;
        EXPECT_EQ(vecSizes[n], objHasher.GetSizeAtOpen(n)) << n;
    }
    EXPECT_EQ("", objHasher.GetHash(nThroughLink));
    EXPECT_EQ(CLayerFileHasher::NOT_OPENED, objHasher.GetSizeAtOpen(nThroughLink));
    EXPECT_EQ(ContentMaker::Sha256Hex(std::string(17, 'c')), objHasher.GetHash(nAnySize));
}

} // namespace
