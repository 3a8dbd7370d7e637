#pragma once
// Writes a product as a new product document: its releases with their extension paths,
// layers, playables and locales. When saves live in the product folder, each save playable is
// first filed into its own folder below ".savelayers" with its own product_save.xml.

#include "krcommon/CDataConsumer.h"
#include "krcommon/CXMLWriter.h"
#include "quillmoor/documents/internal/CProductXMLWriterElements.h"

#include <memory>

class CFileReplacer;
class CPlayable;
class CProduct;
class CRelease;

class CProductXMLWriter
{
public:
    // True when the saves were filed and the whole document was written to a file that did not
    // exist before. A product its reader would refuse is not written at all.
    static bool WriteProductFile(const CProduct* pProduct, const CKRString& rStrFilename);
    // The same into the empty temporary file rReplacer has created, left for its commit.
    static bool WriteProductFile(const CProduct* pProduct, const CFileReplacer& rReplacer);

private:
    CProductXMLWriter(const CProduct* pProduct, DocumentFile eFile);

    static bool WriteDocument(const CProduct* pProduct, const CKRString& rStrFilename, DocumentFile eFile);
    bool WriteProductFile(const CKRString& rStrFilename);
    bool WriteSaves();
    bool FileSave(const std::shared_ptr<CRelease>& spRelease, const std::shared_ptr<CPlayable>& spPlayable);
    // What a <release> holds in this document.
    bool WriteReleaseContents(const std::shared_ptr<CRelease>& spRelease);
    bool WriteExtensionPath(const std::shared_ptr<CRelease>& spRelease);
    bool WriteReleaseLayers(const std::shared_ptr<CRelease>& spRelease);
    bool WritePlayables(const std::shared_ptr<CRelease>& spRelease) { return m_objElements.WritePlayables(spRelease); }
    bool WritePlayable(const std::shared_ptr<CPlayable>& spPlayable) { return m_objElements.WritePlayable(spPlayable); }
    bool WriteLocales(const std::shared_ptr<CRelease>& spRelease) { return m_objElements.WriteLocales(spRelease); }

    const CProduct* m_pProduct;
    DocumentFile m_eFile;
    CXMLWriter m_objXMLWriter;
    CProductXMLWriterElements m_objElements;
};
