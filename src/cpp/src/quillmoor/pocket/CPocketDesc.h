#pragma once
// A pocket descriptor: which game a pocket runs and how (product, playable, options, and the
// optional server and client parts). It only stores and checks; each setter logs its refusal
// and answers false, keeping what earlier steps set. Filled once on one thread, then only read.

#include "krcommon/CKRString.h"
#include "krcommon/CRefObject.h"
#include "krcommon/CRefPtr.h"
#include "quillmoor/model/CPlayableRef.h"
#include "quillmoor/model/CQMVersion.h"
#include "quillmoor/model/PlayableType.h"
#include "quillmoor/pocket/CPD_Client.h"
#include "quillmoor/pocket/CPD_Server.h"

#include <cstdint>
#include <memory>

class CPocketDesc : public CRefObject
{
public:
    // A new, empty descriptor held once; empty when it cannot be made.
    static CRefPtr<CPocketDesc> Create();

    // An empty file is looked up by product name in the system content folder (which makes the
    // product's folder); a failed lookup keeps the old name and release.
    bool SetRelease(const CKRString& rStrFile, const CKRString& rStrProduct, const CKRString& rStrRelease);
    // The playable is set once, by hash or by name; a by-name reference takes the release set
    // at this moment.
    bool SetPlayableRef(const CKRString& rStrHash);
    bool SetPlayableRef(const CKRString& rStrOwner, PlayableType eType, const CKRString& rStrName,
                        const CKRString& rStrVersion);
    // A listen address needs a host and a port >= 0; the connect address uses the same port.
    bool SetOptions(const CKRString& rStrLocale, const CKRString& rStrHost, std::int32_t nPort,
                    const CKRString& rStrConnectHost = CKRString());
    // Splits the listen address at its last colon (so an IPv6 host stays whole); the port is
    // read as atol reads it. Empty address: empty host, port -1 and true.
    bool GetListenAddressAndPort(CKRString& rStrHost, std::int32_t& rnPort) const;
    // Both need options; the server part must come before any client part.
    bool InitServerDesc();
    bool InitClientDesc(const CKRString& rStrUserID, std::int32_t nWidth, std::int32_t nHeight, bool bFullscreen,
                        std::int32_t nRefreshRate);
    void SetPocketID(const CKRString& rStrPocketID) { m_strPocketID = rStrPocketID; }

    const CKRString& GetProductFile() const { return m_strProductFile; }
    const CKRString& GetProductName() const { return m_strProductName; }
    const CQMVersion& GetRelease() const { return m_objRelease; }
    const std::shared_ptr<CPlayableRef>& GetPlayableRef() const { return m_spPlayableRef; }
    bool HasOptions() const { return m_bHasOptions; }
    const CKRString& GetLocale() const { return m_strLocale; }
    const CKRString& GetListenAddress() const { return m_strListenAddress; }
    const CKRString& GetConnectAddress() const { return m_strConnectAddress; }
    const std::shared_ptr<CPD_Server>& GetServerDesc() const { return m_spServerDesc; }
    const std::shared_ptr<CPD_Client>& GetClientDesc() const { return m_spClientDesc; }
    const CKRString& GetPocketID() const { return m_strPocketID; }
    const CKRString& GetExtraLayerPath() const { return m_strExtraLayerPath; }

private:
    // Tests reach states no setter makes (a listen address without a colon).
    friend class CPocketDescTestAccess;
    CPocketDesc() = default;

    CKRString m_strProductFile;
    CKRString m_strProductName;
    CQMVersion m_objRelease;
    std::shared_ptr<CPlayableRef> m_spPlayableRef;
    bool m_bHasOptions = false;
    CKRString m_strLocale;
    CKRString m_strListenAddress;
    CKRString m_strConnectAddress;
    std::shared_ptr<CPD_Server> m_spServerDesc;
    std::shared_ptr<CPD_Client> m_spClientDesc;
    CKRString m_strPocketID;
    // No operation here changes it; the pocket hands it on to its launch data.
    CKRString m_strExtraLayerPath;
};
