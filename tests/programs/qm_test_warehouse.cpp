// The test warehouse as a program, for the demo and for hand tests: serves every file below a
// folder by its path ("/pointer/demo/win32" is DIR/pointer/demo/win32) on 127.0.0.1 until
// stopped by a signal. Usage: qm_test_warehouse DIR [PORT-FILE]; the chosen port is printed
// and, when asked, written to PORT-FILE.

#include "support/peers/WarehouseServer.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <cstdio>
#include <fstream>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s DIR [PORT-FILE]\n", argv[0]);
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    WarehouseServer server;
    server.SetServedDir(argv[1]);
    if (!server.Start())
    {
        std::fprintf(stderr, "%s\n", server.Error().c_str());
        return 1;
    }
    std::printf("%d\n", server.Port());
    std::fflush(stdout);
    if (argc > 2)
    {
        // Written whole, then renamed, so a reader never sees half a number.
        const std::string strTemp = std::string(argv[2]) + ".tmp";
        std::ofstream(strTemp) << server.Port() << '\n';
        std::rename(strTemp.c_str(), argv[2]);
    }
    int nSignal = 0;
    sigwait(&signals, &nSignal);
    server.Stop();
    return 0;
}
