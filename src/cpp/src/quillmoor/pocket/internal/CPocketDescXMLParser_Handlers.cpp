/*
 * Builds a CPocketDesc from a pocket-description XML document, with one handler per element. The
 * document handler accepts only a <pocket> root, and the <pocket> handler lets each child in at
 * most once and in order. It tells what has been seen by reading back what earlier children stored
 * in the description. Each HandleStart reads its attributes, refuses unknown, missing or invalid
 * ones with one error line, and writes into the description through a Set, Init or Append call.
 * <server> and <client> create their own sub-description at their start, and their children's
 * handlers append operations to it.
 */
#include "quillmoor/pocket/internal/CPocketDescXMLParser_Handlers.h"

#include "krcommon/CInt.h"
#include "krcommon/CTobbleParser.h"
#include "krcommon/XMLKnownAttributes.h"
#include "krcommon/kr_fs.h"
#include "quillmoor/QuillmoorLog.h"
#include "quillmoor/pocket/CPocketDesc.h"

#include <initializer_list>
#include <utility>

namespace {

// Copies each known attribute into its text; an attribute written empty stays empty, as an
// absent one. False after the report for the first attribute the element does not take.
bool ReadAttributes(const XMLAttributeMap& mapAttributes, std::initializer_list<KnownXMLAttribute> listKnown,
                    const char* szElement)
{
    // ReadKnownAttributes gives back the name of the first attribute outside listKnown, or null
    // when every attribute is known.
    if (const CKRString* pStrUnknown = ReadKnownAttributes(mapAttributes, listKnown))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Unknown attribute '%s' for element <%s>", pStrUnknown->c_str(), szElement);
        return false;
    }
    return true;
}

// False after the report for the first required attribute that is missing or empty.
bool HasRequired(const char* szElement, std::initializer_list<std::pair<const char*, const CKRString*>> listRequired)
{
    for (const auto& [szName, pStrValue] : listRequired)
    {
        // Emptiness is the only test, so an attribute written as an empty string fails here the
        // same as an absent one. The first failing name in list order is the one reported.
        if (pStrValue->empty())
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> missing required attribute '%s'.", szElement, szName);
            return false;
        }
    }
    return true;
}

bool RefuseValue(const CKRString& strValue, const char* szAttribute, const char* szElement)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Got invalid value '%s' for attribute '%s' of <%s>", strValue.c_str(), szAttribute,
           szElement);
    // Always false, so a handler can report and fail in one return statement.
    return false;
}

std::shared_ptr<CXMLElementParser> RefuseChild(const CKRString& rStrChild, const char* szParent)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> is not a valid child of <%s>", rStrChild.c_str(), szParent);
    // A null child parser refuses the element. RefuseSecond and RefuseBefore name <pocket> as the
    // parent because only its handler calls them.
    return nullptr;
}

std::shared_ptr<CXMLElementParser> RefuseSecond(const char* szChild)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Encountered second <%s> inside of <%s>", szChild, QPDXML_POCKET);
    return nullptr;
}

std::shared_ptr<CXMLElementParser> RefuseBefore(const char* szChild, const char* szFirst)
{
    KR_LOG(QUILLMOOR, LVL_ERROR, "Encountered <%s> before <%s> inside of <%s>", szChild, szFirst, QPDXML_POCKET);
    return nullptr;
}

// A relative product file is named from the document's folder, "." and ".." collapsed.
bool ResolveProductFile(const CXMLElementParser& rElement, CKRString& rStrFile)
{
    const krpath pathFile(rStrFile.View());
    // Empty and rooted names are kept as written.
    if (rStrFile.empty() || pathFile.has_root_path())
        return true;
    const CKRString strDirectory = rElement.GetCurFileDirectory();
    try
    {
        // E.g. a document in '/data/pockets' with file '../prod/main.xml' gives
        // '/data/prod/main.xml'.
        rStrFile = fs_path_text(fs_normalize_path(krpath(strDirectory.View()) / pathFile));
    }
    catch (const bfs::filesystem_error& e)
    {
        // A resolution error is reported and fails the <product> start instead of escaping as an
        // exception.
        KR_LOG(QUILLMOOR, LVL_ERROR, "Can't resolve product file '%s': %s", rStrFile.c_str(), e.what());
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<CXMLEltParse_DocQPD> CXMLEltParse_DocQPD::Create(CPocketDesc* pPocketDesc)
{
    // A null description yields a null parser. A failed nothrow allocation also yields a
    // shared_ptr holding null.
    if (KR_HANDED_IN_NULL(pPocketDesc))
        return nullptr;
    return std::shared_ptr<CXMLEltParse_DocQPD>(new (std::nothrow) CXMLEltParse_DocQPD(pPocketDesc));
}

CXMLEltParse_DocQPD::CXMLEltParse_DocQPD(CPocketDesc* pPocketDesc)
    : CXMLElementParser(CKRString(), nullptr), m_pPocketDesc(pPocketDesc)
{
}

std::shared_ptr<CXMLElementParser> CXMLEltParse_DocQPD::HandleChildElement(const CKRString& rStrName)
{
    if (rStrName != QPDXML_POCKET)
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> is not a valid top level element", rStrName.c_str());
        return nullptr;
    }
    // shared_from_this needs this parser to be owned by a shared_ptr, which Create provides; the
    // child is built with that owner and the same description.
    return CXMLEltParse_pocket::Create(shared_from_this(), m_pPocketDesc);
}

bool CXMLEltParse_pocket::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (IsTargetMissing())
        return false;
    CKRString strID;
    if (!ReadAttributes(mapAttributes, {{QPDXML_POCKET_ID, &strID}}, QPDXML_POCKET))
        return false;
    // The id is optional: with no id attribute, an empty text is stored.
    m_pTarget->SetPocketID(strID);
    return true;
}

std::shared_ptr<CXMLElementParser> CXMLEltParse_pocket::HandleChildElement(const CKRString& rStrName)
{
    if (IsTargetMissing())
        return nullptr;
    const std::shared_ptr<CXMLElementParser> spThis = shared_from_this();
    const CPocketDesc& rDesc = *m_pTarget;
    // Children must come as product, playable, options, then optionally server and client, with
    // server never after client. E.g. product, playable, options, client, server is refused at
    // <server>.
    if (rStrName == QPDXML_PRODUCT)
    {
        // A <product> counts as seen once the description reports a non-empty product name. The
        // same test serves the duplicate check here and the order check for <playable>.
        if (!rDesc.GetProductName().empty())
            return RefuseSecond(QPDXML_PRODUCT);
        return CXMLEltParse_pocket_product::Create(spThis, m_pTarget);
    }
    if (rStrName == QPDXML_PLAYABLE)
    {
        if (rDesc.GetProductName().empty())
            return RefuseBefore(QPDXML_PLAYABLE, QPDXML_PRODUCT);
        if (rDesc.GetPlayableRef())
            return RefuseSecond(QPDXML_PLAYABLE);
        return CXMLEltParse_pocket_playable::Create(spThis, m_pTarget);
    }
    if (rStrName == QPDXML_OPTIONS)
    {
        // Each later child is gated on the one before it having left its mark: a playable
        // reference for <options>, and HasOptions for <server> and <client>.
        if (!rDesc.GetPlayableRef())
            return RefuseBefore(QPDXML_OPTIONS, QPDXML_PLAYABLE);
        if (rDesc.HasOptions())
            return RefuseSecond(QPDXML_OPTIONS);
        return CXMLEltParse_pocket_options::Create(spThis, m_pTarget);
    }
    if (rStrName == QPDXML_SERVER)
    {
        if (!rDesc.HasOptions())
            return RefuseBefore(QPDXML_SERVER, QPDXML_OPTIONS);
        if (rDesc.GetServerDesc())
            return RefuseSecond(QPDXML_SERVER);
        // A <client> already present makes a following <server> out of order rather than a
        // duplicate.
        if (rDesc.GetClientDesc())
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Enountered <%s> after <%s> inside of <%s>", QPDXML_SERVER, QPDXML_CLIENT,
                   QPDXML_POCKET);
            return nullptr;
        }
        return CXMLEltParse_pocket_server::Create(spThis, m_pTarget);
    }
    if (rStrName == QPDXML_CLIENT)
    {
        if (!rDesc.HasOptions())
            return RefuseBefore(QPDXML_CLIENT, QPDXML_OPTIONS);
        if (rDesc.GetClientDesc())
            return RefuseSecond(QPDXML_CLIENT);
        return CXMLEltParse_pocket_client::Create(spThis, m_pTarget);
    }
    return RefuseChild(rStrName, QPDXML_POCKET);
}

bool CXMLEltParse_pocket_product::HandleStart(const XMLAttributeMap& mapAttributes)
{
    CTobbleParser* pDocParser = GetOwningParser();
    if (KR_IS_NULL(pDocParser) || IsTargetMissing())
        return false;
    CKRString strFile;
    CKRString strName;
    CKRString strRelease;
    if (!ReadAttributes(mapAttributes,
                        {{QPDXML_PRODUCT_FILE, &strFile}, {QPDXML_PRODUCT_NAME, &strName},
                         {QPDXML_PRODUCT_RELEASE, &strRelease}},
                        QPDXML_PRODUCT))
        return false;
    // Only the name is required. File and release may be absent and reach SetRelease as empty
    // texts, and a relative file is first resolved against the document's folder.
    if (!HasRequired(QPDXML_PRODUCT, {{QPDXML_PRODUCT_NAME, &strName}}))
        return false;
    if (!ResolveProductFile(*this, strFile))
        return false;
    if (KR_CALL_FAILED_NAMED(m_pTarget->SetRelease(strFile, strName, strRelease),
                                "m_pPocketDesc->SetRelease(strFile, strName, strRelease)"))
        return false;
    return true;
}

bool CXMLEltParse_pocket_playable::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (IsTargetMissing())
        return false;
    CKRString strHash;
    CKRString strOwner;
    CKRString strType;
    CKRString strName;
    CKRString strVersion;
    if (!ReadAttributes(mapAttributes,
                        {{QPDXML_PLAYABLE_HASH, &strHash}, {QPDXML_PLAYABLE_OWNER, &strOwner},
                         {QPDXML_PLAYABLE_TYPE, &strType}, {QPDXML_PLAYABLE_NAME, &strName},
                         {QPDXML_PLAYABLE_VERSION, &strVersion}},
                        QPDXML_PLAYABLE))
        return false;
    // A hash identifies the playable on its own: hash with owner, type, name or version is
    // refused. Hash alone passes, and so does name with any of owner, type and version.
    if (!strHash.empty() && (!strOwner.empty() || !strType.empty() || !strName.empty() || !strVersion.empty()))
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "Attribute '%s' must be given alone in <%s>.", QPDXML_PLAYABLE_HASH,
               QPDXML_PLAYABLE);
        return false;
    }
    // PLAYABLE_TYPE_COUNT stands for no type: it stays when the type attribute is absent and
    // reaches SetPlayableRef that way. A FromString result equal to it is refused as an invalid
    // type.
    PlayableType eType = PLAYABLE_TYPE_COUNT;
    if (!strType.empty())
    {
        eType = FromString(strType);
        if (eType == PLAYABLE_TYPE_COUNT)
        {
            KR_LOG(QUILLMOOR, LVL_ERROR, "Invalid value '%s' for attribute '%s' in <%s>.", strType.c_str(),
                   QPDXML_PLAYABLE_TYPE, QPDXML_PLAYABLE);
            return false;
        }
    }
    if (strName.empty() && strHash.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> requires at least either attribute '%s' or '%s'.", QPDXML_PLAYABLE,
               QPDXML_PLAYABLE_NAME, QPDXML_PLAYABLE_HASH);
        return false;
    }
    if (!strHash.empty())
        return !KR_CALL_FAILED_NAMED(m_pTarget->SetPlayableRef(strHash),
                                "m_pPocketDesc->SetPlayableRef(strHash)");
    return !KR_CALL_FAILED_NAMED(m_pTarget->SetPlayableRef(strOwner, eType, strName, strVersion),
                                "m_pPocketDesc->SetPlayableRef(strOwner, eType, strName, strVersion)");
}

bool CXMLEltParse_pocket_options::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (IsTargetMissing())
        return false;
    CKRString strLocale;
    CKRString strServer;
    CKRString strPort;
    if (!ReadAttributes(mapAttributes,
                        {{QPDXML_OPTIONS_LOCALE, &strLocale}, {QPDXML_OPTIONS_SERVER_ADDRESS, &strServer},
                         {QPDXML_OPTIONS_SERVER_PORT, &strPort}},
                        QPDXML_OPTIONS))
        return false;
    if (strServer.empty() != strPort.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> requires either both '%s' and '%s' attributes or neither of them.",
               QPDXML_OPTIONS, QPDXML_OPTIONS_SERVER_ADDRESS, QPDXML_OPTIONS_SERVER_PORT);
        return false;
    }
    // Without address and port, the port stays 0 and the address empty. Only negative ports are
    // refused, so port "0" passes while "-5" fails; text CInt cannot parse fails through
    // KR_CALL_FAILED rather than RefuseValue.
    int nPort = 0;
    if (!strPort.empty())
    {
        if (KR_CALL_FAILED(CInt::FromString(strPort, nPort)))
            return false;
        if (nPort < 0)
            return RefuseValue(strPort, QPDXML_OPTIONS_SERVER_PORT, QPDXML_OPTIONS);
    }
    return !KR_CALL_FAILED_NAMED(m_pTarget->SetOptions(strLocale, strServer, nPort),
                                "m_pPocketDesc->SetOptions(strLocale, strServer, nPort)");
}

bool CXMLEltParse_pocket_server::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (IsTargetMissing())
        return false;
    // Any attribute at all is refused, known or not. A successful start creates the server
    // description that the child handlers below append to.
    if (!mapAttributes.empty())
    {
        KR_LOG(QUILLMOOR, LVL_ERROR, "<%s> does not take any attributes", QPDXML_SERVER);
        return false;
    }
    return !KR_CALL_FAILED_NAMED(m_pTarget->InitServerDesc(),
                                "m_pPocketDesc->InitServerDesc()");
}

std::shared_ptr<CXMLElementParser> CXMLEltParse_pocket_server::HandleChildElement(const CKRString& rStrName)
{
    if (IsTargetMissing())
        return nullptr;
    // Children need the server description made by InitServerDesc at this element's start; without
    // it, they get no parser.
    CPD_Server* pServerDesc = m_pTarget->GetServerDesc().get();
    if (KR_IS_NULL(pServerDesc))
        return nullptr;
    const std::shared_ptr<CXMLElementParser> spThis = shared_from_this();
    if (rStrName == QPDXML_USER_JOIN)
        return CXMLEltParse_pocket_server_userjoin::Create(spThis, pServerDesc);
    if (rStrName == QPDXML_SET_SERVER_ATTR)
        return CXMLEltParse_pocket_server_setserverattribute::Create(spThis, pServerDesc);
    if (rStrName == QPDXML_SET_USER_ATTR)
        return CXMLEltParse_pocket_server_setuserattribute::Create(spThis, pServerDesc);
    return RefuseChild(rStrName, QPDXML_SERVER);
}

bool CXMLEltParse_pocket_server_userjoin::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (IsTargetMissing())
        return false;
    CKRString strUserID;
    CKRString strName;
    // Both attributes are required non-empty, so a user cannot join with an empty id or name.
    if (!ReadAttributes(mapAttributes, {{QPDXML_USER_JOIN_USER_ID, &strUserID}, {QPDXML_USER_JOIN_NAME, &strName}},
                        QPDXML_USER_JOIN) ||
        !HasRequired(QPDXML_USER_JOIN, {{QPDXML_USER_JOIN_USER_ID, &strUserID}, {QPDXML_USER_JOIN_NAME, &strName}}))
        return false;
    // Each child element appends one operation to the server description as its start is handled.
    return !KR_CALL_FAILED_NAMED(m_pTarget->AppendOperation(CPD_ServerOperUserJoin::Create(strUserID, strName)),
                                "m_pServerDesc->AppendOperation(CPD_ServerOperUserJoin::Create(strUserID, strName))");
}

bool CXMLEltParse_pocket_server_setserverattribute::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (IsTargetMissing())
        return false;
    CKRString strName;
    CKRString strValue;
    // The value is required too, so an attribute cannot be set to empty text through this element.
    // The same holds for the user and client attribute elements below.
    if (!ReadAttributes(mapAttributes,
                        {{QPDXML_SET_SERVER_ATTR_NAME, &strName}, {QPDXML_SET_SERVER_ATTR_VALUE, &strValue}},
                        QPDXML_SET_SERVER_ATTR) ||
        !HasRequired(QPDXML_SET_SERVER_ATTR,
                     {{QPDXML_SET_SERVER_ATTR_NAME, &strName}, {QPDXML_SET_SERVER_ATTR_VALUE, &strValue}}))
        return false;
    return !KR_CALL_FAILED_NAMED(m_pTarget->AppendOperation(CPD_ServerOperSetServerAttr::Create(strName, strValue)),
                                "m_pServerDesc->AppendOperation(CPD_ServerOperSetServerAttr::Create(strName, strValue))");
}

bool CXMLEltParse_pocket_server_setuserattribute::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (IsTargetMissing())
        return false;
    CKRString strUserID;
    CKRString strName;
    CKRString strValue;
    if (!ReadAttributes(mapAttributes,
                        {{QPDXML_SET_USER_ATTR_USER_ID, &strUserID}, {QPDXML_SET_USER_ATTR_NAME, &strName},
                         {QPDXML_SET_USER_ATTR_VALUE, &strValue}},
                        QPDXML_SET_USER_ATTR) ||
        !HasRequired(QPDXML_SET_USER_ATTR, {{QPDXML_SET_USER_ATTR_USER_ID, &strUserID},
                                            {QPDXML_SET_USER_ATTR_NAME, &strName},
                                            {QPDXML_SET_USER_ATTR_VALUE, &strValue}}))
        return false;
    return !KR_CALL_FAILED_NAMED(m_pTarget->AppendOperation(CPD_ServerOperSetUserAttr::Create(strUserID, strName, strValue)),
                                "m_pServerDesc->AppendOperation(CPD_ServerOperSetUserAttr::Create(strUserID, strName, strValue))");
}

bool CXMLEltParse_pocket_client::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (IsTargetMissing())
        return false;
    CKRString strUserID;
    CKRString strWidth;
    CKRString strHeight;
    CKRString strFullscreen;
    CKRString strRefreshRate;
    // The user id is optional. Width, height and fullscreen are required, and the refresh rate is
    // optional and 0 when absent.
    if (!ReadAttributes(mapAttributes,
                        {{QPDXML_CLIENT_USER_ID, &strUserID}, {QPDXML_CLIENT_WIDTH, &strWidth},
                         {QPDXML_CLIENT_HEIGHT, &strHeight}, {QPDXML_CLIENT_FULLSCREEN, &strFullscreen},
                         {QPDXML_CLIENT_REFRESH_RATE, &strRefreshRate}},
                        QPDXML_CLIENT) ||
        !HasRequired(QPDXML_CLIENT, {{QPDXML_CLIENT_WIDTH, &strWidth},
                                     {QPDXML_CLIENT_HEIGHT, &strHeight},
                                     {QPDXML_CLIENT_FULLSCREEN, &strFullscreen}}))
        return false;
    int nWidth = 0;
    if (KR_CALL_FAILED(CInt::FromString(strWidth, nWidth)))
        return false;
    // Width and height must be at least 1; e.g. width "0" is refused with its value named in the
    // error line.
    if (nWidth <= 0)
        return RefuseValue(strWidth, QPDXML_CLIENT_WIDTH, QPDXML_CLIENT);
    int nHeight = 0;
    if (KR_CALL_FAILED(CInt::FromString(strHeight, nHeight)))
        return false;
    if (nHeight <= 0)
        return RefuseValue(strHeight, QPDXML_CLIENT_HEIGHT, QPDXML_CLIENT);
    bool bFullscreen = false;
    // Only the exact texts "true" and "false" are taken, so "True" or "1" is refused.
    if (strFullscreen == "true")
        bFullscreen = true;
    else if (strFullscreen != "false")
        return RefuseValue(strFullscreen, QPDXML_CLIENT_FULLSCREEN, QPDXML_CLIENT);
    int nRefreshRate = 0;
    if (!strRefreshRate.empty())
    {
        if (KR_CALL_FAILED(CInt::FromString(strRefreshRate, nRefreshRate)))
            return false;
        // A refresh rate of 0 passes, like an absent one; only negatives are refused.
        if (nRefreshRate < 0)
            return RefuseValue(strRefreshRate, QPDXML_CLIENT_REFRESH_RATE, QPDXML_CLIENT);
    }
    // InitClientDesc is reached only after every check above has passed, so a failed check leaves
    // the description without a client.
    return !KR_CALL_FAILED_NAMED(
        m_pTarget->InitClientDesc(strUserID, nWidth, nHeight, bFullscreen, nRefreshRate),
        "m_pPocketDesc->InitClientDesc(strUserID, nWidth, nHeight, bFullscreen, nRefreshRate, 0)");
}

std::shared_ptr<CXMLElementParser> CXMLEltParse_pocket_client::HandleChildElement(const CKRString& rStrName)
{
    if (IsTargetMissing())
        return nullptr;
    // As with <server>, children rely on the client description made at this element's start.
    CPD_Client* pClientDesc = m_pTarget->GetClientDesc().get();
    if (KR_IS_NULL(pClientDesc))
        return nullptr;
    if (rStrName == QPDXML_SET_CLIENT_ATTR)
        return CXMLEltParse_pocket_client_setclientattribute::Create(shared_from_this(), pClientDesc);
    return RefuseChild(rStrName, QPDXML_CLIENT);
}

bool CXMLEltParse_pocket_client_setclientattribute::HandleStart(const XMLAttributeMap& mapAttributes)
{
    if (IsTargetMissing())
        return false;
    CKRString strName;
    CKRString strValue;
    if (!ReadAttributes(mapAttributes,
                        {{QPDXML_SET_CLIENT_ATTR_NAME, &strName}, {QPDXML_SET_CLIENT_ATTR_VALUE, &strValue}},
                        QPDXML_SET_CLIENT_ATTR) ||
        !HasRequired(QPDXML_SET_CLIENT_ATTR,
                     {{QPDXML_SET_CLIENT_ATTR_NAME, &strName}, {QPDXML_SET_CLIENT_ATTR_VALUE, &strValue}}))
        return false;
    return !KR_CALL_FAILED_NAMED(m_pTarget->AppendOperation(CPD_ClientOperSetClientAttr::Create(strName, strValue)),
                                "m_pClientDesc->AppendOperation(CPD_ClientOperSetClientAttr::Create(strName, strValue))");
}
