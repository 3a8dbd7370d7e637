/*
 * Builds a pocket server whose dispatch messages go to a CapturingGateway, whose downloads go to a
 * scripted librarian and whose info goes to a fake memcached. SetUp writes a product folder
 * holding a copy of the test extension, opens that library and resets its scripted state, then
 * scripts the librarian's download statuses and creates the server. Tests steer the extension
 * through X(), which reaches the control block exported by the opened library. Pass and PassUntil
 * drive UpdatePocketServer by hand in place of the gateway's listen thread.
 */
#pragma once
// A pocket server over a capturing gateway, a scripted librarian and a scripted memcached,
// with a product in a content folder whose "Bin" layer holds a copy of the test extension.
// Passes are run as the gateway's listen thread runs them: a failed pass sets FAILED.

#include "CapturingGateway.h"
#include "support/FakeMemcached.h"
#include "TestExtensionControl.h"
#include "quillmoor/pocket/CPocket.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "support/CRecordingLibrarian.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class PocketServerFixture : public testing::Test
{
protected:
    static constexpr const char* PRODUCT = "prod";
    // 64 characters, 63 'a' and a final '1'; both product.xml's playable and the default start
    // information use it.
    const std::string HASH = std::string(63, 'a') + "1";

    void SetUp() override
    {
        WriteProduct();
        // RTLD_NOW resolves every symbol at open, so an incomplete library fails here and dlerror
        // says why.
        m_pvLibrary = dlopen((ProductDir() / "Bin/game.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, m_pvLibrary) << dlerror();
        reinterpret_cast<PFN_QMTestExt_Reset>(dlsym(m_pvLibrary, "QMTestExt_Reset"))();
        // The librarian first reports the change in progress, then finished, so a download takes
        // at least two polls.
        m_spLibrarian->ScriptStatuses({CChangePlanStatus(CHANGE_STATE_IN_PROGRESS),
                                       CChangePlanStatus(CHANGE_STATE_FINISHED)});
        ASSERT_TRUE(CreateServer(m_memcached.Address())) << m_capture.Dump();
    }
    void TearDown() override { m_spServer.reset(); }

    // A new server on the scripted librarian, polling its download quickly, with the gateway attached.
    bool CreateServer(const std::string& strMemcachedAddress)
    {
        // Create may return null, which fails the caller's assertion instead of crashing it.
        m_spServer = CPocketServer::Create(m_spLibrarian, CKRString(strMemcachedAddress));
        if (!m_spServer)
            return false;
        // A 5 ms request delay keeps the download polling in PassUntil short.
        m_spServer->SetRequestDelay(std::chrono::milliseconds(5));
        // Set before AttachGateway, because the gateway hands this pointer to each message's
        // pre-send and post-send steps.
        m_gateway.m_pServer = m_spServer.get();
        return m_spServer->AttachGateway(&m_gateway);
    }

    std::filesystem::path ContentDir() const { return m_dir / "content"; }
    std::filesystem::path ProductDir() const { return ContentDir() / PRODUCT; }
    QMTestExtControl& X() const
    {
        return *reinterpret_cast<PFN_QMTestExt_Control>(dlsym(m_pvLibrary, "QMTestExt_Control"))();
    }
    void ServerStatuses(std::vector<std::int32_t> vecStatuses)
    {
        for (std::size_t i = 0; i < vecStatuses.size(); ++i)
            X().anServerStatus[i] = vecStatuses[i];
        // The count is written after the entries, so the extension sees only entries already
        // filled in.
        X().nServerStatuses = static_cast<std::uint32_t>(vecStatuses.size());
    }

    void WriteProduct()
    {
        std::filesystem::create_directories(ProductDir() / "Bin");
        std::filesystem::copy_file(std::string(QM_TEST_EXTENSION_DIR) + "/qm_test_ext_gen2.so",
                                   ProductDir() / "Bin/game.so");
        m_dir.WriteFile("content/prod/product.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<product name=\"prod\">\n"
                        "  <release version=\"1.5\">\n"
                        "    <extension-path>game.so</extension-path>\n"
                        "    <locale name=\"en\" value=\"English\"/>\n"
                        "    <layer name=\"Bin\" directory=\"Bin\"/>\n"
                        "    <playable hash=\"" + HASH + "\" owner=\"tk\" type=\"standard\" name=\"main\" version=\"2.0\">\n"
                        "      <parameters>-x 1</parameters>\n"
                        "      <layer name=\"Bin\"/>\n"
                        "    </playable>\n"
                        "  </release>\n"
                        "</product>\n");
    }

    CPocketServerStartInfo StartInfo(const std::string& strProduct = PRODUCT, const std::string& strHash = "",
                                     const std::string& strLocale = "en") const
    {
        return CPocketServerStartInfo(CKRString(ContentDir().string()),
                                      CCWConnectData(CKRString("cw.example"), 8080, CProxyCredentials()), true,
                                      CKRString(strProduct), CKRString(strHash.empty() ? HASH : strHash),
                                      CKRString(strLocale), CKRString("p1"), CKRString("10.1.2.3"), 4711);
    }

    // One pass of the listen thread.
    bool Pass()
    {
        if (m_spServer->UpdatePocketServer())
            return true;
        // A failed pass sets FAILED, as the listen thread does, so PassUntil can stop early.
        m_spServer->SetPocketStatus(POCKET_SERVER_STATUS_FAILED);
        return false;
    }
    // Passes until the status is the one asked for (or FAILED); true when it is the one.
    bool PassUntil(POCKET_SERVER_STATUS eStatus)
    {
        // WaitFor stops on the target status or on FAILED, so a failure does not spin until the
        // timeout. The return value then checks only the target, which gives false on FAILED or on
        // timeout.
        WaitFor(
            [&]
            {
                Pass();
                return m_spServer->GetStatus() == eStatus || m_spServer->GetStatus() == POCKET_SERVER_STATUS_FAILED;
            });
        return m_spServer->GetStatus() == eStatus;
    }
    // Start, download and launch until READY.
    bool StartToReady()
    {
        // StartPocket failing skips the passes entirely.
        return m_spServer->StartPocket(StartInfo()) && PassUntil(POCKET_SERVER_STATUS_READY);
    }

    TempDir m_dir;
    LogCapture m_capture;
    FakeMemcached m_memcached;
    std::shared_ptr<CRecordingLibrarian> m_spLibrarian = std::make_shared<CRecordingLibrarian>();
    CapturingGateway m_gateway;
    void* m_pvLibrary = nullptr;
    // Declared last so it is destroyed first, before the gateway, memcached and librarian it
    // points to.
    std::shared_ptr<CPocketServer> m_spServer;
};
