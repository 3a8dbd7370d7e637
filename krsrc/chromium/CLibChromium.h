#pragma once
// Counts the users of the kit layer: the first user makes its process-wide objects, the last
// one destroys them. In practice the process-wide scope holds the count at 1 until exit.

#include <cstdint>
#include <mutex>

class CLibChromium
{
public:
    // 0 to 1 initialises the kit ("Initializing libchromium"); a negative count is refused.
    static bool IncUseCount();
    // 1 to 0 cleans the kit up ("Cleaning up libchromium"); a count of 0 or less is refused.
    static bool DecUseCount();
    // Makes the process-wide scope on the first call (released at exit) and answers whether
    // its IncUseCount succeeded; later calls give the same answer.
    static bool VerifyInitialized();
    // The current number of users.
    static std::int32_t GetUseCount();

    // One use of the kit for the life of the object.
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        bool Succeeded() const { return m_bIncremented; }

    private:
        bool m_bIncremented = false;
    };

private:
    static std::recursive_mutex& GetInitMutex();

    static std::int32_t s_nRefCount;
};
