/*
 * Tests CMemMapFile's open modes, its movable windows into a file and the resizing of writable
 * files, checking both the results and the exact lines logged on the "KR Common" channel. Each
 * test works in its own TempDir and captures the log with LogCapture, so a refused open or map is
 * recognised by its message and level. Windows are made with CreateMap at a file offset and
 * length, read through the Get*Data accessors and released with DestroyMap; a resize is refused
 * while a window is mapped. Some cases remove the file from under an open object, and a later map
 * or resize then tries to open it again by name and fails.
 */
#include "krcommon/CMemMapFile.h"

#include "support/LogCapture.h"
#include "support/MemoryStreams.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(CMemMapFile, OpenModes)
{
    TempDir dir;
    // One row per open: the flags, whether the file exists beforehand, whether the open succeeds,
    // the size expected on disk and from GetFileSize, and the log line expected, if any.
    struct Case
    {
        const char* szName;
        std::uint32_t uiFlags;
        bool bExisting;
        bool bOpens;
        std::uint64_t uiSize;
        const char* szLine; // "%s" stands for the file name
    };
    const Case aCases[] = {
        {"read existing", 0, true, true, 5, nullptr},
        {"read missing", 0, false, false, 0, "File '%s' doesn't exist for reading."},
        {"write existing", CMemMapFile::FLAG_WRITE, true, true, 5, nullptr},
        {"write missing", CMemMapFile::FLAG_WRITE, false, false, 0, "File '%s' doesn't exist for reading."},
        {"truncate", CMemMapFile::FLAG_WRITE | CMemMapFile::FLAG_TRUNCATE, true, true, 0, nullptr},
        {"replace existing", CMemMapFile::FLAG_WRITE_NEW_FILE, true, true, 0, nullptr},
        {"replace missing", CMemMapFile::FLAG_WRITE_NEW_FILE, false, true, 0, nullptr},
        {"exclusive missing", CMemMapFile::FLAG_WRITE_EXCLUSIVE_NEW_FILE, false, true, 0, nullptr},
        {"exclusive existing", CMemMapFile::FLAG_WRITE_EXCLUSIVE_NEW_FILE, true, false, 5, "File '%s' already exists."},
        {"exclusive wins over replace", CMemMapFile::FLAG_WRITE_NEW_FILE | CMemMapFile::FLAG_CREATE_EXCLUSIVE, true,
         false, 5, "File '%s' already exists."},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.szName);
        LogCapture capture;
        const fs::path path = dir / c.szName;
        // The existing file always holds five bytes, so an expected size of 5 means it was left
        // alone and 0 means it was emptied.
        if (c.bExisting)
            dir.WriteFile(c.szName, "12345");

        CMemMapFile file(FileName(path), c.uiFlags);
        EXPECT_EQ(file.IsOpen(), c.bOpens);
        // A refused open reports size 0, whatever is on disk.
        EXPECT_EQ(file.GetFileSize(), c.bOpens ? c.uiSize : 0u);
        // Writable exactly when opened with flags that carry the FLAG_WRITE bit.
        EXPECT_EQ(file.IsWritable(), c.bOpens && (c.uiFlags & CMemMapFile::FLAG_WRITE));
        // What is on disk afterwards: an existing file only changes when opened to be emptied.
        if (c.bExisting || c.bOpens)
        {
            EXPECT_EQ(fs::file_size(path), c.uiSize);
        }
        else
        {
            // A refused open of a missing file leaves no new file behind.
            EXPECT_FALSE(fs::exists(path));
        }
        if (c.szLine)
        {
            std::string strLine = c.szLine;
            // The full path replaces "%s", so the line is matched exactly.
            strLine.replace(strLine.find("%s"), 2, path.string());
            const CapturedLogLine* pLine = capture.Find(strLine);
            ASSERT_NE(pLine, nullptr) << capture.Dump();
            EXPECT_EQ(pLine->strChannel, "KR Common");
            EXPECT_EQ(pLine->nLevel, 1);
            // Each refusal is followed by a line naming the failed Open call.
            EXPECT_TRUE(capture.Has("Call Open(rStrFilename, uiFlags) failed"));
        }
        else
        {
            // A successful open logs nothing at all.
            EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
        }
    }
}

TEST(CMemMapFile, FilesThatCannotBeCreatedAreReportedMissing)
{
    TempDir dir;
    const fs::path file = dir.WriteFile("file", "x");
    for (std::uint32_t uiFlags : {std::uint32_t(CMemMapFile::FLAG_WRITE_NEW_FILE),
                                  std::uint32_t(CMemMapFile::FLAG_WRITE_EXCLUSIVE_NEW_FILE)})
    {
        LogCapture capture;
        // A path below a regular file can never be created, so both creating modes fail and are
        // reported through the check for an existing file.
        const fs::path path = file / "below";
        CMemMapFile mapped;
        EXPECT_FALSE(mapped.Open(FileName(path), uiFlags));
        EXPECT_FALSE(mapped.IsOpen());
        EXPECT_TRUE(capture.Has("fs_exists(m_pFileData->pathFilename) is false"));
        EXPECT_TRUE(capture.Has("File '" + path.string() + "' doesn't exist for reading."));
    }

    // A folder in the way of a replacing open cannot be removed.
    LogCapture capture;
    dir.WriteFile("folder/inner", "x");
    CMemMapFile mapped;
    // The replacing mode first removes whatever is at the path; removing a non-empty folder fails,
    // so the open is refused and the folder's contents stay.
    EXPECT_FALSE(mapped.Open(FileName(dir / "folder"), CMemMapFile::FLAG_WRITE_NEW_FILE));
    EXPECT_TRUE(capture.Has("Call fs_remove(m_pFileData->pathFilename) failed"));
    EXPECT_TRUE(fs::exists(dir / "folder/inner"));
}

TEST(CMemMapFile, WindowsAtAnyOffset)
{
    TempDir dir;
    // Three full 4096-byte pages plus 100 bytes, filled with a repeating byte pattern so each
    // window can be compared with the matching slice of the string.
    std::string strContent(3 * 4096 + 100, '\0');
    for (std::size_t i = 0; i < strContent.size(); ++i)
        strContent[i] = static_cast<char>(i % 251);
    CMemMapFile file(FileName(dir.WriteFile("f", strContent)));
    ASSERT_TRUE(file.IsOpen());

    // Offsets on, just past and just before page boundaries, so a window need not start at the
    // beginning of a page.
    for (std::uint64_t uiOffset : {0u, 1u, 4095u, 4096u, 8193u})
    {
        const char* p = static_cast<const char*>(file.CreateMap(uiOffset, 200));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(file.IsMapped());
        EXPECT_EQ(std::string(p, 200), strContent.substr(uiOffset, 200));
        // File offsets and map offsets both resolve relative to the window's start, here uiOffset.
        EXPECT_EQ(file.GetDataAtFileOffset(uiOffset + 10), p + 10);
        EXPECT_EQ(file.GetRawData(), p);
        EXPECT_EQ(file.GetDataAtMapOffset(5), p + 5);
        // The end of a range must lie strictly inside the window.
        EXPECT_TRUE(file.IsRangeInCurMap(uiOffset, 199));
        EXPECT_FALSE(file.IsRangeInCurMap(uiOffset, 200));
        // The first byte past the window lies outside it, and so does the byte just before its
        // start.
        EXPECT_FALSE(file.IsRangeInCurMap(uiOffset + 200, 0));
        if (uiOffset > 0)
        {
            EXPECT_FALSE(file.IsRangeInCurMap(uiOffset - 1, 0));
        }
    }
    // The last byte of the file can be mapped.
    EXPECT_NE(file.CreateMap(strContent.size() - 1, 1), nullptr);
    EXPECT_TRUE(file.DestroyMap());
    EXPECT_FALSE(file.IsMapped());
    // With no window mapped, no range is in the map.
    EXPECT_FALSE(file.IsRangeInCurMap(0, 0));
}

TEST(CMemMapFile, MapFailures)
{
    TempDir dir;
    LogCapture capture;
    const fs::path path = dir.WriteFile("f", "0123456789");
    CMemMapFile file(FileName(path));

    // A zero-length window is refused by the size check.
    EXPECT_EQ(file.CreateMap(0, 0), nullptr);
    EXPECT_TRUE(capture.Has("mapSize > 0 is false"));

    // 5 + 6 = 11 runs past the 10-byte end; this is logged at level 0 together with the path.
    EXPECT_EQ(file.CreateMap(5, 6), nullptr);
    const std::string strBeyond = "Offset 5 + map size 6 goes beyond end of file of size 10 in " + path.string();
    ASSERT_TRUE(capture.Has(strBeyond)) << capture.Dump();
    EXPECT_EQ(capture.Find(strBeyond)->nLevel, 0);
    EXPECT_EQ(capture.Find(strBeyond)->strChannel, "KR Common");
    // Growing needs a writable file.
    EXPECT_EQ(file.CreateMap(5, 6, true), nullptr);
    // The refused grow leaves the size at 10.
    EXPECT_EQ(file.GetFileSize(), 10u);

    // No window is mapped after these failures, so even offset 0 has no address.
    EXPECT_EQ(file.GetDataAtFileOffset(0), nullptr);
    EXPECT_TRUE(capture.Has("IsRangeInCurMap(uiFileOffset, 0) is false"));

    // The file went away under us.
    fs::remove(path);
    // The object still holds the name; mapping tries to open the file again, and that open fails.
    EXPECT_EQ(file.CreateMap(0, 5), nullptr);
    EXPECT_TRUE(capture.Has("m_pFileData->fileMapped.is_open() is false"));
    EXPECT_TRUE(capture.Has("Failed to open '" + path.string() + "'.  modeAccess=1"));

    CMemMapFile closed;
    // A default-constructed object has no file data to map.
    EXPECT_EQ(closed.CreateMap(0, 5), nullptr);
    EXPECT_TRUE(capture.Has("m_pFileData is NULL"));
}

TEST(CMemMapFile, WritableFilesGrowAndResize)
{
    TempDir dir;
    const fs::path path = dir / "grow";
    CMemMapFile file(FileName(path), CMemMapFile::FLAG_WRITE_NEW_FILE);
    ASSERT_TRUE(file.IsOpen());

    // Mapping 200 bytes at 4000 with growing allowed extends the new, empty file to 4000 + 200 =
    // 4200 bytes.
    char* p = static_cast<char*>(file.CreateMap(4000, 200, true));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(file.GetFileSize(), 4200u);
    std::memcpy(p, "written", 7);
    // Bytes written through the window are in the file once the window is destroyed.
    EXPECT_TRUE(file.DestroyMap());
    EXPECT_EQ(fs::file_size(path), 4200u);
    EXPECT_EQ(TempDir::ReadFile(path).substr(4000, 7), "written");

    // Extend adds to the current size: 4200 + 800 = 5000.
    EXPECT_TRUE(file.Extend(800));
    EXPECT_EQ(fs::file_size(path), 5000u);
    // Shrinking to 4007 keeps exactly the seven bytes written at 4000.
    EXPECT_TRUE(file.ResizeFile(4007));
    EXPECT_EQ(file.GetFileSize(), 4007u);
    EXPECT_EQ(TempDir::ReadFile(path).substr(4000), "written");
}

TEST(CMemMapFile, ResizeFailures)
{
    TempDir dir;
    LogCapture capture;
    const fs::path path = dir.WriteFile("f", "0123456789");
    CMemMapFile file(FileName(path), CMemMapFile::FLAG_WRITE);

    ASSERT_NE(file.CreateMap(0, 5), nullptr);
    // Extend is refused while a window is mapped, and it logs both the failed check and the
    // ResizeFile call it makes.
    EXPECT_FALSE(file.Extend(10));
    EXPECT_TRUE(capture.Has("!IsMapped() is false"));
    EXPECT_TRUE(capture.Has("Call ResizeFile(m_uiFileSize + uiAmount) failed"));
    // The window must go before the next resize can reach the file.
    file.DestroyMap();

    // A resize that the system refuses is logged at level 0 and leaves the recorded size at 10.
    EXPECT_FALSE(file.ResizeFile(UINT64_MAX));
    const std::string strResize = "Can't resize file " + path.string() + " to 18446744073709551615, error=27";
    ASSERT_TRUE(capture.Has(strResize)) << capture.Dump();
    EXPECT_EQ(capture.Find(strResize)->nLevel, 0);
    EXPECT_EQ(file.GetFileSize(), 10u);

    fs::remove(path);
    // As with mapping, the resize opens the removed file by name again and logs each step that
    // fails.
    EXPECT_FALSE(file.ResizeFile(20));
    EXPECT_TRUE(capture.Has("File open failed.  dwDesiredAccess=c0000000 dwCreationDisposition=3"));
    EXPECT_TRUE(capture.Has("Can't open file " + path.string() + " for mem-mapping: Error=2"));

    CMemMapFile closed;
    // An object that was never opened cannot be resized.
    EXPECT_FALSE(closed.ResizeFile(0));
    EXPECT_TRUE(capture.Has("IsOpen() is false"));
}

TEST(CMemMapFile, OnlyARegularFileOpensAndALinkIsNeverFollowed)
{
    TempDir dir;
    const fs::path target = dir.WriteFile("target", "outside");
    // One link points at a real file and the other at a path that does not exist.
    fs::create_symlink(target, dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    struct Case
    {
        const char* szName;
        std::uint32_t uiFlags;
        const char* szLine; // "%s" stands for the file name
    };
    // Each row is a path that is not a regular file and the flags it is opened with; every open
    // fails and logs the given line at level 1.
    const Case aCases[] = {
        {"link", 0, "File '%s' is a symbolic link; it is not followed."},
        {"link", CMemMapFile::FLAG_WRITE, "File '%s' is a symbolic link; it is not followed."},
        {"link", CMemMapFile::FLAG_WRITE_EXCLUSIVE_NEW_FILE, "File '%s' already exists."},
        {"dangling", CMemMapFile::FLAG_WRITE, "File '%s' is a symbolic link; it is not followed."},
        {"dangling", CMemMapFile::FLAG_WRITE_EXCLUSIVE_NEW_FILE, "File '%s' already exists."},
        // Neither waits for a writer or reader at the other end.
        {"fifo", 0, "File '%s' is not a regular file."},
        {"fifo", CMemMapFile::FLAG_WRITE, "File '%s' is not a regular file."},
        {"folder", 0, "File '%s' is not a regular file."},
        {"folder", CMemMapFile::FLAG_WRITE, "File '%s' is not a regular file."},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(std::string(c.szName) + " " + std::to_string(c.uiFlags));
        LogCapture capture;
        const fs::path path = dir / c.szName;
        CMemMapFile file(FileName(path), c.uiFlags);
        EXPECT_FALSE(file.IsOpen());
        std::string strLine = c.szLine;
        strLine.replace(strLine.find("%s"), 2, path.string());
        ASSERT_NE(capture.Find(strLine), nullptr) << capture.Dump();
        EXPECT_EQ(capture.Find(strLine)->nLevel, 1);
    }
    // Neither the link's target nor the dangling link's missing target is touched by any of the
    // refused opens.
    EXPECT_EQ(TempDir::ReadFile(target), "outside");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    // Replacing takes the link away and writes a file of its own in its place.
    for (const char* szLink : {"link", "dangling"})
    {
        // FLAG_WRITE_NEW_FILE removes the link itself, so the new file is written at the link's
        // path and not at its target.
        CMemMapFile file(FileName(dir / szLink), CMemMapFile::FLAG_WRITE_NEW_FILE);
        ASSERT_TRUE(file.IsOpen());
        // The grow flag extends the empty replacement file to 3 bytes.
        std::memcpy(file.CreateMap(0, 3, true), "new", 3);
        EXPECT_TRUE(file.Close());
        EXPECT_FALSE(fs::is_symlink(dir / szLink));
        EXPECT_EQ(TempDir::ReadFile(dir / szLink), "new");
    }
    EXPECT_EQ(TempDir::ReadFile(target), "outside");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(CMemMapFile, WrittenBytesReachReadersWhenTheWindowIsWrittenBack)
{
    TempDir dir;
    const fs::path path = dir.WriteFile("f", "0123456789");
    CMemMapFile writer(FileName(path), CMemMapFile::FLAG_WRITE);
    CMemMapFile reader(FileName(path));
    // The writer's window at offset 2 takes the three bytes, but the reader, which maps the whole
    // file, still sees the old bytes.
    std::memcpy(writer.CreateMap(2, 3), "abc", 3);
    EXPECT_EQ(std::string(static_cast<const char*>(reader.CreateMap(0, 10)), 10), "0123456789");
    // Moving the window writes it back.
    ASSERT_NE(writer.CreateMap(8, 2), nullptr);
    // Once the writer's window has moved to offset 8, a fresh reader window sees "abc" at offset
    // 2.
    EXPECT_EQ(std::string(static_cast<const char*>(reader.CreateMap(0, 10)), 10), "01abc56789");
}
