#include "krcommon/CGrowingFileStream.h"

#include "krcommon/CGrowingFile.h"
#include "krcommon/CZlibDecompressor.h"
#include "support/LogCapture.h"
#include "support/MemoryStreams.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <zlib.h>

namespace {

// A writer thread puts the bytes into the file in pieces, saying how far it got after each one,
// and ends the file as told: whole, or cut after nCutAfter bytes.
class GrowingWriter
{
public:
    GrowingWriter(const std::filesystem::path& path, const std::string& strBytes, std::size_t nCutAfter,
                  const std::shared_ptr<CGrowingFile>& spFile)
        : m_thread([=] {
              std::ofstream file(path, std::ios::binary | std::ios::trunc);
              const std::size_t nEnd = std::min(nCutAfter, strBytes.size());
              constexpr std::size_t PIECE = 7919;
              for (std::size_t nDone = 0; nDone < nEnd; nDone += PIECE)
              {
                  file.write(strBytes.data() + nDone, static_cast<std::streamsize>(std::min(PIECE, nEnd - nDone)));
                  file.flush();
                  spFile->Grew(std::min(nDone + PIECE, nEnd));
              }
              if (nEnd == strBytes.size())
                  spFile->Arrived(strBytes.size());
              else
                  spFile->Cut();
          })
    {
    }
    ~GrowingWriter() { m_thread.join(); }

private:
    std::thread m_thread;
};

std::string Deflated(const std::string& strPlain)
{
    uLongf uSize = compressBound(strPlain.size());
    std::string strOut(uSize, '\0');
    EXPECT_EQ(Z_OK, compress(reinterpret_cast<Bytef*>(strOut.data()), &uSize,
                             reinterpret_cast<const Bytef*>(strPlain.data()), strPlain.size()));
    strOut.resize(uSize);
    return strOut;
}

// Everything the decompressor reads through the stream, until it ends or fails (false).
bool InflateAll(CGrowingFileStream& rStream, std::string& rStrOut)
{
    CZlibDecompressor inflater;
    if (!inflater.StartDecompression(&rStream))
        return false;
    char aBuffer[65536];
    while (inflater.HasMoreData())
    {
        std::uint32_t uiCount = sizeof(aBuffer);
        if (!inflater.ProduceData(aBuffer, &uiCount))
            return false;
        rStrOut.append(aBuffer, uiCount);
        if (uiCount == 0)
            break;
    }
    return inflater.FinishDecompression();
}

TEST(CGrowingFileStreamThreads, ReadsTheFileAsItIsWrittenAndEndsWhereItCameWhole)
{
    TempDir dir;
    const std::string strPlain = TestPattern(3 * CGrowingFileStream::BUFFER_SIZE + 12345);
    const std::string strDeflated = Deflated(strPlain);
    const auto path = dir / "archive";
    std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
    auto spFile = std::make_shared<CGrowingFile>();
    CGrowingFileStream stream(spFile);
    ASSERT_TRUE(stream.Open(FileName(path)));
    std::string strOut;
    bool bInflated = false;
    {
        GrowingWriter writer(path, strDeflated, strDeflated.size(), spFile);
        bInflated = InflateAll(stream, strOut);
    }
    EXPECT_TRUE(bInflated);
    EXPECT_EQ(strPlain, strOut);
    EXPECT_EQ(strDeflated.size(), stream.GetBytesProduced());
    EXPECT_FALSE(stream.HasMoreData());
}

// A file cut, or given up by the reading side, fails the read instead of ending it or waiting on.
TEST(CGrowingFileStreamThreads, CutOrGivenUpFailsTheReader)
{
    TempDir dir;
    const std::string strDeflated = Deflated(TestPattern(2 * CGrowingFileStream::BUFFER_SIZE));
    const auto path = dir / "archive";
    std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
    LogCapture log;
    {
        auto spFile = std::make_shared<CGrowingFile>();
        CGrowingFileStream stream(spFile);
        ASSERT_TRUE(stream.Open(FileName(path)));
        std::string strOut;
        GrowingWriter writer(path, strDeflated, strDeflated.size() / 2, spFile);
        EXPECT_FALSE(InflateAll(stream, strOut));
        EXPECT_LT(strOut.size(), 2 * CGrowingFileStream::BUFFER_SIZE);
    }
    {
        // Nothing is ever written: only the giving up ends the wait.
        auto spFile = std::make_shared<CGrowingFile>();
        CGrowingFileStream stream(spFile);
        ASSERT_TRUE(stream.Open(FileName(path)));
        std::thread giver([&] { spFile->GiveUp(); });
        EXPECT_FALSE(stream.HasMoreData());
        std::uint32_t uiCount = 10;
        EXPECT_EQ(nullptr, stream.LockProducerBuffer(&uiCount));
        giver.join();
        // A whole file given up afterwards stops its reader all the same; a cut after whole is nothing.
        auto spWhole = std::make_shared<CGrowingFile>();
        spWhole->Arrived(10);
        spWhole->Cut();
        EXPECT_TRUE(spWhole->WaitUntilWhole());
        spWhole->GiveUp();
        EXPECT_FALSE(spWhole->WaitUntilWhole());
        EXPECT_FALSE(spWhole->IsUnderWay());
    }
}

} // namespace
