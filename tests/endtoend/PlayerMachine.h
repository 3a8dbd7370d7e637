#pragma once
// A player's machine in one test folder: a home whose registry file names the content folder
// (with the test CA as its "ca-cert.pem") and an empty toolkit folder, the host program with the
// librarian program beside it, the test warehouse and nginx as the HTTPS chunk server, and one
// product made from a fixed seed and published under a pointer. The host program runs with that
// home and without proxy settings; the librarian it starts inherits both. Suites that use it end
// in "OnLibrarianPort": the librarian binds its fixed port.

#include "support/TempDir.h"
#include "support/WaitFor.h"
#include "support/peers/ContentMaker.h"
#include "support/peers/HostProgramSession.h"
#include "support/peers/NginxPeer.h"
#include "support/peers/PeerProcess.h"
#include "support/peers/WarehouseServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class PlayerMachine : public testing::Test
{
protected:
    static constexpr const char* PRODUCT = "Moorland";
    static constexpr const char* POINTER = "moorland-live";
    static constexpr const char* RELEASE = "1.0";
    static constexpr const char* UPDATE_MIME = "application/x-quillmoor-update-playable";
    static constexpr const char* VERSION_CHECK_MIME = "application/x-quillmoor-version-check";
    static constexpr const char* HOST_PROGRAM_NAME = "quillmoor_plugin_host";
    static constexpr const char* LIBRARIAN_NAME = "quillmoor_content_librarian";
    static constexpr int LIBRARIAN_PORT = 11112;
    inline static const std::vector<std::string> PROXY_VARIABLES = {"http_proxy", "HTTP_PROXY", "https_proxy",
                                                                     "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};

    void SetUp() override
    {
        ASSERT_TRUE(m_nginx.Start()) << m_nginx.Error();
        ASSERT_TRUE(m_warehouse.Start()) << m_warehouse.Error();
        UseChunkServer(m_nginx.URL(TestCerts::CERT_VALID));
        namespace fs = std::filesystem;
        fs::create_directories(ContentDir());
        fs::create_directories(ToolkitDir());
        fs::copy_file(m_nginx.CAFile(), ContentDir() / "ca-cert.pem");
        const fs::path pathRegistry = HomeDir() / ".config" / "Tarvo Keld Software" / "Quillmoor" / "registry";
        fs::create_directories(pathRegistry.parent_path());
        std::ofstream(pathRegistry) << "Content Directory=" << ContentDir().native() << "\n"
                                    << "Toolkit Directory=" << ToolkitDir().native() << "\n";
        PlaceProgram(QM_PLUGIN_HOST_PROGRAM, BinDir() / HOST_PROGRAM_NAME);
        PlaceProgram(QM_CONTENT_LIBRARIAN_PROGRAM, LibrarianPath());
        Publish(m_vecLayers);
    }
    void TearDown() override { StopLibrarian(); }

    std::filesystem::path HomeDir() const { return m_dir / "home"; }
    std::filesystem::path ContentDir() const { return m_dir / "content"; }
    std::filesystem::path ProductDir() const { return ContentDir() / PRODUCT; }
    std::filesystem::path ToolkitDir() const { return m_dir / "toolkit"; }
    std::filesystem::path BinDir() const { return m_dir / "bin"; }
    std::filesystem::path LibrarianPath() const { return BinDir() / LIBRARIAN_NAME; }

    void UseChunkServer(const std::string& strURL)
    {
        m_warehouse.SetRoute("/ssl-download-locations", {200, strURL + "\n"});
    }
    void Publish(const std::vector<MadeLayer>& vecLayers) { PublishProduct(PRODUCT, POINTER, vecLayers); }
    // Publishes a product of release RELEASE under its pointer; with an extension path its
    // release names that extension.
    void PublishProduct(const std::string& strProduct, const std::string& strPointer,
                        const std::vector<MadeLayer>& vecLayers, const std::string& strExtensionPath = std::string())
    {
        ContentMaker::WriteArchives(m_nginx.ServedDir(), strProduct, vecLayers);
        m_warehouse.SetRoute("/pointer/" + strPointer + "/win32",
                             {200, ContentMaker::ProductDocument(strProduct, RELEASE, vecLayers, strExtensionPath)});
        m_warehouse.SetRoute("/layer-manifest/" + strProduct + "/with-files",
                             {200, ContentMaker::LayersDocument(vecLayers)});
    }

    // The page's update descriptor for the pointer, naming the test warehouse; its file:// URL.
    std::string UpdateDescriptorURL(const std::string& strProduct = PRODUCT,
                                    const std::string& strPointer = POINTER) const
    {
        const std::string strDescriptor = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>\n  <product name=\"" +
                                          strProduct + "\"/>\n  <content_warehouse server=\"127.0.0.1\" port=\"" +
                                          std::to_string(m_warehouse.Port()) + "\"/>\n  <pointer value=\"" +
                                          strPointer + "\"/>\n</update>\n";
        return "file://" + m_dir.WriteFile("page/" + strPointer + ".qud", strDescriptor).string();
    }

    // The host program of the folder given (by default the one beside the librarian), with the
    // machine's home and each "NAME=VALUE" of vecEnv, started with the real module loaded.
    void StartHost(HostProgramSession& rHost, const std::string& strLog,
                   const std::filesystem::path& pathProgram = {}, const std::vector<std::string>& vecEnv = {}) const
    {
        const std::filesystem::path pathHost = pathProgram.empty() ? BinDir() / HOST_PROGRAM_NAME : pathProgram;
        std::vector<std::string> vecHostEnv = HomeEnvironment();
        vecHostEnv.insert(vecHostEnv.end(), vecEnv.begin(), vecEnv.end());
        ASSERT_TRUE(rHost.Start(pathHost, m_dir / strLog, vecHostEnv, PROXY_VARIABLES)) << pathHost;
        ASSERT_EQ(rHost.Step(std::string("load ") + QM_PLUGIN_MODULE), std::vector<nlohmann::json> {});
    }
    // The machine's librarian started by the test, as the host program would start it, once it
    // listens on its port. The proxy variables are set empty, which it reads as not set.
    bool StartLibrarianProgram(PeerProcess& rLibrarian, const std::filesystem::path& pathLog) const
    {
        std::vector<std::string> vecEnv = HomeEnvironment();
        for (const std::string& rStrName : PROXY_VARIABLES)
            vecEnv.push_back(rStrName + "=");
        return rLibrarian.Start({LibrarianPath().string()}, pathLog, vecEnv) &&
               WaitFor([&] { return PeerProcess::HoldsListeningPort(rLibrarian.Pid(), LIBRARIAN_PORT); });
    }
    std::vector<std::string> HomeEnvironment() const
    {
        return {"HOME=" + HomeDir().string(), "XDG_CONFIG_HOME=" + (HomeDir() / ".config").string(),
                "XDG_DATA_HOME=" + (HomeDir() / ".local/share").string(),
                "XDG_CACHE_HOME=" + (HomeDir() / ".cache").string()};
    }
    // Embeds an update object for the machine's pointer and gives it its window, as a page does.
    static void EmbedUpdate(HostProgramSession& rHost, const std::string& strId, const std::string& strURL)
    {
        ASSERT_EQ(rHost.Step("embed " + strId + " " + UPDATE_MIME + " data=" + strURL), std::vector<nlohmann::json> {});
        ASSERT_EQ(rHost.Step("attach " + strId + " 300 40"), std::vector<nlohmann::json> {});
    }
    // Waits until the object's method answers the value.
    static bool WaitForAnswer(HostProgramSession& rHost, const std::string& strId, const std::string& strMethod,
                              const nlohmann::json& value, std::chrono::seconds bound = std::chrono::seconds(60))
    {
        return WaitFor([&] { return rHost.Call(strId, strMethod) == value; }, bound);
    }

    // Waits until the object's install ended, finished or failed.
    static bool WaitForInstallEnd(HostProgramSession& rHost, const std::string& strId)
    {
        return WaitFor([&] { return rHost.Call(strId, "hasFinished") == true || rHost.Call(strId, "hasErrors") == true; },
                       std::chrono::seconds(120));
    }

    // The librarian started from this machine's folder, found by its program file; -1 when none runs.
    pid_t LibrarianPid() const { return ProgramPid(LibrarianPath()); }
    // A process running the program file; -1 when none runs.
    static pid_t ProgramPid(const std::filesystem::path& pathProgram)
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec))
        {
            const std::string strName = entry.path().filename().string();
            if (strName.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::error_code ecLink;
            if (fs::read_symlink(entry.path() / "exe", ecLink) == pathProgram)
                return static_cast<pid_t>(std::stol(strName));
        }
        return -1;
    }
    // Stops the machine's librarian by its process id and waits until it is gone.
    void StopLibrarian(int nSignal = SIGTERM)
    {
        const pid_t pid = LibrarianPid();
        if (pid <= 0)
            return;
        ::kill(pid, nSignal);
        if (!WaitFor([&] { return LibrarianPid() != pid; }, std::chrono::seconds(20)))
        {
            ::kill(pid, SIGKILL);
            WaitFor([&] { return LibrarianPid() != pid; });
        }
    }

    // How often the part occurs in the text (a log, say).
    static std::size_t Count(const std::string& strText, const std::string& strPart)
    {
        std::size_t nCount = 0;
        for (std::size_t nAt = strText.find(strPart); nAt != std::string::npos; nAt = strText.find(strPart, nAt + 1))
            ++nCount;
        return nCount;
    }

    // Places the program in the folder as a file of its own there, so that the folder is where it
    // runs from.
    static void PlaceProgram(const std::filesystem::path& pathFrom, const std::filesystem::path& pathTo)
    {
        namespace fs = std::filesystem;
        fs::create_directories(pathTo.parent_path());
        std::error_code ec;
        fs::create_hard_link(pathFrom, pathTo, ec);
        if (ec)
            fs::copy_file(pathFrom, pathTo, fs::copy_options::overwrite_existing);
    }

    TempDir m_dir;
    NginxPeer m_nginx {m_dir.Path() / "nginx"};
    WarehouseServer m_warehouse;
    // Fixed seeds: every run installs the same bytes.
    std::vector<MadeLayer> m_vecLayers {ContentMaker::GenerateLayer("base", 41, 3, 4, 20000),
                                        ContentMaker::GenerateLayer("extra", 42, 1, 2, 5000)};
};
