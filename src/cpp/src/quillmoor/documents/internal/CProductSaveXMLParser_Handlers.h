#pragma once
// The element handlers of the save document reader. A save document has the element tree of
// product.xml, so each handler is its product.xml twin except where a save differs: a release
// binds to one of the product's existing releases, a layer given by hash lies below the
// saves folder, save playables are always taken, and the first layer of each playable is
// re-pointed at the save's own folder.

#include "quillmoor/documents/internal/CProductXMLParser_Handlers.h"

// Elements that behave exactly as in product.xml, acting on the bound release.
using CXMLEltParse_product_save_release_extensionpath = CXMLEltParse_product_release_extensionpath;
using CXMLEltParse_product_save_release_locale = CXMLEltParse_product_release_locale;
using CXMLEltParse_product_save_release_playable_name = CXMLEltParse_product_release_playable_name;
using CXMLEltParse_product_save_release_playable_description = CXMLEltParse_product_release_playable_description;
using CXMLEltParse_product_save_release_playable_clientplayable = CXMLEltParse_product_release_playable_clientplayable;
using CXMLEltParse_product_save_release_playable_parameters = CXMLEltParse_product_release_playable_parameters;

class CXMLEltParse_DocProductSave : public CXMLEltParse_DocProduct
{
public:
    static std::shared_ptr<CXMLEltParse_DocProductSave> Create(const std::shared_ptr<CProduct>& spProduct);

private:
    explicit CXMLEltParse_DocProductSave(const std::shared_ptr<CProduct>& spProduct);
    std::shared_ptr<CXMLElementParser> CreateProductParser() override;
};

// The product's name is set as in product.xml: a different name replaces the loaded one.
class CXMLEltParse_product_save : public CXMLEltParse_product
{
public:
    static std::shared_ptr<CXMLEltParse_product_save> Create(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                             const std::shared_ptr<CProduct>& spProduct);

private:
    CXMLEltParse_product_save(const std::shared_ptr<CXMLElementParser>& spParentParser,
                              const std::shared_ptr<CProduct>& spProduct);
    std::shared_ptr<CXMLElementParser> CreateReleaseParser() override;
};

class CXMLEltParse_product_save_release : public CXMLEltParse_product_release
{
public:
    static std::shared_ptr<CXMLEltParse_product_save_release> Create(
        const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CProduct>& spProduct);
    // Binds the product's release of the version, or its newest release when it has none of
    // that version. The updating flag is ignored.
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;

private:
    CXMLEltParse_product_save_release(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                      const std::shared_ptr<CProduct>& spProduct);
    std::shared_ptr<CXMLElementParser> CreateLayerParser() override;
    std::shared_ptr<CXMLElementParser> CreatePlayableParser() override;
    // A forced newest release is offered to the product, which already holds it.
    bool AddsToProduct() const override { return m_bAddAtEnd; }
    bool AcceptRefusedRelease() override;

    bool m_bAddAtEnd = true;
};

class CXMLEltParse_product_save_release_layer : public CXMLEltParse_product_release_layer
{
public:
    static std::shared_ptr<CXMLEltParse_product_save_release_layer> Create(
        const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease);

private:
    CXMLEltParse_product_save_release_layer(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                            const std::shared_ptr<CRelease>& spRelease);
    // The product's saves folder.
    CKRString GetHashFormBaseDir(const CProduct& rProduct) const override;
};

class CXMLEltParse_product_save_release_playable : public CXMLEltParse_product_release_playable
{
public:
    static std::shared_ptr<CXMLEltParse_product_save_release_playable> Create(
        const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease);

private:
    CXMLEltParse_product_save_release_playable(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                               const std::shared_ptr<CRelease>& spRelease);
    // Only the first layer element relocates its layer.
    std::shared_ptr<CXMLElementParser> CreateLayerParser() override;
    // A save document is read only where saves live in the product.
    bool SkipsSavesOutsideProduct() const override { return false; }

    bool m_bFirstLayer = true;
};

class CXMLEltParse_product_save_release_playable_layer : public CXMLEltParse_product_release_playable_layer
{
public:
    // bRelocate: re-point the layer's folder at the folder the playable's hash names, beside
    // the layer's current folder. Nothing on disk moves.
    static std::shared_ptr<CXMLEltParse_product_save_release_playable_layer> Create(
        const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CPlayable>& spPlayable,
        bool* pbParseError, bool bRelocate);

private:
    CXMLEltParse_product_save_release_playable_layer(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                     const std::shared_ptr<CPlayable>& spPlayable, bool* pbParseError,
                                                     bool bRelocate);
    bool PrepareLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer) override;

    const bool m_bRelocate;
};
