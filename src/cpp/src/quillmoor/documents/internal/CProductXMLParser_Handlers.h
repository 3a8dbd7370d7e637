#pragma once
// The element handlers of the product document reader, one class per element path. Each
// refuses attributes and children it does not know; a required attribute that is present but
// empty counts as missing.

#include "krcommon/CXMLElementParser.h"
#include "quillmoor/documents/internal/CXMLEltParse_PlayableText.h"
#include "quillmoor/documents/internal/XMLAttributeChecks.h"

#include <initializer_list>
#include <memory>

class CNamedLayer;
class CPlayable;
class CProduct;
class CRelease;

// Helpers shared by the handlers; each logs its refusal.
namespace ProductXMLAttributes {
// A hash from the network names folders and files later, so it must be a real hash. False
// after "Invalid value" otherwise; any text passes in a local document.
bool IsAcceptedHash(const CKRString& strHash, bool bFromNetwork, const char* szAttribute, const char* szElement);
// The start of a playable's <layer name="...">: the named layer of that name in the playable's
// release. False after a logged refusal; true with an empty rSpNamedLayer after "Couldn't
// resolve layer '%s'" when the release has no such layer, which each document treats its way.
bool ReadPlayableLayer(const XMLAttributeMap& mapAttributes, const CPlayable& rPlayable,
                       std::shared_ptr<CNamedLayer>& rSpNamedLayer);
} // namespace ProductXMLAttributes

class CXMLEltParse_DocProduct : public CXMLElementParser
{
public:
    static std::shared_ptr<CXMLEltParse_DocProduct> Create(const std::shared_ptr<CProduct>& spProduct,
                                                           bool bFromNetwork);
    // The document level has no tags of its own.
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    bool HandleEnd() override;
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override;

protected:
    CXMLEltParse_DocProduct(const std::shared_ptr<CProduct>& spProduct, bool bFromNetwork);
    // The handler of the root element.
    virtual std::shared_ptr<CXMLElementParser> CreateProductParser();
    std::shared_ptr<CProduct> m_spProduct;
    bool m_bFromNetwork;
};

class CXMLEltParse_product : public CXMLElementParser
{
public:
    static std::shared_ptr<CXMLEltParse_product> Create(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                        const std::shared_ptr<CProduct>& spProduct, bool bFromNetwork);
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    bool HandleEnd() override { return true; }
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override;

protected:
    CXMLEltParse_product(const std::shared_ptr<CXMLElementParser>& spParentParser,
                         const std::shared_ptr<CProduct>& spProduct, bool bFromNetwork);
    virtual std::shared_ptr<CXMLElementParser> CreateReleaseParser();
    std::shared_ptr<CProduct> m_spProduct;
    bool m_bFromNetwork;
};

class CXMLEltParse_product_release : public CXMLElementParser
{
public:
    static std::shared_ptr<CXMLEltParse_product_release> Create(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                                const std::shared_ptr<CProduct>& spProduct,
                                                                bool bFromNetwork);
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    // Resolves the playables' saved-from links and adds the release to the product.
    bool HandleEnd() override;
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override;

protected:
    CXMLEltParse_product_release(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                 const std::shared_ptr<CProduct>& spProduct, bool bFromNetwork);
    // The release's attributes: the version (required) and the updating flag.
    static bool ReadAttributes(const XMLAttributeMap& mapAttributes, CKRString& rStrVersion, bool& rbUpdating);
    virtual std::shared_ptr<CXMLElementParser> CreateLayerParser();
    virtual std::shared_ptr<CXMLElementParser> CreatePlayableParser();
    // Whether the release is offered to the product at its end.
    virtual bool AddsToProduct() const { return true; }
    // The end's result when the product refused the release.
    virtual bool AcceptRefusedRelease() { return false; }
    std::shared_ptr<CProduct> m_spProduct;
    std::shared_ptr<CRelease> m_spRelease;
    bool m_bFromNetwork;
};

class CXMLEltParse_product_release_extensionpath : public CXMLElementParser
{
public:
    static std::shared_ptr<CXMLEltParse_product_release_extensionpath> Create(
        const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease);
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    bool HandleEnd() override;
    bool HandleCharData(const CKRString& rStrCharData) override;

private:
    CXMLEltParse_product_release_extensionpath(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                               const std::shared_ptr<CRelease>& spRelease);
    std::shared_ptr<CRelease> m_spRelease;
    CKRString m_strExtensionPath;
};

class CXMLEltParse_product_release_layer : public CXMLElementParser
{
public:
    static std::shared_ptr<CXMLEltParse_product_release_layer> Create(
        const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease,
        bool bFromNetwork);
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    bool HandleEnd() override { return true; }

protected:
    CXMLEltParse_product_release_layer(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                       const std::shared_ptr<CRelease>& spRelease, bool bFromNetwork);
    // The folder below which a layer given by hash and size lives: the product folder.
    virtual CKRString GetHashFormBaseDir(const CProduct& rProduct) const;

private:
    std::shared_ptr<CRelease> m_spRelease;
    bool m_bFromNetwork;
};

class CXMLEltParse_product_release_locale : public CXMLElementParser
{
public:
    static std::shared_ptr<CXMLEltParse_product_release_locale> Create(
        const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease);
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    bool HandleEnd() override { return true; }

private:
    CXMLEltParse_product_release_locale(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                        const std::shared_ptr<CRelease>& spRelease);
    std::shared_ptr<CRelease> m_spRelease;
};

class CXMLEltParse_product_release_playable : public CXMLElementParser
{
public:
    static std::shared_ptr<CXMLEltParse_product_release_playable> Create(
        const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CRelease>& spRelease,
        bool bFromNetwork);
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    // Adds the playable to the release unless it had a parse error or is a save left out.
    bool HandleEnd() override;
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override;

protected:
    CXMLEltParse_product_release_playable(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                          const std::shared_ptr<CRelease>& spRelease, bool bFromNetwork);
    virtual std::shared_ptr<CXMLElementParser> CreateLayerParser();
    // Whether save playables are left out when the product's saves live elsewhere.
    virtual bool SkipsSavesOutsideProduct() const;
    std::shared_ptr<CRelease> m_spRelease;
    std::shared_ptr<CPlayable> m_spPlayable;
    bool m_bParseError = false;
    bool m_bFromNetwork;
};

// A playable's localised name or description; the save and mod documents read them alike.
using CXMLEltParse_product_release_playable_name = CXMLEltParse_PlayableText<PLAYABLE_TEXT_NAME>;
using CXMLEltParse_product_release_playable_description = CXMLEltParse_PlayableText<PLAYABLE_TEXT_DESCRIPTION>;

class CXMLEltParse_product_release_playable_clientplayable : public CXMLElementParser
{
public:
    static std::shared_ptr<CXMLEltParse_product_release_playable_clientplayable> Create(
        const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CPlayable>& spPlayable,
        bool bFromNetwork);
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    bool HandleEnd() override { return true; }

private:
    CXMLEltParse_product_release_playable_clientplayable(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                         const std::shared_ptr<CPlayable>& spPlayable,
                                                         bool bFromNetwork);
    std::shared_ptr<CPlayable> m_spPlayable;
    bool m_bFromNetwork;
};

class CXMLEltParse_product_release_playable_parameters : public CXMLElementParser
{
public:
    static std::shared_ptr<CXMLEltParse_product_release_playable_parameters> Create(
        const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CPlayable>& spPlayable);
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    bool HandleEnd() override;
    bool HandleCharData(const CKRString& rStrCharData) override;

private:
    CXMLEltParse_product_release_playable_parameters(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                     const std::shared_ptr<CPlayable>& spPlayable);
    std::shared_ptr<CPlayable> m_spPlayable;
    CKRString m_strParameters;
};

class CXMLEltParse_product_release_playable_layer : public CXMLElementParser
{
public:
    // pbParseError: the playable handler's flag, set when the layer name resolves to nothing.
    static std::shared_ptr<CXMLEltParse_product_release_playable_layer> Create(
        const std::shared_ptr<CXMLElementParser>& spParentParser, const std::shared_ptr<CPlayable>& spPlayable,
        bool* pbParseError);
    bool HandleStart(const XMLAttributeMap& mapAttributes) override;
    bool HandleEnd() override { return true; }

protected:
    CXMLEltParse_product_release_playable_layer(const std::shared_ptr<CXMLElementParser>& spParentParser,
                                                const std::shared_ptr<CPlayable>& spPlayable, bool* pbParseError);
    // Called with the resolved layer before the playable takes it; false stops the parse.
    virtual bool PrepareLayer(const std::shared_ptr<CNamedLayer>&) { return true; }

    std::shared_ptr<CPlayable> m_spPlayable;

private:
    bool* m_pbParseError;
};
