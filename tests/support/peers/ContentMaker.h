#pragma once
// Makes warehouse content for tests without the code under test: files, chunk archives
// (zlib directly), the file, chunk and layer hashes (OpenSSL directly), the product document
// and the layers document the warehouse answers with.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct MadeFile
{
    std::string strPath; // relative, "/" separators
    std::string strContent;
    std::string strHash;
};

struct MadeChunk
{
    std::vector<MadeFile> vecFiles;
    std::string strHash;
    std::uint64_t uSize = 0;
    std::string strArchive; // the compressed archive bytes
    std::vector<std::string> vecAddresses;
};

struct MadeLayer
{
    std::string strName;
    std::vector<MadeChunk> vecChunks;
    std::string strHash;
    std::uint64_t uSize = 0;
};

class ContentMaker
{
public:
    static std::string Sha256Hex(const std::string& strData);
    // Archive records: 16-bit path length, 64-bit size (little-endian), path, data; deflated.
    static std::string MakeArchive(const std::vector<MadeFile>& vecFiles);
    // Fills the file hashes, then the chunk's hash, size and archive.
    static void FinishChunk(MadeChunk& rChunk);
    static void FinishLayer(MadeLayer& rLayer);
    // A chunk of nFiles generated files of about nFileBytes each, from a seed.
    static MadeChunk GenerateChunk(unsigned uSeed, int nFiles, std::size_t nFileBytes);
    // A layer of nChunks generated chunks.
    static MadeLayer GenerateLayer(const std::string& strName, unsigned uSeed, int nChunks, int nFilesPerChunk,
                                   std::size_t nFileBytes);
    // Every regular file below the folder becomes one chunk of one layer.
    static MadeLayer LayerFromFolder(const std::string& strName, const std::filesystem::path& pathFolder);

    // The hash the warehouse names the release's playable by: any fixed 64-hex text serves.
    static std::string PlayableHash(const std::string& strProduct, const std::string& strVersion);
    // The layer "Bin" holding a game extension library (the test extension) as "game.so", so
    // that a pocket can run the content.
    static MadeLayer ExtensionLayer(const std::filesystem::path& pathExtension);
    static constexpr const char* EXTENSION_PATH = "game.so";
    // A product document with one release holding the layers, and one standard playable
    // ("main", named by PlayableHash) using them all. With an extension path the release
    // names it in "extension-path" and has the locale "en" ("English").
    static std::string ProductDocument(const std::string& strProduct, const std::string& strVersion,
                                       const std::vector<MadeLayer>& vecLayers,
                                       const std::string& strExtensionPath = std::string());
    // A layers document for the layers (addresses included).
    static std::string LayersDocument(const std::vector<MadeLayer>& vecLayers);
    // Writes each chunk's archive as DIR/<product>/<chunk hash>, as the chunk servers serve it.
    static void WriteArchives(const std::filesystem::path& pathServedDir, const std::string& strProduct,
                              const std::vector<MadeLayer>& vecLayers);
};
