#include "krcommon/CRandom.h"

#include "krcommon/Verify.h"

#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <cctype>
#include <limits>
#include <locale>
#include <sstream>

bool CRandom::Seed(std::uint32_t uValue)
{
    // Boost takes the value modulo 2^31 - 1 and turns 0 into 1.
    m_engine.seed(uValue);
    return true;
}

bool CRandom::SaveState(CKRString& rStrState) const
{
    std::ostringstream stream;
    // Digits only, whatever global locale a host or an extension set: grouped, as "1.234.567",
    // the state would load back as 1.
    stream.imbue(std::locale::classic());
    stream << m_engine;
    rStrState = CKRString(stream.str());
    return true;
}

bool CRandom::LoadState(const CKRString& strState)
{
    std::uint64_t uValue = 0;
    std::size_t nDigits = 0;
    for (const char ch : strState)
    {
        if (!std::isdigit(static_cast<unsigned char>(ch)))
            break;
        uValue = uValue * 10 + static_cast<unsigned>(ch - '0');
        ++nDigits;
        if (uValue >= boost::random::minstd_rand::modulus)
            return true; // out of range however it continues
    }
    if (nDigits > 0 && uValue >= 1)
        m_engine.seed(static_cast<std::uint32_t>(uValue)); // within [1, 2^31 - 2] seeding keeps it as is
    return true;
}

float CRandom::NextFloat()
{
    boost::random::uniform_real_distribution<double> distribution(0.0, 1.0);
    return static_cast<float>(distribution(m_engine));
}

float CRandom::NextFloatInRange(float fMin, float fMax)
{
    return NextFloat() * (fMax - fMin) + fMin;
}

int CRandom::NextInt(int /*nIgnored*/, int nMax)
{
    // Boost's distribution asserts on an empty range; there is nothing to draw from.
    if (KR_IS_FALSE(nMax >= 0))
        return 0;
    boost::random::uniform_int_distribution<int> distribution(0, nMax);
    return distribution(m_engine);
}

std::int64_t CRandom::NextInt64InRange(std::int64_t /*nIgnored*/, std::int64_t nMax)
{
    if (KR_IS_FALSE(nMax >= 0))
        return 0;
    boost::random::uniform_int_distribution<std::int64_t> distribution(0, nMax);
    return distribution(m_engine);
}

std::int64_t CRandom::NextInt64()
{
    return NextInt64InRange(0, std::numeric_limits<std::int64_t>::max());
}
