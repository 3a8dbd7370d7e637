#pragma once
// Reads a product document (a product folder's product.xml, or the content warehouse's answer
// to a product reference) into a product: its name, and its releases with their layers,
// locales and playables. Each release joins the product when its end tag is read; the first
// refusal stops the parse and what was added before it stays.

#include "krcommon/CTobbleParser.h"

#include <cstdint>
#include <memory>

class CProduct;

class CProductXMLParser : public CTobbleParser
{
public:
    // A document from the network never chooses a layer's folder, must name real hashes and
    // is bounded in size; a local description file is trusted with folders.
    enum DocumentSource
    {
        DOCUMENT_LOCAL = 0,
        DOCUMENT_FROM_NETWORK = 1,
    };

    // The largest product document taken from the network, in bytes.
    static constexpr std::uint64_t MAX_NETWORK_DOCUMENT_SIZE = 64ull * 1024 * 1024;

    // True in the librarian, the default: save playables are left out of a product whose saves
    // are not kept in its folder. The plug-in sets it to false at start-up, before it reads
    // any product, and then reads every playable.
    static bool ms_bSkipSavesOutsideProduct;

    explicit CProductXMLParser(const std::shared_ptr<CProduct>& spProduct,
                               DocumentSource eSource = DOCUMENT_LOCAL);
    ~CProductXMLParser() override;

    // Reads the file into the product; true when the whole document was read and accepted.
    static bool ParseProductFile(const CKRString& rStrFilename, const std::shared_ptr<CProduct>& spProduct);

protected:
    void LogDocumentTooLarge(std::uint64_t uMaxBytes) const override;
};
