/*
 * Stores and checks the parts of a pocket descriptor as its owner sets them. The KR_ checks refuse
 * a repeated or out-of-order step and answer false before anything changes, so an earlier good
 * value survives a refused call. The server and client parts are created here as shared objects,
 * and only once options have been set.
 */
#include "quillmoor/pocket/CPocketDesc.h"

#include "krcommon/Verify.h"
#include "quillmoor/model/CPlayableRef_Hash.h"
#include "quillmoor/model/CPlayableRef_Name.h"
#include "quillmoor/model/CProduct.h"

#include <cstdlib>
#include <new>

CRefPtr<CPocketDesc> CPocketDesc::Create()
{
    // With nothrow, a failed allocation hands the CRefPtr a null pointer instead of throwing.
    return CRefPtr<CPocketDesc>(new (std::nothrow) CPocketDesc());
}

bool CPocketDesc::SetRelease(const CKRString& rStrFile, const CKRString& rStrProduct, const CKRString& rStrRelease)
{
    // The file field is overwritten before the lookup and is also the lookup's output, so a failed
    // lookup keeps the earlier name and release but not the earlier file.
    m_strProductFile = rStrFile;
    // The lookup refuses a product name that is not one path component, so no folder is made
    // for it.
    if (m_strProductFile.empty() && KR_CALL_FAILED(CProduct::GetSystemProductFile(rStrProduct, m_strProductFile)))
        return false;
    m_strProductName = rStrProduct;
    m_objRelease = CQMVersion(rStrRelease);
    return true;
}

bool CPocketDesc::SetPlayableRef(const CKRString& rStrHash)
{
    // A reference that is already set refuses the call. A failed creation below leaves it empty,
    // so a later call may try again.
    if (KR_IS_FALSE(m_spPlayableRef == 0))
        return false;
    m_spPlayableRef = CPlayableRef_Hash::Create(rStrHash);
    if (KR_CREATION_FAILED(m_spPlayableRef))
        return false;
    return true;
}

bool CPocketDesc::SetPlayableRef(const CKRString& rStrOwner, PlayableType eType, const CKRString& rStrName,
                                 const CKRString& rStrVersion)
{
    if (KR_IS_FALSE(m_spPlayableRef == 0))
        return false;
    const CQMVersion objVersion(rStrVersion);
    m_spPlayableRef = CPlayableRef_Name::Create(m_objRelease, rStrOwner, eType, rStrName, objVersion);
    if (KR_CREATION_FAILED(m_spPlayableRef))
        return false;
    return true;
}

bool CPocketDesc::SetOptions(const CKRString& rStrLocale, const CKRString& rStrHost, std::int32_t nPort,
                             const CKRString& rStrConnectHost)
{
    m_strLocale = rStrLocale;
    m_strListenAddress.clear();
    m_strConnectAddress.clear();
    // A negative port or an empty host leaves both addresses empty. For example, host alpha, port
    // 8000 and connect host beta give alpha:8000 and beta:8000.
    if (nPort >= 0 && !rStrHost.empty())
    {
        m_strListenAddress = CKRString::FormatString("%s:%d", rStrHost.c_str(), nPort);
        if (!rStrConnectHost.empty())
            m_strConnectAddress = CKRString::FormatString("%s:%d", rStrConnectHost.c_str(), nPort);
    }
    // Options count as set even when no address was formed.
    m_bHasOptions = true;
    return true;
}

bool CPocketDesc::GetListenAddressAndPort(CKRString& rStrHost, std::int32_t& rnPort) const
{
    rStrHost.clear();
    rnPort = -1;
    if (m_strListenAddress.empty())
        return true;
    // For a:b:c:8000 the host is a:b:c and the port is 8000. Text after the colon that is not a
    // number gives port 0.
    const std::size_t nPosColon = m_strListenAddress.rfind(':');
    if (KR_IS_FALSE(nPosColon != CKRString::npos))
        return false;
    rStrHost = m_strListenAddress.substr(0, nPosColon);
    rnPort = static_cast<std::int32_t>(std::atol(m_strListenAddress.c_str() + nPosColon + 1));
    return true;
}

bool CPocketDesc::InitServerDesc()
{
    if (KR_IS_FALSE(m_bHasOptions) || KR_IS_FALSE(m_spServerDesc == 0) || KR_IS_FALSE(m_spClientDesc == 0))
        return false;
    m_spServerDesc = std::shared_ptr<CPD_Server>(new (std::nothrow) CPD_Server());
    if (KR_CREATION_FAILED(m_spServerDesc))
        return false;
    return true;
}

bool CPocketDesc::InitClientDesc(const CKRString& rStrUserID, std::int32_t nWidth, std::int32_t nHeight,
                                 bool bFullscreen, std::int32_t nRefreshRate)
{
    if (KR_IS_FALSE(m_bHasOptions) || KR_IS_FALSE(m_spClientDesc == 0))
        return false;
    m_spClientDesc = std::shared_ptr<CPD_Client>(
        new (std::nothrow) CPD_Client(rStrUserID, nWidth, nHeight, bFullscreen, nRefreshRate));
    if (KR_CREATION_FAILED(m_spClientDesc))
        return false;
    return true;
}
