#pragma once
// Hashes the files of a layer diff ahead of its comparison, several at once: a repair hashes every
// installed file, and one thread leaves the other cores idle while SHA-256 runs at about a core's
// worth of page-cache reading. The comparison takes the hashes from here in its own order and logs
// as before; a file that could not be hashed here is hashed again there, which logs why. Nothing
// here logs. Used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CLayerFileHasher
{
public:
    // At most this many threads hash at once, the calling one included, and never more than the
    // machine has cores.
    static constexpr unsigned MAX_THREADS = 8;
    // GetSizeAtOpen of a file that was not opened as a regular file.
    static constexpr std::uint64_t NOT_OPENED = static_cast<std::uint64_t>(-1);

    // Paths are taken relative to strFolder; without one, as they are given.
    explicit CLayerFileHasher(std::string strFolder = std::string()) : m_strFolder(std::move(strFolder)) {}

    // Queues a file of about that size; its index for GetHash. With bOnlyOfThatSize, the file is
    // hashed only when it has exactly that size once opened (a file of another size cannot match).
    std::size_t AddFile(std::string_view strPath, std::uint64_t uSize, bool bOnlyOfThatSize = false);
    // Makes room for this many files in all, so that queueing a known count of them moves none.
    void ReserveFiles(std::size_t nCount) { m_vecFiles.reserve(nCount); }
    // Hashes every queued file, the largest first, on up to nThreads threads (the calling one
    // among them; fewer when there are fewer files or cores, or a thread cannot be started).
    void HashAll(unsigned nThreads = MAX_THREADS);
    // The file's SHA-256 as 64 lowercase hexadecimal characters; empty when it was not hashed
    // (not yet, not of the size asked for, or it could not be opened as a regular file or read; a
    // FIFO is never waited on, a symbolic link never followed). A zero ends the characters viewed.
    std::string_view GetHash(std::size_t nFile) const { return m_vecFiles[nFile].szHash; }
    // The file's size when it was opened as a regular file; NOT_OPENED when it was not.
    std::uint64_t GetSizeAtOpen(std::size_t nFile) const { return m_vecFiles[nFile].uSizeAtOpen; }

private:
    // Every path lies in one text, so that queueing many small files makes one allocation, not
    // one each.
    struct File
    {
        std::size_t nPathStart = 0;
        std::size_t nPathLength = 0;
        std::uint64_t uSize = 0;
        bool bOnlyOfThatSize = false;
        std::uint64_t uSizeAtOpen = NOT_OPENED;
        // In the record, not on the heap: the hashing threads then allocate nothing per file.
        char szHash[2 * 32 + 1] = {};
    };

    // The path of the file as it is opened: its folder's, then its own.
    void FullPath(const File& rFile, std::string& rStrPath) const;

    std::string m_strFolder;
    std::string m_strPaths;
    std::vector<File> m_vecFiles;
};
