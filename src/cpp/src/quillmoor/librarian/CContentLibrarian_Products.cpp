// The librarian's table of librarian products: every plan of the process that works on one
// product shares one object, and with it the product's locks.

#include "quillmoor/librarian/CContentLibrarian.h"

#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/librarian/products/CLibrarianProduct.h"

bool CContentLibrarian::LoadProduct(std::shared_ptr<CLibrarianProduct>& rSpLibrarianProduct,
                                    const CKRString& rStrProduct, unsigned uiFlags)
{
    const auto itProduct = m_mapLibrarianProducts.find(rStrProduct);
    if (itProduct != m_mapLibrarianProducts.end())
    {
        rSpLibrarianProduct = itProduct->second.lock();
        if (rSpLibrarianProduct)
            return true;
    }
    std::shared_ptr<CLibrarianProduct> spLibrarianProduct = CLibrarianProduct::Load(
        &m_objContentLocator, rStrProduct, uiFlags,
        [this](const CKRString& rStrError) { return ReportFatalError(rStrError); });
    rSpLibrarianProduct = spLibrarianProduct;
    if (KR_CREATION_FAILED(spLibrarianProduct))
        return false;
    // Only a product that holds its lock is shared; a blocked one is loaded again next time.
    if (spLibrarianProduct->GetLoadResult() == PRODUCT_LOAD_RESULT_LOADED)
        m_mapLibrarianProducts[rStrProduct] = spLibrarianProduct;
    return true;
}
