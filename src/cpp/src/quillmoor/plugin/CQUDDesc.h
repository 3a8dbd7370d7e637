#pragma once
// What an update descriptor names: the content to install or bring up to date (a pointer,
// resolved by the librarian at the content warehouse given), and a product and playable that
// are kept but not acted on. Every field is the text as written, empty when the document did
// not set it.

#include "krcommon/CKRString.h"

class CQUDDesc
{
public:
    const CKRString& GetProductName() const { return m_strProductName; }
    const CKRString& GetPlayableName() const { return m_strPlayableName; }
    // Kept as written; not checked against the playable type names.
    const CKRString& GetPlayableType() const { return m_strPlayableType; }
    const CKRString& GetCWServer() const { return m_strCWServer; }
    // Text; the reader of the record turns it into a number.
    const CKRString& GetCWPort() const { return m_strCWPort; }
    const CKRString& GetPointer() const { return m_strPointer; }

    // The element handlers fill the record, each only once its element was accepted whole.
    void SetProductName(const CKRString& strName) { m_strProductName = strName; }
    void SetPlayable(const CKRString& strName, const CKRString& strType)
    {
        m_strPlayableName = strName;
        m_strPlayableType = strType;
    }
    void SetContentWarehouse(const CKRString& strServer, const CKRString& strPort)
    {
        m_strCWServer = strServer;
        m_strCWPort = strPort;
    }
    void SetPointer(const CKRString& strPointer) { m_strPointer = strPointer; }

private:
    CKRString m_strProductName;
    CKRString m_strPlayableName;
    CKRString m_strPlayableType;
    CKRString m_strCWServer;
    CKRString m_strCWPort;
    CKRString m_strPointer;
};
