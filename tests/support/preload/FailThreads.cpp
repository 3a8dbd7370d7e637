// Preloaded into a program under test: refuses every new thread, as a process limit on threads
// does, while a given file exists, so a test can make thread creation fail from a chosen point on
// and let it succeed again. Set by the environment:
//   QM_FAIL_THREADS_FILE  the file whose existence refuses threads
// Each refusal is announced on stderr with "fail-threads: refused a thread".

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace {

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

PthreadCreate RealPthreadCreate()
{
    static const PthreadCreate s_pfnReal = reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    return s_pfnReal;
}

bool ThreadsRefused()
{
    const char* szFile = std::getenv("QM_FAIL_THREADS_FILE");
    return szFile != nullptr && *szFile != '\0' && access(szFile, F_OK) == 0;
}

} // namespace

extern "C" int pthread_create(pthread_t* pThread, const pthread_attr_t* pAttributes, void* (*pfnStart)(void*),
                              void* pArgument)
{
    if (ThreadsRefused())
    {
        static const char SZ_LINE[] = "fail-threads: refused a thread\n";
        static_cast<void>(write(STDERR_FILENO, SZ_LINE, sizeof(SZ_LINE) - 1));
        return EAGAIN;
    }
    const PthreadCreate pfnReal = RealPthreadCreate();
    if (pfnReal == nullptr)
        return ENOSYS;
    return pfnReal(pThread, pAttributes, pfnStart, pArgument);
}
