#pragma once
// What the product document writers (product.xml and a save's product_save.xml) write the
// same way: a playable with its children, a release's locales, and the test that the reader
// would take the product back. The save_playable.xml writer shares the pieces that fit it.

#include "krcommon/CDataConsumer.h"
#include "krcommon/CXMLWriter.h"
#include "quillmoor/documents/internal/WriteNewXMLDocument.h"
#include "quillmoor/model/CPlayable.h"

#include <functional>
#include <memory>

class CLayer;
class CNamedLayer;
class CProduct;
class CRelease;

class CProductXMLWriterElements
{
public:
    // Writes through the caller's XML writer, which must outlive this object.
    explicit CProductXMLWriterElements(CXMLWriter& rXMLWriter) : m_rXMLWriter(rXMLWriter) {}

    // The whole document into the file eFile names: the declaration, <product>, one <release>
    // per release of the product with the contents fnReleaseContents writes, and the closing tags.
    bool WriteProductDocument(const CProduct& rProduct, const CKRString& rStrFilename,
                              const std::function<bool(const std::shared_ptr<CRelease>&)>& fnReleaseContents,
                              DocumentFile eFile = DOCUMENT_NEW_FILE);
    // The declaration and the open <product> element with the product's name.
    bool StartProductDoc(CDataConsumer* pOutputConsumer, const CProduct& rProduct);
    bool EndProductDoc();
    // Opens <release> with its version and, when it is being updated, updating="true".
    void StartRelease(const CRelease& rRelease);
    // One <layer>: the folder when given (relative to the product folder), hash and size
    // when the layer has a hash, then the name.
    void WriteReleaseLayer(const CNamedLayer& rNamedLayer, const CLayer& rLayer, const CKRString& strDirectory);
    bool WritePlayables(const std::shared_ptr<CRelease>& spRelease);
    bool WritePlayable(const std::shared_ptr<CPlayable>& spPlayable);
    bool WritePlayableClientPlayable(const std::shared_ptr<CPlayable>& spPlayable);
    bool WritePlayableParameters(const std::shared_ptr<CPlayable>& spPlayable);
    bool WritePlayableLayers(const std::shared_ptr<CPlayable>& spPlayable);
    bool WritePlayableNames(const std::shared_ptr<CPlayable>& spPlayable);
    bool WritePlayableDescriptions(const std::shared_ptr<CPlayable>& spPlayable);
    bool WriteLocales(const std::shared_ptr<CRelease>& spRelease);

    // One element per entry of a copy of the table, in ascending byte order of the locale, with
    // the locale as its only attribute and the text as its content.
    static void WriteLocalizedTexts(CXMLWriter& rXMLWriter, const char* szElement, const char* szLocaleAttribute,
                                    const CPlayable::LocaleMap mapTexts);
    // The playable's create time as its documents carry it; empty while it has none.
    static CKRString GetCreateTimeText(const CPlayable& rPlayable);

    // Which document the product is about to be written as.
    enum DocumentKind
    {
        PRODUCT_DOCUMENT = 0,
        SAVE_DOCUMENT = 1,
    };

    // True when the reader of that document would take the product back; otherwise logs the
    // first thing it would refuse. Checked before anything is written, so a model that would
    // read back broken never replaces a good file.
    static bool IsReadable(const CProduct& rProduct, DocumentKind eKind);
    // The same test for the save_playable.xml of one save: its product's name, its own type,
    // name, version and localised texts, and the release, name and version of the playable it
    // was saved from.
    static bool IsSavePlayableReadable(const CPlayable& rSave);

private:
    CXMLWriter& m_rXMLWriter;
};
