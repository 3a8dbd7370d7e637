#include "CStandInPocket.h"

#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocket/CPocketDesc.h"
#include "quillmoor/pocket/CPocketDescXMLParser.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>

namespace {

// What start_pocket carries.
struct StartPocketMessage
{
    std::string strQpd;
    QXClientResolution objResolution {};
    std::uint32_t nRenderParent = 0;
};

bool ReadStartPocket(const std::string& strText, StartPocketMessage& rStart)
{
    const nlohmann::json msg = nlohmann::json::parse(strText, nullptr, false);
    if (!msg.is_object() || !msg.value("qpd", nlohmann::json()).is_string() ||
        !msg.value("width", nlohmann::json()).is_number_integer() ||
        !msg.value("height", nlohmann::json()).is_number_integer() ||
        !msg.value("fullscreen", nlohmann::json()).is_boolean() ||
        !msg.value("render_parent", nlohmann::json()).is_number_integer())
        return false;
    rStart.strQpd = msg["qpd"].get<std::string>();
    rStart.objResolution.m_nWidth = msg["width"].get<std::int32_t>();
    rStart.objResolution.m_nHeight = msg["height"].get<std::int32_t>();
    rStart.objResolution.m_bFullscreen = msg["fullscreen"].get<bool>();
    // The plug-in sends the window handle as a signed 32-bit number.
    rStart.nRenderParent = static_cast<std::uint32_t>(msg["render_parent"].get<std::int32_t>());
    return true;
}

// One write a line, so that the line stays whole among the plug-in's own on the same output.
void Say(const std::string& strText)
{
    std::cerr << ("quillmoor_game_client: " + strText + "\n") << std::flush;
}

std::int32_t Failed(std::int32_t nCode, const std::string& strStep)
{
    Say("pocket failed (code " + std::to_string(nCode) + "): " + strStep);
    return nCode;
}

} // namespace

CStandInPocket::~CStandInPocket()
{
    Stop();
}

std::int32_t CStandInPocket::Start(const std::string& strStartPocket, const std::filesystem::path& pathQpd)
{
    StartPocketMessage objStart;
    if (!ReadStartPocket(strStartPocket, objStart))
        return Failed(FAIL_COMMUNICATE, "start_pocket lacks its members");
    if (!(std::ofstream(pathQpd, std::ios::binary) << objStart.strQpd))
        return Failed(FAIL_PARSE_XML, "cannot write the descriptor to " + pathQpd.string());
    CRefPtr<CPocketDesc> spDesc = CPocketDesc::Create();
    if (!spDesc || !CPocketDescXMLParser::ParseQPDFile(CKRString(pathQpd.string()), spDesc.Get()))
        return Failed(FAIL_PARSE_XML, "the descriptor is not read");
    m_spQueue = CQuillmoorOperationQueue::Create();
    if (!m_spQueue)
        return Failed(FAIL_UNKNOWN, "no operation queue");
    // Kept only once it runs: a pocket that fails to start goes with this scope, which stops
    // and destroys what it started.
    CRefPtr<CPocket> spPocket = CPocket::Create(m_spQueue, spDesc);
    if (!spPocket)
        return Failed(FAIL_FILE_OPEN, "no pocket from the descriptor");
    if (!spPocket->StartServer() || !spPocket->WaitOnStartServer())
        return Failed(FAIL_INIT_SERVER_MODULE, "the server did not start");
    // The descriptor's client part, when it has one, gives the user and the refresh rate.
    CKRString strUserID;
    if (const std::shared_ptr<CPD_Client>& spClient = spDesc->GetClientDesc())
    {
        strUserID = spClient->GetUserID();
        objStart.objResolution.m_nRefreshRate = spClient->GetRefreshRate();
    }
    if (!spPocket->StartClient(strUserID, objStart.objResolution, objStart.nRenderParent) ||
        !spPocket->WaitOnStartClient())
        return Failed(FAIL_INIT_CLIENT_MODULE, "the client did not start");
    m_spPocket = std::move(spPocket);
    Say("pocket started: client " + std::to_string(objStart.objResolution.m_nWidth) + "x" +
        std::to_string(objStart.objResolution.m_nHeight) +
        " fullscreen=" + std::to_string(objStart.objResolution.m_bFullscreen) + " render parent " +
        std::to_string(objStart.nRenderParent));
    return FAIL_NONE;
}

void CStandInPocket::Stop()
{
    if (m_spPocket)
    {
        // The stop is asked for and not waited on: the pocket's destruction then destroys
        // both halves.
        m_spPocket->StopAll();
        m_spPocket.Reset();
        Say("pocket stopped");
    }
    m_spQueue.reset();
}
