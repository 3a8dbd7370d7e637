#pragma once
// A small pseudo-random source for temporary names and picking a server; not for security.
// Draws are those of Boost.Random's distributions over its minimal-standard generator, so
// one seed gives the same numbers everywhere.

#include "krcommon/CKRString.h"

#include <boost/random/linear_congruential.hpp>

#include <cstdint>

class CRandom
{
public:
    CRandom() = default;
    virtual ~CRandom() = default;

    // state := value mod 2147483647, with 0 becoming 1.
    bool Seed(std::uint32_t uValue);
    // The state as decimal text.
    bool SaveState(CKRString& rStrState) const;
    // Takes an unsigned decimal number from the start of the text as the state when it lies
    // from 1 to 2147483646; anything else leaves the state alone. Always true.
    bool LoadState(const CKRString& strState);

    // A uniform draw from [0, 1), rounded to single precision.
    float NextFloat();
    float NextFloatInRange(float fMin, float fMax);
    // A uniform draw from [0, nMax]; the first argument is not used. A range of one value
    // takes no step.
    int NextInt(int nIgnored, int nMax);
    std::int64_t NextInt64InRange(std::int64_t nIgnored, std::int64_t nMax);
    // A uniform draw from [0, 2^63 - 1].
    std::int64_t NextInt64();

private:
    boost::random::minstd_rand m_engine; // starts with the state 1
};
