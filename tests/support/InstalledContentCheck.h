#pragma once
// What a crash test asks of a product folder on disk, read with a plain XML parse: the
// documents read whole, each layer that product.xml names holds what its chunks.xml lists, and
// after an install the folder holds exactly the published layers. Each check gives the problems
// it found, one line each; none means the folder passed.

#include "support/peers/ContentMaker.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

class InstalledContentCheck
{
public:
    // product.xml (when there) and every chunks.xml below the folder parse whole; every file
    // that the chunks.xml of a layer named by product.xml lists has the listed size and SHA-256,
    // except the files (layer-relative paths) of setMayDiffer.
    static std::vector<std::string> NothingHalfWritten(const std::filesystem::path& pathProductDir,
                                                       const std::set<std::string>& setMayDiffer = {});
    // product.xml names exactly these layers; each layer's folder holds chunks.xml and exactly
    // the layer's files with their bytes; no other layer folder and no "-archives" folder is left.
    static std::vector<std::string> InstalledExactly(const std::filesystem::path& pathProductDir,
                                                     const std::vector<MadeLayer>& vecLayers);

    struct ListedFile
    {
        std::string strPath;
        std::string strHash;
        unsigned long long uSize = 0;
    };
    // The layer hashes product.xml names, or the files a chunks.xml lists; false (with the
    // reason) when the document does not parse whole.
    static bool ReadLayerHashes(const std::filesystem::path& pathProductFile, std::vector<std::string>& rVecHashes,
                                std::string& rStrError);
    static bool ReadListedFiles(const std::filesystem::path& pathChunksFile, std::vector<ListedFile>& rVecFiles,
                                std::string& rStrError);
    // The folder a layer of that hash is installed in.
    static std::filesystem::path LayerDir(const std::filesystem::path& pathProductDir, const std::string& strHash);
};
