/*
 * Builds test content as a warehouse would describe it: files are grouped into chunks and chunks
 * into layers, and FinishChunk then FinishLayer fill in hashes, sizes and the chunk archive from
 * the bottom up. The Generate, LayerFromFolder and ExtensionLayer makers return finished layers
 * from seeds, a folder or one library file. ProductDocument, LayersDocument and WriteArchives read
 * only finished layers, turning them into XML text or archive files named by chunk hash.
 */
#include "support/peers/ContentMaker.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

// Lowercase hex of the SHA-256 digest, high nibble first, so 32 digest bytes give 64 characters
// and a byte 0x3c gives "3c"; throws when OpenSSL reports failure.
std::string ContentMaker::Sha256Hex(const std::string& strData)
{
    unsigned char aDigest[EVP_MAX_MD_SIZE];
    unsigned int nDigest = 0;
    if (EVP_Digest(strData.data(), strData.size(), aDigest, &nDigest, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("content maker: SHA-256 failed");
    static const char s_szHex[] = "0123456789abcdef";
    std::string strHex;
    for (unsigned int i = 0; i < nDigest; ++i)
    {
        strHex += s_szHex[aDigest[i] >> 4];
        strHex += s_szHex[aDigest[i] & 15];
    }
    return strHex;
}

std::string ContentMaker::MakeArchive(const std::vector<MadeFile>& vecFiles)
{
    std::string strRaw;
    for (const MadeFile& rFile : vecFiles)
    {
        // Lengths are written little-endian, byte by byte: a 3-byte path gives 03 00, and 10 bytes
        // of content give 0a then seven zero bytes.
        const auto nPathSize = static_cast<std::uint16_t>(rFile.strPath.size());
        const std::uint64_t uSize = rFile.strContent.size();
        for (int nByte = 0; nByte < 2; ++nByte)
            strRaw += static_cast<char>(nPathSize >> (8 * nByte));
        for (int nByte = 0; nByte < 8; ++nByte)
            strRaw += static_cast<char>(uSize >> (8 * nByte));
        strRaw += rFile.strPath;
        strRaw += rFile.strContent;
    }
    // compressBound gives the largest size deflated data can reach; compress2 lowers uSize to the
    // bytes it wrote, which the resize keeps.
    uLongf uSize = compressBound(strRaw.size());
    std::string strOut(uSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(strOut.data()), &uSize, reinterpret_cast<const Bytef*>(strRaw.data()),
                  strRaw.size(), Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("content maker: zlib compress2 failed");
    strOut.resize(uSize);
    return strOut;
}

void ContentMaker::FinishChunk(MadeChunk& rChunk)
{
    // Sorting by path makes the chunk hash, the archive and the file order in the layers document
    // independent of the order files were added in.
    std::sort(rChunk.vecFiles.begin(), rChunk.vecFiles.end(),
              [](const MadeFile& a, const MadeFile& b) { return a.strPath < b.strPath; });
    // The hash feed is every path joined in order, then every file hash in the same order; files
    // "a" of 3 bytes and "b" of 5 give the feed "ab" plus two hex hashes, and a size of 8.
    std::string strFeed;
    rChunk.uSize = 0;
    for (MadeFile& rFile : rChunk.vecFiles)
    {
        rFile.strHash = Sha256Hex(rFile.strContent);
        strFeed += rFile.strPath;
        rChunk.uSize += rFile.strContent.size();
    }
    for (const MadeFile& rFile : rChunk.vecFiles)
        strFeed += rFile.strHash;
    rChunk.strHash = Sha256Hex(strFeed);
    rChunk.strArchive = MakeArchive(rChunk.vecFiles);
}

void ContentMaker::FinishLayer(MadeLayer& rLayer)
{
    std::vector<std::string> vecHashes;
    rLayer.uSize = 0;
    for (MadeChunk& rChunk : rLayer.vecChunks)
    {
        // Only chunks with no hash yet are finished here; a chunk finished earlier keeps its hash
        // and archive.
        if (rChunk.strHash.empty())
            FinishChunk(rChunk);
        vecHashes.push_back(rChunk.strHash);
        rLayer.uSize += rChunk.uSize;
    }
    // Sorting the chunk hashes makes the layer hash independent of chunk order.
    std::sort(vecHashes.begin(), vecHashes.end());
    std::string strFeed;
    for (const std::string& strHash : vecHashes)
        strFeed += strHash;
    rLayer.strHash = Sha256Hex(strFeed);
}

MadeChunk ContentMaker::GenerateChunk(unsigned uSeed, int nFiles, std::size_t nFileBytes)
{
    // A zero seed runs the engine as 1, while the paths still carry the seed as given.
    std::minstd_rand engine(uSeed == 0 ? 1 : uSeed);
    MadeChunk chunk;
    for (int nFile = 0; nFile < nFiles; ++nFile)
    {
        MadeFile file;
        // Seed 2001, file 0 gives "data/s2001/f0.bin", so different seeds never share a path.
        file.strPath = "data/s" + std::to_string(uSeed) + "/f" + std::to_string(nFile) + ".bin";
        // Each file gets nFileBytes plus 0 to 15 more bytes, so sizes vary slightly.
        file.strContent.resize(nFileBytes + (engine() % 16));
        for (char& ch : file.strContent)
            ch = static_cast<char>(engine() % 7); // compressible, not trivial
        chunk.vecFiles.push_back(std::move(file));
    }
    FinishChunk(chunk);
    return chunk;
}

MadeLayer ContentMaker::GenerateLayer(const std::string& strName, unsigned uSeed, int nChunks, int nFilesPerChunk,
                                      std::size_t nFileBytes)
{
    MadeLayer layer;
    layer.strName = strName;
    for (int nChunk = 0; nChunk < nChunks; ++nChunk)
        layer.vecChunks.push_back(GenerateChunk(uSeed * 1000u + static_cast<unsigned>(nChunk) + 1u, nFilesPerChunk,
                                                nFileBytes));
    FinishLayer(layer);
    return layer;
}

MadeLayer ContentMaker::LayerFromFolder(const std::string& strName, const fs::path& pathFolder)
{
    MadeLayer layer;
    layer.strName = strName;
    MadeChunk chunk;
    // Files at any depth go into one chunk, with paths relative to the folder and "/" separators,
    // so sub/x.txt stays "sub/x.txt" on any platform.
    for (const auto& entry : fs::recursive_directory_iterator(pathFolder))
    {
        if (!entry.is_regular_file())
            continue;
        MadeFile file;
        file.strPath = fs::relative(entry.path(), pathFolder).generic_string();
        std::ifstream in(entry.path(), std::ios::binary);
        file.strContent.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        chunk.vecFiles.push_back(std::move(file));
    }
    FinishChunk(chunk);
    layer.vecChunks.push_back(std::move(chunk));
    FinishLayer(layer);
    return layer;
}

std::string ContentMaker::PlayableHash(const std::string& strProduct, const std::string& strVersion)
{
    return Sha256Hex(strProduct + "/" + strVersion + "/main");
}

MadeLayer ContentMaker::ExtensionLayer(const fs::path& pathExtension)
{
    MadeLayer layer;
    layer.strName = "Bin";
    MadeChunk chunk;
    MadeFile file;
    file.strPath = EXTENSION_PATH;
    std::ifstream in(pathExtension, std::ios::binary);
    file.strContent.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty read counts as a failed one, so an empty extension file throws too.
    if (file.strContent.empty())
        throw std::runtime_error("content maker: cannot read the extension " + pathExtension.string());
    chunk.vecFiles.push_back(std::move(file));
    FinishChunk(chunk);
    layer.vecChunks.push_back(std::move(chunk));
    FinishLayer(layer);
    return layer;
}

std::string ContentMaker::ProductDocument(const std::string& strProduct, const std::string& strVersion,
                                          const std::vector<MadeLayer>& vecLayers,
                                          const std::string& strExtensionPath)
{
    std::string strDoc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<product name=\"" + strProduct + "\">\n";
    strDoc += "  <release version=\"" + strVersion + "\">\n";
    // The extension path and the "en" locale appear together, and only for a non-empty path.
    if (!strExtensionPath.empty())
    {
        strDoc += "    <extension-path>" + strExtensionPath + "</extension-path>\n";
        strDoc += "    <locale name=\"en\" value=\"English\"/>\n";
    }
    // Each layer is listed twice: with hash and total size in the release, then by name in the
    // playable, which so uses every layer given.
    for (const MadeLayer& rLayer : vecLayers)
        strDoc += "    <layer name=\"" + rLayer.strName + "\" hash=\"" + rLayer.strHash + "\" size=\"" +
                  std::to_string(rLayer.uSize) + "\"/>\n";
    strDoc += "    <playable hash=\"" + PlayableHash(strProduct, strVersion) +
              "\" owner=\"tk\" type=\"standard\" name=\"main\" version=\"1.0\">\n";
    for (const MadeLayer& rLayer : vecLayers)
        strDoc += "      <layer name=\"" + rLayer.strName + "\"/>\n";
    strDoc += "    </playable>\n  </release>\n</product>\n";
    return strDoc;
}

std::string ContentMaker::LayersDocument(const std::vector<MadeLayer>& vecLayers)
{
    std::string strDoc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<layers>\n";
    for (const MadeLayer& rLayer : vecLayers)
    {
        strDoc += "  <layer hash=\"" + rLayer.strHash + "\">\n";
        for (const MadeChunk& rChunk : rLayer.vecChunks)
        {
            // size is the uncompressed total from FinishChunk; archive-size is the deflated
            // archive's length.
            strDoc += "    <chunk hash=\"" + rChunk.strHash + "\" size=\"" + std::to_string(rChunk.uSize) +
                      "\" archive-size=\"" + std::to_string(rChunk.strArchive.size()) + "\">\n";
            // Addresses are written as the caller set them; FinishChunk never touches them.
            for (const std::string& strAddress : rChunk.vecAddresses)
                strDoc += "      <address>" + strAddress + "</address>\n";
            for (const MadeFile& rFile : rChunk.vecFiles)
                strDoc += "      <file hash=\"" + rFile.strHash + "\" path=\"" + rFile.strPath + "\" size=\"" +
                          std::to_string(rFile.strContent.size()) + "\"/>\n";
            strDoc += "    </chunk>\n";
        }
        strDoc += "  </layer>\n";
    }
    strDoc += "</layers>\n";
    return strDoc;
}

void ContentMaker::WriteArchives(const fs::path& pathServedDir, const std::string& strProduct,
                                 const std::vector<MadeLayer>& vecLayers)
{
    // Archives overwrite any file of the same name, so chunks with equal hashes share one file.
    fs::create_directories(pathServedDir / strProduct);
    for (const MadeLayer& rLayer : vecLayers)
    {
        for (const MadeChunk& rChunk : rLayer.vecChunks)
        {
            std::ofstream out(pathServedDir / strProduct / rChunk.strHash, std::ios::binary | std::ios::trunc);
            out.write(rChunk.strArchive.data(), static_cast<std::streamsize>(rChunk.strArchive.size()));
        }
    }
}
