/*
 * Checks a product folder on disk against its own XML lists and, after an install, against the
 * layers a test made. ParseWhole feeds a whole file to expat and hands each start element, with
 * its attributes as a name-to-value map, to a callback. ReadLayerHashes and ReadListedFiles build
 * on ParseWhole to collect a product's layer hashes and a chunks list's files. NothingHalfWritten
 * first parses every chunks.xml below the folder, then compares each file listed by each layer
 * that product.xml names with its size and SHA-256. InstalledExactly adds that the folder holds
 * exactly the made layers' files and no stray layer or archive folder.
 */
#include "support/InstalledContentCheck.h"

#include "support/TempDir.h"

#include <expat.h>

#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace {

using Attributes = std::map<std::string, std::string>;
using ElementHandler = std::function<void(const std::string&, const Attributes&)>;

// Parses the whole document, calling the handler for each element that starts.
bool ParseWhole(const fs::path& pathFile, const ElementHandler& handler, std::string& rStrError)
{
    std::error_code ec;
    // A path that is not a regular file, or whose status cannot be read, gives the error without
    // any parse.
    if (!fs::is_regular_file(pathFile, ec))
    {
        rStrError = pathFile.string() + ": missing";
        return false;
    }
    const std::string strDoc = TempDir::ReadFile(pathFile);
    XML_Parser parser = XML_ParserCreate(nullptr);
    // expat takes only a plain function pointer, so the handler's address goes in as user data and
    // the captureless lambda below casts it back.
    XML_SetUserData(parser, const_cast<ElementHandler*>(&handler));
    XML_SetStartElementHandler(parser,
                               [](void* pvData, const XML_Char* szName, const XML_Char** aszAttributes)
                               {
                                   Attributes attributes;
                                   // expat gives the attributes as name, value pairs ending in a
                                   // null name, so the loop steps by two.
                                   for (int i = 0; aszAttributes[i]; i += 2)
                                       attributes[aszAttributes[i]] = aszAttributes[i + 1];
                                   (*static_cast<ElementHandler*>(pvData))(szName, attributes);
                               });
    // The whole text goes in one call marked final, so a cut-off document fails here. Handlers may
    // already have run for earlier elements, so a caller's vector can hold part of the results
    // when false comes back.
    const bool bParsed = XML_Parse(parser, strDoc.data(), static_cast<int>(strDoc.size()), XML_TRUE) == XML_STATUS_OK;
    // The byte count goes into the message so that an empty or cut-off file shows in a failure.
    if (!bParsed)
        rStrError = pathFile.string() + ": " + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(parser)) + " (" + std::to_string(strDoc.size()) +
                    " bytes)";
    // The error code and line were read above, before the parser is freed; both paths free it.
    XML_ParserFree(parser);
    return bParsed;
}

// Problems of one file the layer lists: missing, or other bytes than listed.
void CheckListedFile(const fs::path& pathLayerDir, const InstalledContentCheck::ListedFile& rFile,
                     std::vector<std::string>& rVecProblems)
{
    // The listed path is relative to the layer folder.
    const fs::path pathFile = pathLayerDir / rFile.strPath;
    std::error_code ec;
    if (!fs::is_regular_file(pathFile, ec))
    {
        rVecProblems.push_back(pathFile.string() + ": listed but missing");
        return;
    }
    const std::string strContent = TempDir::ReadFile(pathFile);
    // || stops at a size mismatch, so the file is only hashed when its size matches. The message
    // is the same either way, so a same-size file with other bytes reads e.g. "5 bytes, not the
    // listed 5 with the listed hash".
    if (strContent.size() != rFile.uSize || ContentMaker::Sha256Hex(strContent) != rFile.strHash)
        rVecProblems.push_back(pathFile.string() + ": " + std::to_string(strContent.size()) +
                               " bytes, not the listed " + std::to_string(rFile.uSize) + " with the listed hash");
}

} // namespace

fs::path InstalledContentCheck::LayerDir(const fs::path& pathProductDir, const std::string& strHash)
{
    // The folder is named by the hash's first 32 characters; substr clamps the count, so a shorter
    // hash gives the whole hash.
    return pathProductDir / strHash.substr(0, 32);
}

bool InstalledContentCheck::ReadLayerHashes(const fs::path& pathProductFile, std::vector<std::string>& rVecHashes,
                                            std::string& rStrError)
{
    // Cleared first so the vector holds only this document's hashes.
    rVecHashes.clear();
    return ParseWhole(
        pathProductFile,
        [&](const std::string& strName, const Attributes& attributes)
        {
            const auto it = attributes.find("hash");
            // Only layer elements that carry a hash attribute count, at any depth; other elements
            // are skipped.
            if (strName == "layer" && it != attributes.end())
                rVecHashes.push_back(it->second);
        },
        rStrError);
}

bool InstalledContentCheck::ReadListedFiles(const fs::path& pathChunksFile, std::vector<ListedFile>& rVecFiles,
                                            std::string& rStrError)
{
    rVecFiles.clear();
    return ParseWhole(
        pathChunksFile,
        [&](const std::string& strName, const Attributes& attributes)
        {
            // Only file elements are listed; all others are skipped.
            if (strName != "file")
                return;
            ListedFile file;
            // A missing attribute gives an empty path or hash, or a size of 0.
            file.strPath = attributes.count("path") ? attributes.at("path") : "";
            file.strHash = attributes.count("hash") ? attributes.at("hash") : "";
            file.uSize = attributes.count("size") ? std::stoull(attributes.at("size")) : 0;
            rVecFiles.push_back(file);
        },
        rStrError);
}

std::vector<std::string> InstalledContentCheck::NothingHalfWritten(const fs::path& pathProductDir,
                                                                   const std::set<std::string>& setMayDiffer)
{
    std::vector<std::string> vecProblems;
    std::string strError;
    std::vector<ListedFile> vecFiles;
    std::error_code ec;
    // Each chunks.xml found at any depth is parsed only to see that it reads whole; vecFiles is
    // reused and its contents dropped. The walk stops at its first error, which stays in ec.
    for (auto it = fs::recursive_directory_iterator(pathProductDir, ec); !ec && it != fs::end(it); it.increment(ec))
        if (it->path().filename() == "chunks.xml" && !ReadListedFiles(it->path(), vecFiles, strError))
            vecProblems.push_back(strError);
    // A walk that stopped part way would leave lists unread; a folder not there has none.
    std::error_code ecExists;
    if (ec && fs::exists(pathProductDir, ecExists))
        vecProblems.push_back(pathProductDir.string() + ": " + ec.message());
    const fs::path pathProductFile = pathProductDir / "product.xml";
    // With no product.xml, no layer is named and no file content is checked; only the parse
    // results stand.
    if (!fs::exists(pathProductFile))
        return vecProblems;
    std::vector<std::string> vecHashes;
    if (!ReadLayerHashes(pathProductFile, vecHashes, strError))
    {
        vecProblems.push_back(strError);
        // A product.xml that does not parse names no usable layer, so no file is checked.
        return vecProblems;
    }
    for (const std::string& strHash : vecHashes)
    {
        const fs::path pathLayerDir = LayerDir(pathProductDir, strHash);
        if (!ReadListedFiles(pathLayerDir / "chunks.xml", vecFiles, strError))
        {
            // A named layer whose chunks.xml is missing or broken gets one problem naming the
            // layer, and none of its files are checked.
            vecProblems.push_back("layer " + strHash + " named by product.xml: " + strError);
            continue;
        }
        for (const ListedFile& rFile : vecFiles)
            if (!setMayDiffer.count(rFile.strPath))
                CheckListedFile(pathLayerDir, rFile, vecProblems);
    }
    return vecProblems;
}

std::vector<std::string> InstalledContentCheck::InstalledExactly(const fs::path& pathProductDir,
                                                                 const std::vector<MadeLayer>& vecLayers)
{
    // Starts from NothingHalfWritten with no files exempted. product.xml is read again here
    // because NothingHalfWritten says nothing when it is missing; this read reports it as missing.
    std::vector<std::string> vecProblems = NothingHalfWritten(pathProductDir);
    std::vector<std::string> vecNamed;
    std::string strError;
    if (!ReadLayerHashes(pathProductDir / "product.xml", vecNamed, strError))
        vecProblems.push_back(strError);
    std::set<std::string> setFolders;
    std::set<std::string> setHashes;
    for (const MadeLayer& rLayer : vecLayers)
    {
        setHashes.insert(rLayer.strHash);
        const fs::path pathLayerDir = LayerDir(pathProductDir, rLayer.strHash);
        // Holds the made layers' folder names, for the leftover check at the end.
        setFolders.insert(pathLayerDir.filename().string());
        // chunks.xml is the only file a layer folder may hold besides the made files.
        std::set<std::string> setExpected {"chunks.xml"};
        for (const MadeChunk& rChunk : rLayer.vecChunks)
            for (const MadeFile& rFile : rChunk.vecFiles)
            {
                setExpected.insert(rFile.strPath);
                // The expected size is the made content's length and the hash is the made file's
                // own, not what chunks.xml lists.
                CheckListedFile(pathLayerDir, {rFile.strPath, rFile.strHash, rFile.strContent.size()}, vecProblems);
            }
        std::error_code ec;
        // Paths are compared in generic form relative to the layer folder, so nested made files
        // match. Directories are never reported. A missing layer folder sets ec and is reported
        // below.
        for (auto it = fs::recursive_directory_iterator(pathLayerDir, ec); !ec && it != fs::end(it); it.increment(ec))
            if (!it->is_directory() && !setExpected.count(fs::relative(it->path(), pathLayerDir).generic_string()))
                vecProblems.push_back(it->path().string() + ": not a file of the layer");
        if (ec)
            vecProblems.push_back(pathLayerDir.string() + ": " + ec.message());
    }
    // Compared as sets, so order and repeats in product.xml do not matter: naming A, A, B passes
    // when A and B were made.
    if (std::set<std::string>(vecNamed.begin(), vecNamed.end()) != setHashes)
        vecProblems.push_back("product.xml does not name exactly the published layers");
    for (const auto& entry : fs::directory_iterator(pathProductDir))
    {
        const std::string strName = entry.path().filename().string();
        // Only folders whose names end in "-archives" or are 32 characters long are looked at. Any
        // such folder that is not a made layer's folder is a leftover; other entries are left
        // alone.
        if (entry.is_directory() && (strName.ends_with("-archives") || strName.size() == 32) &&
            !setFolders.count(strName))
            vecProblems.push_back(entry.path().string() + ": left over");
    }
    return vecProblems;
}
