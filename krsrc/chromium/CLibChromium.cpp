/*
 * Keeps a process-wide use count of the kit. The shared logs are made on the 0→1 step and dropped
 * on the 1→0 step. The mutex is recursive because Scope locks it and then calls IncUseCount or
 * DecUseCount, which lock it again on the same thread. VerifyInitialized keeps one Scope in a
 * function-local static, so the count stays at least 1 until static destruction.
 */
#include "krsrc/chromium/CLibChromium.h"

#include "krsrc/chromium/CChromiumSetup.h"

#include "krcommon/platform/DebugOutput.h"
#include "quillmoor/QuillmoorLog.h"

#include <memory>

std::int32_t CLibChromium::s_nRefCount = 0;

std::recursive_mutex& CLibChromium::GetInitMutex()
{
    // Never destroyed: the process-wide scope still takes it while statics are torn down.
    static std::recursive_mutex* s_pMutex = new std::recursive_mutex;
    return *s_pMutex;
}

bool CLibChromium::IncUseCount()
{
    std::lock_guard<std::recursive_mutex> lock(GetInitMutex());
    // A negative count is refused before any change, so an unbalanced history cannot be counted up
    // past zero.
    if (KR_IS_FALSE(s_nRefCount >= 0))
        return false;
    if (s_nRefCount == 0)
    {
        OutputDebugText("Initializing libchromium\r\n");
        KR_LOG(QUILLMOOR, LVL_INFO, "Initializing libchromium");
        if (KR_CALL_FAILED(CChromiumSetup::InitOnce()))
        {
            // The kit still counts as in use; the resolver then runs without a network log.
        }
    }
    ++s_nRefCount;
    KR_LOG(QUILLMOOR, LVL_INFO, "Incremented libchromium use count to %d", s_nRefCount);
    return true;
}

bool CLibChromium::DecUseCount()
{
    std::lock_guard<std::recursive_mutex> lock(GetInitMutex());
    // At 0 there is no use to give back. Refusing here keeps the count from going negative and
    // CleanupOnce from running twice.
    if (KR_IS_FALSE(s_nRefCount > 0))
        return false;
    --s_nRefCount;
    KR_LOG(QUILLMOOR, LVL_INFO, "Decremented libchromium use count to %d", s_nRefCount);
    if (s_nRefCount == 0)
    {
        OutputDebugText("Cleaning up libchromium\r\n");
        KR_LOG(QUILLMOOR, LVL_INFO, "Cleaning up libchromium");
        static_cast<void>(KR_CALL_FAILED(CChromiumSetup::CleanupOnce()));
    }
    return true;
}

std::int32_t CLibChromium::GetUseCount()
{
    std::lock_guard<std::recursive_mutex> lock(GetInitMutex());
    return s_nRefCount;
}

bool CLibChromium::VerifyInitialized()
{
    std::lock_guard<std::recursive_mutex> lock(GetInitMutex());
    // Made on the first call; its destructor at exit gives the use back.
    static const std::unique_ptr<Scope> s_upScope = std::make_unique<Scope>();
    return s_upScope->Succeeded();
}

CLibChromium::Scope::Scope()
{
    std::lock_guard<std::recursive_mutex> lock(GetInitMutex());
    // Records whether this scope really took a use, so the destructor gives back only what it
    // took. If IncUseCount refused, the destructor leaves the count alone.
    m_bIncremented = !KR_CALL_FAILED(IncUseCount());
}

CLibChromium::Scope::~Scope()
{
    std::lock_guard<std::recursive_mutex> lock(GetInitMutex());
    if (m_bIncremented && KR_CALL_FAILED(DecUseCount()))
    {
    }
}
