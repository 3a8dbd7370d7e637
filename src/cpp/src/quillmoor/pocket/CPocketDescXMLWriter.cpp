/*
 * Writes a pocket descriptor to a new file as XML under one root pocket element. The static
 * WritePocketDescFile builds a writer that holds a reference to the descriptor and opens the file.
 * It then calls StartPocketDescDoc, WritePocketDesc and EndPocketDescDoc in that order. Inside the
 * root, the product, playable, options, server and client elements follow in that sequence. The
 * XML writer gathers its errors instead of failing each call, so they are read and logged only
 * once the document is closed.
 */
#include "quillmoor/pocket/CPocketDescXMLWriter.h"

#include "krcommon/CMemMapFileStream.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/internal/PocketDescXMLNames.h"

namespace {

// Gives the decimal text for port, size and refresh-rate attributes; 8000 gives 8000.
CKRString IntText(std::int32_t nValue)
{
    return CKRString::FormatString("%d", nValue);
}

} // namespace

CPocketDescXMLWriter::CPocketDescXMLWriter(CPocketDesc* pPocketDesc)
    : m_spPocketDesc(pPocketDesc), m_objXMLWriter("\t")
{
}

bool CPocketDescXMLWriter::WritePocketDescFile(CPocketDesc* pPocketDesc, const CKRString& rStrFilename)
{
    CPocketDescXMLWriter objWriter(pPocketDesc);
    KR_LOG(QUILLMOOR, LVL_INFO, "Writing CPocketDesc to '%s'", rStrFilename.c_str());
    if (KR_CALL_FAILED(objWriter.WritePocketDescFile(rStrFilename)))
        return false;
    return true;
}

bool CPocketDescXMLWriter::WritePocketDescFile(const CKRString& rStrFilename)
{
    // This is only logged; the open below is what replaces the file.
    if (fs_exists(rStrFilename))
        KR_LOG(QUILLMOOR, LVL_INFO, "Overwriting File '%s'.", rStrFilename.c_str());
    CMemMapFileStream output;
    if (KR_CALL_FAILED(output.Open(rStrFilename, CMemMapFile::FLAG_WRITE_NEW_FILE)))
        return false;
    if (KR_CALL_FAILED(StartPocketDescDoc(&output)))
        return false;
    // The document is closed even when its body failed, so what is on disk stays well formed.
    const bool bWritten = !KR_CALL_FAILED(WritePocketDesc());
    EndPocketDescDoc();
    if (!bWritten)
        return false;
    // Every collected error is logged, then cleared so a later use of this writer does not report
    // them again.
    if (m_objXMLWriter.HasErrors())
    {
        for (int nError = 0; nError < m_objXMLWriter.GetErrorCount(); ++nError)
            KR_LOG(QUILLMOOR, LVL_ERROR, "Error writing to %s: %s", rStrFilename.c_str(),
                   m_objXMLWriter.GetError(nError).c_str());
        m_objXMLWriter.ClearErrors();
        return false;
    }
    return true;
}

bool CPocketDescXMLWriter::StartPocketDescDoc(CDataConsumer* pOutputConsumer)
{
    // A null output or an empty descriptor reference is refused before anything is written, so no
    // root element is opened.
    if (KR_HANDED_IN_NULL(pOutputConsumer) || KR_IS_NULL(m_spPocketDesc))
        return false;
    m_objXMLWriter.StartDocument(pOutputConsumer);
    m_objXMLWriter.StartElement(QPDXML_POCKET);
    return true;
}

bool CPocketDescXMLWriter::WritePocketDesc()
{
    if (KR_IS_NULL(m_spPocketDesc))
        return false;
    const CPocketDesc& rDesc = *m_spPocketDesc;

    CXMLAttributeList productAttributes;
    productAttributes.Add(QPDXML_PRODUCT_FILE, rDesc.GetProductFile());
    productAttributes.Add(QPDXML_PRODUCT_NAME, rDesc.GetProductName());
    // An empty release text leaves out the release attribute, while file and name are always
    // written, even when empty.
    if (!rDesc.GetRelease().ToString().empty())
        productAttributes.Add(QPDXML_PRODUCT_RELEASE, rDesc.GetRelease().ToString());
    m_objXMLWriter.WriteElement(QPDXML_PRODUCT, productAttributes, CKRString());

    // The playable element appears only when a reference was set, and the reference writes its own
    // attributes.
    if (rDesc.GetPlayableRef())
    {
        CXMLAttributeList playableAttributes;
        rDesc.GetPlayableRef()->WriteXMLAttributes(playableAttributes);
        m_objXMLWriter.WriteElement(QPDXML_PLAYABLE, playableAttributes, CKRString());
    }

    if (rDesc.HasOptions())
    {
        CXMLAttributeList optionsAttributes;
        if (!rDesc.GetLocale().empty())
            optionsAttributes.Add(QPDXML_OPTIONS_LOCALE, rDesc.GetLocale());
        // The listen address is stored as host:port text and written as two attributes, split at
        // its last colon. An address with no colon fails the whole body before the options element
        // is written.
        if (!rDesc.GetListenAddress().empty())
        {
            CKRString strAddress;
            std::int32_t nPort = -1;
            if (KR_CALL_FAILED_NAMED(rDesc.GetListenAddressAndPort(strAddress, nPort),
                                     "m_spPocketDesc->GetListenAddressAndPort(strAddress, nPort)"))
                return false;
            optionsAttributes.Add(QPDXML_OPTIONS_SERVER_ADDRESS, strAddress);
            optionsAttributes.Add(QPDXML_OPTIONS_SERVER_PORT, IntText(nPort));
        }
        m_objXMLWriter.WriteElement(QPDXML_OPTIONS, optionsAttributes, CKRString());
    }

    if (rDesc.GetServerDesc())
        WriteServerDesc(*rDesc.GetServerDesc());
    if (rDesc.GetClientDesc())
        WriteClientDesc(*rDesc.GetClientDesc());
    return true;
}

void CPocketDescXMLWriter::WriteServerDesc(const CPD_Server& rServerDesc)
{
    m_objXMLWriter.StartElement(QPDXML_SERVER);
    // Operations are written in their stored order, and a null entry is skipped.
    for (const std::shared_ptr<CPD_ServerOper>& spOperation : rServerDesc.GetOperations())
    {
        if (KR_IS_NULL(spOperation))
            continue;
        CKRString strEltName;
        CXMLAttributeList attributes;
        // Each static_cast below relies on GetType naming the operation's real class.
        switch (spOperation->GetType())
        {
        case SERVER_OPER_USER_JOIN:
        {
            const auto& rOper = static_cast<const CPD_ServerOperUserJoin&>(*spOperation);
            strEltName = QPDXML_USER_JOIN;
            attributes.Add(QPDXML_USER_JOIN_USER_ID, rOper.GetUserID());
            attributes.Add(QPDXML_USER_JOIN_NAME, rOper.GetName());
            break;
        }
        case SERVER_OPER_SET_SERVER_ATTR:
        {
            const auto& rOper = static_cast<const CPD_ServerOperSetServerAttr&>(*spOperation);
            strEltName = QPDXML_SET_SERVER_ATTR;
            attributes.Add(QPDXML_SET_SERVER_ATTR_NAME, rOper.GetName());
            attributes.Add(QPDXML_SET_SERVER_ATTR_VALUE, rOper.GetValue());
            break;
        }
        case SERVER_OPER_SET_USER_ATTR:
        {
            const auto& rOper = static_cast<const CPD_ServerOperSetUserAttr&>(*spOperation);
            strEltName = QPDXML_SET_USER_ATTR;
            attributes.Add(QPDXML_SET_USER_ATTR_USER_ID, rOper.GetUserID());
            attributes.Add(QPDXML_SET_USER_ATTR_NAME, rOper.GetName());
            attributes.Add(QPDXML_SET_USER_ATTR_VALUE, rOper.GetValue());
            break;
        }
        default:
            KR_LOG(QUILLMOOR, LVL_ERROR, "Unexpected server operation type %d", spOperation->GetType());
            break;
        }
        // An unknown kind ends the operations; the server element is still closed.
        if (KR_IS_FALSE(!strEltName.empty()))
            break;
        m_objXMLWriter.WriteElement(strEltName, attributes, CKRString());
    }
    m_objXMLWriter.EndElement();
}

void CPocketDescXMLWriter::WriteClientDesc(const CPD_Client& rClientDesc)
{
    CXMLAttributeList clientAttributes;
    clientAttributes.Add(QPDXML_CLIENT_USER_ID, rClientDesc.GetUserID());
    // A zero width, height or refresh rate is left out, but fullscreen is always written as true
    // or false.
    if (rClientDesc.GetWidth() != 0)
        clientAttributes.Add(QPDXML_CLIENT_WIDTH, IntText(rClientDesc.GetWidth()));
    if (rClientDesc.GetHeight() != 0)
        clientAttributes.Add(QPDXML_CLIENT_HEIGHT, IntText(rClientDesc.GetHeight()));
    clientAttributes.Add(QPDXML_CLIENT_FULLSCREEN, rClientDesc.IsFullscreen() ? "true" : "false");
    if (rClientDesc.GetRefreshRate() != 0)
        clientAttributes.Add(QPDXML_CLIENT_REFRESH_RATE, IntText(rClientDesc.GetRefreshRate()));
    // The client element carries these attributes and holds the client operations as its children.
    m_objXMLWriter.StartElement(QPDXML_CLIENT, clientAttributes);
    for (const std::shared_ptr<CPD_ClientOper>& spOperation : rClientDesc.GetOperations())
    {
        if (KR_IS_NULL(spOperation))
            continue;
        CKRString strEltName;
        CXMLAttributeList attributes;
        // Only the client-attribute kind is known here. Any other kind is logged and ends the
        // operations, and the client element is still closed.
        if (spOperation->GetType() == CLIENT_OPER_SET_CLIENT_ATTR)
        {
            const auto& rOper = static_cast<const CPD_ClientOperSetClientAttr&>(*spOperation);
            strEltName = QPDXML_SET_CLIENT_ATTR;
            attributes.Add(QPDXML_SET_CLIENT_ATTR_NAME, rOper.GetName());
            attributes.Add(QPDXML_SET_CLIENT_ATTR_VALUE, rOper.GetValue());
        }
        else
            KR_LOG(QUILLMOOR, LVL_ERROR, "Unexpected client operation type %d", spOperation->GetType());
        if (KR_IS_FALSE(!strEltName.empty()))
            break;
        m_objXMLWriter.WriteElement(strEltName, attributes, CKRString());
    }
    m_objXMLWriter.EndElement();
}

bool CPocketDescXMLWriter::EndPocketDescDoc()
{
    // Closes the root element that StartPocketDescDoc opened, then the document. It has no failure
    // of its own to report.
    m_objXMLWriter.EndElement();
    m_objXMLWriter.EndDocument();
    return true;
}
