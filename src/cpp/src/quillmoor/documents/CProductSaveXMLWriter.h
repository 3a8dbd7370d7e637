#pragma once
// Writes one save's product_save.xml as a new file: the product's name, the release the save
// belongs to with only the save layers of its playables, the save playables and the locales.

#include "krcommon/CDataConsumer.h"
#include "krcommon/CXMLWriter.h"
#include "quillmoor/documents/internal/CProductXMLWriterElements.h"

#include <memory>

class CNamedLayer;
class CPlayable;
class CProduct;
class CRelease;

class CProductSaveXMLWriter
{
public:
    // True when the whole document was written to a file that did not exist before. The
    // caller keeps the product alive.
    static bool WriteProductFile(const CProduct* pProduct, const CKRString& rStrFilename);
    static bool WriteProductFile(const std::shared_ptr<CProduct>& spProduct, const CKRString& rStrFilename);

private:
    explicit CProductSaveXMLWriter(const CProduct* pProduct);

    bool WriteProductFile(const CKRString& rStrFilename);
    // What a <release> holds in this document.
    bool WriteReleaseContents(const std::shared_ptr<CRelease>& spRelease);
    bool WriteReleaseLayers(const std::shared_ptr<CRelease>& spRelease);
    bool WriteReleaseLayer(const std::shared_ptr<CNamedLayer>& spNamedLayer);
    bool WritePlayables(const std::shared_ptr<CRelease>& spRelease) { return m_objElements.WritePlayables(spRelease); }
    bool WritePlayable(const std::shared_ptr<CPlayable>& spPlayable) { return m_objElements.WritePlayable(spPlayable); }
    bool WriteLocales(const std::shared_ptr<CRelease>& spRelease) { return m_objElements.WriteLocales(spRelease); }

    const CProduct* m_pProduct;
    CXMLWriter m_objXMLWriter;
    CProductXMLWriterElements m_objElements;
};
