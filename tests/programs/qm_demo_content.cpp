// Sample content for the demo, served as the warehouse and the chunk server would: makes one
// product (one release, one layer of two chunks and the layer "Bin" holding the game extension
// as "game.so", which the release names), starts nginx as the HTTPS chunk server on a free port
// with the test authority's certificate, and writes what the test warehouse program serves.
// Runs until stopped by a signal, then stops nginx.
//
//   qm_demo_content DIR READY-FILE EXTENSION
//
// EXTENSION        the game extension library to ship (the test extension)
// DIR/nginx        nginx's folder: configuration, logs, "ca-cert.pem", the archives in served/
// DIR/warehouse    the warehouse's files: the pointer's product document, the layers document,
//                  the chunk-server list
// READY-FILE       written last, as shell assignments: QM_DEMO_POINTER, QM_DEMO_PRODUCT,
//                  QM_DEMO_CHUNK_SERVER, QM_DEMO_CA_FILE, QM_DEMO_RELEASE, QM_DEMO_PLAYABLE_HASH (the
//                  release's playable)

#include "support/peers/ContentMaker.h"
#include "support/peers/NginxPeer.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <pthread.h>

namespace fs = std::filesystem;

namespace {

const char* const POINTER = "demo";
const char* const PRODUCT = "quillmoor-demo";
const char* const VERSION = "1.0.0.0";

sigset_t BlockStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int nSignal : {SIGTERM, SIGINT})
        sigaddset(&signals, nSignal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

void WriteFile(const fs::path& path, const std::string& strContent)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << strContent;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s DIR READY-FILE EXTENSION\n", argv[0]);
        return 2;
    }
    // Blocked before any thread starts, so only sigwait takes them.
    const sigset_t signals = BlockStopSignals();

    const fs::path pathDir = argv[1];
    std::vector<MadeLayer> vecLayers = {ContentMaker::GenerateLayer("base", 1, 2, 3, 48 * 1024)};
    try
    {
        vecLayers.push_back(ContentMaker::ExtensionLayer(argv[3]));
    }
    catch (const std::runtime_error& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    NginxPeer nginx(pathDir / "nginx");
    ContentMaker::WriteArchives(nginx.ServedDir(), PRODUCT, vecLayers);
    if (!nginx.Start())
    {
        std::fprintf(stderr, "%s\n", nginx.Error().c_str());
        return 1;
    }
    const std::string strChunkServer = nginx.URL(TestCerts::CERT_VALID);
    const fs::path pathWarehouse = pathDir / "warehouse";
    WriteFile(pathWarehouse / "pointer" / POINTER / "win32",
              ContentMaker::ProductDocument(PRODUCT, VERSION, vecLayers, ContentMaker::EXTENSION_PATH));
    WriteFile(pathWarehouse / "layer-manifest" / PRODUCT / "with-files", ContentMaker::LayersDocument(vecLayers));
    WriteFile(pathWarehouse / "ssl-download-locations", strChunkServer + "\n");

    // Written whole, then renamed, so the script never reads half of it.
    const std::string strReady = argv[2];
    WriteFile(strReady + ".tmp", std::string("QM_DEMO_POINTER=") + POINTER + "\nQM_DEMO_PRODUCT=" + PRODUCT +
                                     "\nQM_DEMO_CHUNK_SERVER=" + strChunkServer + "\nQM_DEMO_CA_FILE='" +
                                     nginx.CAFile().string() + "'\nQM_DEMO_RELEASE=" + VERSION +
                                     "\nQM_DEMO_PLAYABLE_HASH=" + ContentMaker::PlayableHash(PRODUCT, VERSION) + "\n");
    std::rename((strReady + ".tmp").c_str(), strReady.c_str());

    int nSignal = 0;
    sigwait(&signals, &nSignal);
    nginx.Stop();
    return 0;
}
