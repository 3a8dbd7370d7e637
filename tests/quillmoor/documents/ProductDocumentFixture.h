#pragma once
// A product in its own folder, and ways to read product documents into it, for the tests of
// the product document reader and writers.

#include "quillmoor/documents/CProductXMLParser.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

inline CKRString PathText(const std::filesystem::path& path)
{
    return fs_path_text(path);
}

// A 64-character hash made of one repeated character.
inline std::string Hash64(char ch)
{
    return std::string(64, ch);
}

// Feeds the document in pieces of nPiece bytes, as the warehouse client does, and ends it.
inline bool ParseInPieces(CProductXMLParser& rParser, const std::string& strDocument, std::size_t nPiece)
{
    if (!rParser.StartParsing("CWC-Product-XML"))
        return false;
    for (std::size_t nOffset = 0; nOffset < strDocument.size(); nOffset += nPiece)
    {
        const std::size_t nLength = std::min(nPiece, strDocument.size() - nOffset);
        void* pvBuffer = rParser.GetParseBuffer(static_cast<int>(nLength));
        if (!pvBuffer)
            return false;
        std::memcpy(pvBuffer, strDocument.data() + nOffset, nLength);
        if (!rParser.ParseLastBuffer(static_cast<int>(nLength), false))
            return false;
    }
    return rParser.FinishParsing();
}

// Gives the playable's parameters, a name and a description CR, CR LF, LF and TAB, inside and
// at the end, and returns the playable's hash with them.
inline CKRString AddLineEndTexts(CPlayable& rPlayable, const char* szLocale)
{
    const CKRString strText("a\rb\r\nc\n\td\r");
    EXPECT_TRUE(rPlayable.SetParameters("-x\r" + strText));
    EXPECT_TRUE(rPlayable.AddLocalizedName(szLocale, "Name " + strText));
    EXPECT_TRUE(rPlayable.AddLocalizedDescription(szLocale, "Description " + strText));
    CKRString strHash;
    EXPECT_TRUE(rPlayable.ComputeHash(strHash));
    return strHash;
}

// The playable read back carries the written one's texts byte for byte, so its hash matches.
inline void ExpectSameTextsAndHash(const CPlayable& rWritten, const CKRString& strHash, const CPlayable& rRead)
{
    EXPECT_EQ(rWritten.GetParameters(), rRead.GetParameters());
    EXPECT_EQ(rWritten.GetLocalizedNames(), rRead.GetLocalizedNames());
    EXPECT_EQ(rWritten.GetLocalizedDescriptions(), rRead.GetLocalizedDescriptions());
    CKRString strReadHash;
    EXPECT_TRUE(rRead.ComputeHash(strReadHash));
    EXPECT_EQ(strHash, strReadHash);
}

// Restores the process-wide settings the reader and the save filing depend on.
class SavesSettings
{
public:
    SavesSettings() = default;
    ~SavesSettings()
    {
        CProduct::ms_eSavesLocation = m_eSavesLocation;
        CProductXMLParser::ms_bSkipSavesOutsideProduct = m_bSkipSaves;
    }
    SavesSettings(const SavesSettings&) = delete;
    SavesSettings& operator=(const SavesSettings&) = delete;

private:
    int m_eSavesLocation = CProduct::ms_eSavesLocation;
    bool m_bSkipSaves = CProductXMLParser::ms_bSkipSavesOutsideProduct;
};

struct ProductFolder
{
    ProductFolder()
    {
        std::filesystem::create_directories(pathProductDir);
        spProduct = NewProduct();
    }

    std::shared_ptr<CProduct> NewProduct() const
    {
        std::shared_ptr<CProduct> spNew = CProduct::Create();
        spNew->SetProductDirectory(PathText(pathProductDir));
        return spNew;
    }

    // Reads the document as one piece into the product.
    bool Parse(const std::string& strDocument,
               CProductXMLParser::DocumentSource eSource = CProductXMLParser::DOCUMENT_LOCAL)
    {
        CProductXMLParser objParser(spProduct, eSource);
        return ParseInPieces(objParser, strDocument, strDocument.size() + 1);
    }

    TempDir dir;
    std::filesystem::path pathProductDir = dir / "products/Alpha";
    std::shared_ptr<CProduct> spProduct;
};
