// Preloaded into a program under test: holds every switch-off of a socket's event monitor
// (zmq_socket_monitor with no address) for a while before it is made, as a thread descheduled at
// that moment is held. Set by the environment:
//   QM_DELAY_MONITOR_STOP_MS  how long, in milliseconds
// Each hold is announced on stderr with "delay-monitor-stop: holding".

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>
#include <unistd.h>

namespace {

using SocketMonitor = int (*)(void*, const char*, int);

SocketMonitor RealSocketMonitor()
{
    static const SocketMonitor s_pfnReal = reinterpret_cast<SocketMonitor>(dlsym(RTLD_NEXT, "zmq_socket_monitor"));
    return s_pfnReal;
}

long HoldMs()
{
    const char* szHold = std::getenv("QM_DELAY_MONITOR_STOP_MS");
    return szHold != nullptr ? std::strtol(szHold, nullptr, 10) : 0;
}

} // namespace

extern "C" int zmq_socket_monitor(void* pSocket, const char* szAddress, int nEvents)
{
    if (szAddress == nullptr && HoldMs() > 0)
    {
        static const char SZ_LINE[] = "delay-monitor-stop: holding\n";
        static_cast<void>(write(STDERR_FILENO, SZ_LINE, sizeof(SZ_LINE) - 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(HoldMs()));
    }
    const SocketMonitor pfnReal = RealSocketMonitor();
    return pfnReal != nullptr ? pfnReal(pSocket, szAddress, nEvents) : -1;
}
