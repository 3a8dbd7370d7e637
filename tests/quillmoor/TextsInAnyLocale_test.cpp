// Numbers are read and written, and names folded to lower case, as in the C locale whatever
// locale the process has: a browser's toolkit or a game's extension may set one with a decimal
// comma, grouped thousands and letters of its own ("I" lower-cases to a dotless i in Turkish).
#include "krcommon/CFloat.h"
#include "krcommon/CInt.h"
#include "krcommon/CRandom.h"
#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/pocketserver/PocketInfoJSON.h"
#include "quillmoor/services/CNamedMutex.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/peers/PeerProcess.h"

#include <gtest/gtest.h>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QM_LOCALE_TEST_LSAN 1
#endif
#endif

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <locale>
#include <optional>
#include <sstream>
#include <string>

namespace {

constexpr const char LOCALE_NAME[] = "tr_TR.UTF-8";

// A number's shortest text, which needs no locale.
template <typename TNumber>
std::string Shortest(TNumber value)
{
    char szBuffer[32];
    return std::string(szBuffer, std::to_chars(szBuffer, szBuffer + sizeof(szBuffer), value).ptr);
}

std::string JSONNumber(double dValue)
{
    std::string strText;
    CJSONWriter::WriteNumber(dValue, strText);
    return strText;
}

std::string ReadJSONNumbers(const std::string& strText)
{
    CJSONObject obj;
    CJSONReader::Read(strText, obj);
    const CJSONValue* pA = obj.Find("a");
    const CJSONValue* pB = obj.Find("b");
    return pA != nullptr && pB != nullptr ? Shortest(pA->AsNumber()) + " " + Shortest(pB->AsNumber()) : "missing";
}

std::string ReadInt(const char* szText)
{
    int nValue = 0;
    return CInt::FromString(CKRString(szText), nValue) ? std::to_string(nValue) : "refused";
}

// The text the pocket information stores in memcached for a float attribute of the game.
std::string PocketInfoWithAFloat()
{
    CPocketAttrDef objDef;
    objDef.m_strName = "speed";
    objDef.m_strType = "float";
    objDef.m_bHasMinValue = objDef.m_bHasMaxValue = true;
    objDef.m_strMinValue = "0.1";
    objDef.m_strMaxValue = "1e39";
    CPocketServerData objData;
    objData.m_vecServerAttrDefs = {objDef};
    objData.m_mapServerAttrValues[CKRString("speed")] = CPocketAttrValue(CKRString("2.75"), CKRString("2,75"));
    CJSONObject objInfo;
    if (!JSON_SetFromPocketServerData(objInfo, objData))
        return "not set";
    std::string strText;
    CJSONWriter::Write(objInfo, strText);
    return strText;
}

// The name of the lock that every program takes for a product file.
std::string ProductLockName(const char* szPath)
{
    const std::shared_ptr<CProduct> spProduct = CProduct::CreateFromFile(CKRString(szPath));
    return spProduct && spProduct->GetProductMutex() ? spProduct->GetProductMutex()->GetName().ToStdString()
                                                     : "no lock";
}

std::string SavedRandomState()
{
    CRandom random;
    random.Seed(1234567);
    CKRString strState;
    random.SaveState(strState);
    return strState.ToStdString();
}

class TextsInAnyLocale : public testing::Test
{
protected:
    ~TextsInAnyLocale() override
    {
        if (m_optOldGlobal)
            std::locale::global(*m_optOldGlobal);
        std::setlocale(LC_ALL, m_strOldLocale.c_str());
    }

    // Sets the process's C and C++ locales to a Turkish one, generated into a folder of the test's
    // own: the machine may have none. Empty on success, else why it could not be set.
    std::string SetTurkishLocale()
    {
        PeerProcess localedef;
        const std::filesystem::path pathLog = m_dir / "localedef.log";
        if (!localedef.Start({"/usr/bin/localedef", "-i", "tr_TR", "-f", "UTF-8", (m_dir / LOCALE_NAME).string()},
                             pathLog))
            return "/usr/bin/localedef did not start (the package libc-bin has it)";
        const int nExit = localedef.WaitForExit(300);
        // glibc reads LOCPATH whenever it loads a locale by name.
        const char* szOldPath = std::getenv("LOCPATH");
        const std::optional<std::string> optOldPath =
            szOldPath != nullptr ? std::optional<std::string>(szOldPath) : std::nullopt;
        setenv("LOCPATH", m_dir.Path().c_str(), 1);
#ifdef QM_LOCALE_TEST_LSAN
        // glibc keeps the search path it makes of LOCPATH for good.
        __lsan::ScopedDisabler noLeakCheck;
#endif
        try
        {
            // A named C++ locale made global sets the C locale too.
            m_optOldGlobal = std::locale::global(std::locale(LOCALE_NAME));
        }
        catch (const std::runtime_error&)
        {
        }
        if (optOldPath)
            setenv("LOCPATH", optOldPath->c_str(), 1);
        else
            unsetenv("LOCPATH");
        if (!m_optOldGlobal)
        {
            return "The locale " + std::string(LOCALE_NAME) + " could not be made (localedef exit " +
                   std::to_string(nExit) + "; it needs the package locales): " + TempDir::ReadFile(pathLog);
        }
        return {};
    }

    TempDir m_dir;
    std::string m_strOldLocale = std::setlocale(LC_ALL, nullptr);
    std::optional<std::locale> m_optOldGlobal;
};

} // namespace

TEST_F(TextsInAnyLocale, ReadWrittenAndFoldedAsInTheCLocale)
{
    struct Case
    {
        const char* szName;
        std::function<std::string()> fnText;
        std::string strExpected;
    };
    const Case aCases[] = {
        {"CFloat::FromString", [] { return Shortest(CFloat::FromString(CKRString("2.75"))); }, "2.75"},
        {"CFloat::FromString with an exponent", [] { return Shortest(CFloat::FromString(CKRString("-1.5e-3"))); },
         "-0.0015"},
        {"CFloat::FromString stops at a comma", [] { return Shortest(CFloat::FromString(CKRString("1,5"))); }, "1"},
        {"CFloat::ToString", [] { return CFloat::ToString(2.5f).ToStdString(); }, "2.5"},
        {"CFloat::ToString of a whole number", [] { return CFloat::ToString(1e10f).ToStdString(); }, "10000000000.0"},
        {"CJSONWriter::WriteNumber", [] { return JSONNumber(1.5); }, "1.5"},
        {"CJSONWriter::WriteNumber to twenty digits", [] { return JSONNumber(0.1); }, "0.10000000000000000555"},
        {"CJSONReader", [] { return ReadJSONNumbers(R"({"a":2.75,"b":-1.5e-3})"); }, "2.75 -0.0015"},
        {"CInt::FromString", [] { return ReadInt("1000"); }, "1000"},
        {"CInt::FromString takes no grouping", [] { return ReadInt("1.000"); }, "refused"},
        {"a float attribute of the pocket information", PocketInfoWithAFloat,
         R"({"game_attribute_description":[{"name":"speed","display_name":"","type":"float",)"
         R"("has_validation":false,"is_user_settable":false,"is_mutex":false,)"
         R"("min_value":0.10000000149011611938,"max_value":null}],)"
         R"("game_attribute_values":{"speed":{"value":2.75,"display":"2,75"}},)"
         R"("user_attribute_description":[],"sessions":[],"public_address":""})"},
        {"CRandom's saved state", SavedRandomState, "1234567"},
        // SHA-256 of "/games/ilseproduct.xml": the lower-cased path.
        {"the product lock's name", [] { return ProductLockName("/Games/Ilse/Product.XML"); },
         "d960f231b6eb3f3fbd17cf204e0c107eee169bdab84823187edfe4dc3e5287fe"},
    };
    LogCapture capture;
    for (const Case& c : aCases)
        EXPECT_EQ(c.fnText(), c.strExpected) << c.szName << " in the C locale";

    const std::string strFailure = SetTurkishLocale();
    ASSERT_TRUE(strFailure.empty()) << strFailure;
    // The locale is in force: the C library writes a decimal comma and keeps a capital I, a stream
    // groups thousands.
    char szBuffer[16];
    std::snprintf(szBuffer, sizeof(szBuffer), "%.1f", 1.5);
    ASSERT_STREQ(szBuffer, "1,5");
    // Asked of the locale itself: a compiler may take std::tolower('I') to be 'i' and fold it.
    ASSERT_EQ(std::use_facet<std::ctype<char>>(std::locale()).tolower('I'), 'I');
    std::ostringstream stream;
    stream << 1000;
    ASSERT_EQ(stream.str(), "1.000");

    for (const Case& c : aCases)
        EXPECT_EQ(c.fnText(), c.strExpected) << c.szName << " in " << LOCALE_NAME;
}
