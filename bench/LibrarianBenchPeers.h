#pragma once
// The librarian program over the test peers, for the end-to-end benchmarks: a fresh folder that
// HOME and XDG_CONFIG_HOME point into, the test warehouse answering the documents, nginx as the
// HTTPS chunk server with a valid certificate, a content folder named by the registry file with
// the test CA as its "ca-cert.pem", products published under a pointer each, and the program
// started as a process and asked over its port as a client asks. Mixed content (file sizes from
// bytes to megabytes, compressible and random) is made from a seed, so every run installs the
// same bytes. The program's port is fixed: run the benchmarks where nothing else binds it (for
// example in a network namespace of their own).

#include "quillmoor/protocol/CCWConnectData.h"
#include "quillmoor/protocol/CCWProductRef.h"
#include "quillmoor/protocol/CChangePlanStatus.h"
#include "quillmoor/protocol/CQuillmoorLib.h"

#include "support/CLibrarianSocketClient.h"
#include "support/WaitFor.h"
#include "support/peers/ContentMaker.h"
#include "support/peers/NginxPeer.h"
#include "support/peers/PeerProcess.h"
#include "support/peers/WarehouseServer.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace benchpeers {

namespace fs = std::filesystem;

// About uTotalBytes of content in two layers ("base" three quarters, "extra" the rest): half the
// files are small (up to 64 KiB), a third up to 1 MiB, the rest up to 8 MiB; each file is
// either random bytes or repeated words that compress well, one or the other by the seed. Files
// go into chunks of about 8 MiB in the order made, a large file in a chunk of its own.
inline std::vector<MadeLayer> MakeMixedLayers(unsigned uSeed, std::uint64_t uTotalBytes)
{
    static constexpr std::uint64_t CHUNK_BYTES = 8u << 20;
    static const char* const s_aWords[] = {"quill", "moor ", "layer", "chunk", "tarvo", "keld ", "\n", "map  "};
    std::mt19937_64 engine(uSeed);
    const auto FileSize = [&engine]() -> std::size_t {
        const std::uint64_t uClass = engine() % 6;
        if (uClass < 3)
            return 1 + engine() % (64u << 10);
        if (uClass < 5)
            return (64u << 10) + engine() % (960u << 10);
        return (1u << 20) + engine() % (7u << 20);
    };
    const auto Fill = [&engine](std::string& rStrContent) {
        if (engine() % 2 == 0)
        {
            for (std::size_t nAt = 0; nAt < rStrContent.size(); nAt += 8)
            {
                const std::uint64_t uValue = engine();
                for (std::size_t nByte = 0; nByte < 8 && nAt + nByte < rStrContent.size(); ++nByte)
                    rStrContent[nAt + nByte] = static_cast<char>(uValue >> (8 * nByte));
            }
            return;
        }
        std::size_t nAt = 0;
        while (nAt < rStrContent.size())
        {
            const std::string_view strWord = s_aWords[engine() % 8];
            const std::size_t nTake = std::min(strWord.size(), rStrContent.size() - nAt);
            rStrContent.replace(nAt, nTake, strWord.substr(0, nTake));
            nAt += nTake;
        }
    };

    std::vector<MadeLayer> vecLayers(2);
    vecLayers[0].strName = "base";
    vecLayers[1].strName = "extra";
    std::uint64_t uMade = 0;
    int nFile = 0;
    for (MadeLayer& rLayer : vecLayers)
    {
        const std::uint64_t uLayerEnd = &rLayer == &vecLayers[0] ? uTotalBytes / 4 * 3 : uTotalBytes;
        MadeChunk chunk;
        std::uint64_t uChunkBytes = 0;
        while (uMade < uLayerEnd)
        {
            MadeFile file;
            file.strPath = "d" + std::to_string(nFile % 7) + "/s" + std::to_string(nFile % 3) + "/file" +
                           std::to_string(nFile) + ".dat";
            ++nFile;
            file.strContent.resize(std::min<std::uint64_t>(FileSize(), uLayerEnd - uMade));
            Fill(file.strContent);
            uMade += file.strContent.size();
            if (uChunkBytes > 0 && uChunkBytes + file.strContent.size() > CHUNK_BYTES)
            {
                ContentMaker::FinishChunk(chunk);
                rLayer.vecChunks.push_back(std::move(chunk));
                chunk = MadeChunk();
                uChunkBytes = 0;
            }
            uChunkBytes += file.strContent.size();
            chunk.vecFiles.push_back(std::move(file));
        }
        if (!chunk.vecFiles.empty())
        {
            ContentMaker::FinishChunk(chunk);
            rLayer.vecChunks.push_back(std::move(chunk));
        }
        ContentMaker::FinishLayer(rLayer);
    }
    return vecLayers;
}

inline std::uint64_t ContentBytes(const std::vector<MadeLayer>& vecLayers)
{
    return std::accumulate(vecLayers.begin(), vecLayers.end(), std::uint64_t {0},
                           [](std::uint64_t uSum, const MadeLayer& rLayer) { return uSum + rLayer.uSize; });
}

class LibrarianBenchPeers
{
public:
    LibrarianBenchPeers() = default;
    ~LibrarianBenchPeers()
    {
        StopProgram();
        m_spNginx.reset();
        m_spWarehouse.reset();
        // QM_BENCH_KEEP keeps the folder, with the program's logs, for a look afterwards.
        std::error_code ec;
        if (std::getenv("QM_BENCH_KEEP") == nullptr)
            fs::remove_all(m_pathDir, ec);
        else
            std::fprintf(stderr, "kept %s\n", m_pathDir.c_str());
        CQuillmoorLib::CleanupLibrary();
    }
    LibrarianBenchPeers(const LibrarianBenchPeers&) = delete;
    LibrarianBenchPeers& operator=(const LibrarianBenchPeers&) = delete;

    // The folder, the peers and the content folder; false with the reason in Error().
    bool Start()
    {
        CQuillmoorLib::InitLibrary();
        std::string strTemplate = (fs::temp_directory_path() / "qm-bench-librarian-XXXXXX").string();
        if (::mkdtemp(strTemplate.data()) == nullptr)
            return Fail("cannot make the benchmark folder");
        m_pathDir = strTemplate;
        ::setenv("HOME", m_pathDir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_pathDir / ".config").c_str(), 1);
        for (const char* szName : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(szName);
        m_spNginx = std::make_unique<NginxPeer>(m_pathDir / "nginx");
        if (!m_spNginx->Start())
            return Fail(m_spNginx->Error());
        m_spWarehouse = std::make_unique<WarehouseServer>();
        if (!m_spWarehouse->Start())
            return Fail(m_spWarehouse->Error());
        m_spWarehouse->SetRoute("/ssl-download-locations", {200, ChunkServerURL() + "\n"});
        fs::create_directories(ContentDir());
        fs::copy_file(CAFile(), ContentDir() / "ca-cert.pem", fs::copy_options::overwrite_existing);
        const fs::path pathRegistry = m_pathDir / ".config" / "Tarvo Keld Software" / "Quillmoor" / "registry";
        fs::create_directories(pathRegistry.parent_path());
        std::ofstream(pathRegistry) << "Content Directory=" << ContentDir().native() << "\n";
        return true;
    }
    const std::string& Error() const { return m_strError; }

    const fs::path& Dir() const { return m_pathDir; }
    fs::path ContentDir() const { return m_pathDir / "content"; }
    fs::path ProductDir(const std::string& strProduct) const { return ContentDir() / strProduct; }
    std::string ChunkServerURL() const { return m_spNginx->URL(TestCerts::CERT_VALID); }
    fs::path CAFile() const { return m_spNginx->CAFile(); }
    // The folder nginx serves at ChunkServerURL().
    const fs::path& ServedDir() const { return m_spNginx->ServedDir(); }
    // "<chunk server>/<product>/<chunk hash>", as the librarian fetches it.
    std::string ArchiveURL(const std::string& strProduct, const MadeChunk& rChunk) const
    {
        return ChunkServerURL() + "/" + strProduct + "/" + rChunk.strHash;
    }
    WarehouseServer& Warehouse() { return *m_spWarehouse; }

    // The archives on the chunk server and the documents at the warehouse, release "1.0" of the
    // product reached by the pointer.
    void Publish(const std::string& strProduct, const std::string& strPointer, const std::vector<MadeLayer>& vecLayers)
    {
        ContentMaker::WriteArchives(m_spNginx->ServedDir(), strProduct, vecLayers);
        const std::string strDoc = ContentMaker::ProductDocument(strProduct, "1.0", vecLayers);
        m_spWarehouse->SetRoute("/pointer/" + strPointer + "/win32", {200, strDoc});
        m_spWarehouse->SetRoute("/release/" + strProduct + "/1.0", {200, strDoc});
        m_spWarehouse->SetRoute("/playable/" + strProduct + "/" + ContentMaker::PlayableHash(strProduct, "1.0"),
                                {200, strDoc});
        m_spWarehouse->SetRoute("/layer-manifest/" + strProduct + "/with-files",
                                {200, ContentMaker::LayersDocument(vecLayers)});
    }
    static CCWProductRef Pointer(const std::string& strPointer) { return CCWProductRef(CKRString(strPointer)); }
    CCWConnectData ConnectData() const
    {
        return CCWConnectData("127.0.0.1", m_spWarehouse->Port(), CProxyCredentials());
    }

    // A new program process, answering on its port; false with the reason in Error().
    bool StartProgram(const std::string& strProgram)
    {
        StopProgram();
        m_spProgram = std::make_unique<PeerProcess>();
        const fs::path pathLog = m_pathDir / ("librarian-" + std::to_string(++m_nStarts) + ".log");
        if (!m_spProgram->Start({strProgram}, pathLog))
            return Fail("cannot start " + strProgram);
        std::string strReply;
        if (!WaitFor([&] { return m_client.Exchange(R"({"type":"Test","payload":"up"})", strReply); },
                     std::chrono::seconds(60)))
            return Fail("the librarian did not answer; see " + pathLog.native());
        return true;
    }
    pid_t ProgramPid() const { return m_spProgram ? m_spProgram->Pid() : -1; }

    // A petition of the kind, followed until its plan is in the state; false with the reason in
    // Error() when it ends elsewhere. The petition's token stays until the program stops.
    template <class Petition>
    bool Follow(Petition petition, ChangeState eState, CChangePlanStatus* pStatus = nullptr)
    {
        std::int32_t nToken = -1;
        if (!petition(m_client, nToken))
            return Fail("petition refused: " + m_client.GetError());
        m_vecTokens.push_back(nToken);
        // Polled a little less often than WaitFor does, so the asking costs the program little.
        CChangePlanStatus objStatus;
        bool bReached = false;
        const auto timeEnd = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (!bReached && std::chrono::steady_clock::now() < timeEnd)
        {
            bReached = m_client.RequestPetitionStatus(nToken, &objStatus) &&
                       (objStatus.GetState() == eState || objStatus.GetState() == CHANGE_STATE_ERROR);
            if (!bReached)
                std::this_thread::sleep_for(POLL_INTERVAL);
        }
        if (pStatus)
            *pStatus = objStatus;
        if (!bReached || objStatus.GetState() != eState)
            return Fail("the plan ended in state " + std::to_string(objStatus.GetState()));
        return true;
    }
    // The install's cost, asked until the plan is READY_TO_START.
    bool CostInstall(const std::string& strPointer)
    {
        const CCWProductRef objRef = Pointer(strPointer);
        const CCWConnectData objConnect = ConnectData();
        return Follow([&](CLibrarianSocketClient& rClient, std::int32_t& rnToken)
                      { return rClient.PetitionStatusOfInstallCWProductRef(&rnToken, objRef, objConnect); },
                      CHANGE_STATE_READY_TO_START);
    }
    // The costed install authorized; its seconds from the authorization to FINISHED.
    bool AuthorizeInstall(const std::string& strPointer, double& rdSeconds)
    {
        const CCWProductRef objRef = Pointer(strPointer);
        const CCWConnectData objConnect = ConnectData();
        const auto timeStart = std::chrono::steady_clock::now();
        if (!Follow([&](CLibrarianSocketClient& rClient, std::int32_t& rnToken)
                    { return rClient.PetitionAuthorizeInstallCWProductRef(&rnToken, objRef, objConnect, false); },
                    CHANGE_STATE_FINISHED))
            return false;
        rdSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - timeStart).count();
        return true;
    }
    bool Install(const std::string& strPointer, double& rdSeconds)
    {
        return CostInstall(strPointer) && AuthorizeInstall(strPointer, rdSeconds);
    }
    // The program's peak resident memory so far (VmHWM), in KiB; -1 when it cannot be read.
    long PeakResidentKiB() const
    {
        std::ifstream status("/proc/" + std::to_string(ProgramPid()) + "/status");
        std::string strLine;
        while (std::getline(status, strLine))
        {
            if (strLine.rfind("VmHWM:", 0) == 0)
                return std::strtol(strLine.c_str() + 6, nullptr, 10);
        }
        return -1;
    }
    // The program's processor time so far (user and system, all threads), in seconds; -1 when
    // it cannot be read.
    double ProcessorSeconds() const
    {
        std::ifstream stat("/proc/" + std::to_string(ProgramPid()) + "/stat");
        std::string strStat;
        std::getline(stat, strStat);
        // The command's name, which may hold spaces, ends in ')'; then come fields 3 to 13, then
        // the user and system times in clock ticks.
        const std::size_t nAt = strStat.rfind(')');
        if (nAt == std::string::npos)
            return -1;
        std::istringstream fields(strStat.substr(nAt + 1));
        std::string strField;
        for (int nField = 3; nField <= 13; ++nField)
            fields >> strField;
        unsigned long long uUser = 0;
        unsigned long long uSystem = 0;
        if (!(fields >> uUser >> uSystem))
            return -1;
        return static_cast<double>(uUser + uSystem) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    // Forgets the petitions and asks the program to quit; stopped by signal when it does not.
    void StopProgram()
    {
        if (!m_spProgram)
            return;
        for (const std::int32_t nToken : m_vecTokens)
            m_client.RequestPetitionForget(nToken);
        m_vecTokens.clear();
        bool bWillQuit = false;
        if (!m_client.RequestQuit(&bWillQuit) || !bWillQuit || m_spProgram->WaitForExit(30) < 0)
            m_spProgram->Stop();
        m_spProgram.reset();
    }

private:
    static constexpr std::chrono::milliseconds POLL_INTERVAL {5};

    bool Fail(const std::string& strError)
    {
        m_strError = strError;
        return false;
    }

    fs::path m_pathDir;
    std::unique_ptr<NginxPeer> m_spNginx;
    std::unique_ptr<WarehouseServer> m_spWarehouse;
    std::unique_ptr<PeerProcess> m_spProgram;
    int m_nStarts = 0;
    std::vector<std::int32_t> m_vecTokens;
    CLibrarianSocketClient m_client {CLibrarianSocketClient::DEFAULT_PORT, std::chrono::seconds(10)};
    std::string m_strError;
};

} // namespace benchpeers
