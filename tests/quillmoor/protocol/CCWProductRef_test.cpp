/*
 * Tests CCWProductRef, a reference made of a kind plus one concatenated text, with lengths marking
 * where the product name, release version and playable name parts end. The cases cover each
 * factory's kind, text, lengths, ToString and JSON output, and JSON read-back. Accessors refuse a
 * missing part and log the first failed condition on the Verification channel. Other tests cover
 * parsing kind text by name or integer, reads that set the kind before failing, and equality and
 * hashing that tell part boundaries apart. ToString output is cut at a length limit.
 */
#include "quillmoor/protocol/CCWProductRef.h"

#include "quillmoor/json/JSONText.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_map>

namespace {

// Shared versions; V1's text has length 3, which shows up as the version length in the cases
// below.
const CQMVersion V1(CKRString("1.0"));
const CQMVersion V2(CKRString("2.1.3"));

} // namespace

TEST(CCWProductRef, EveryKindIsBuiltPrintedAndWritten)
{
    struct Case
    {
        CCWProductRef objRef;
        CWProductRefType eType;
        const char* szText;
        // Lengths of the product name, release version and playable name, where -1 marks an absent
        // part. For "game1.0main2.1.3" they are 4, 3 and 4, and the playable version is the rest
        // of the text, with no length of its own. A playable hash is likewise the rest after the
        // product name.
        std::int32_t anLengths[3];
        const char* szString;
        const char* szJSON;
    };
    const Case aCases[] = {
        {CCWProductRef(CKRString("daily")), REF_TYPE_POINTER, "daily", {-1, -1, -1}, "POINTER: 'daily'",
         R"({"product_ref_type":"POINTER","pointer":"daily"})"},
        {CCWProductRef::CreateProduct(CKRString("game")), REF_TYPE_PRODUCT, "game", {4, -1, -1}, "PRODUCT: 'game' ''",
         R"({"product_ref_type":"PRODUCT","product_name":"game"})"},
        {CCWProductRef::CreateRelease(CKRString("game"), V1), REF_TYPE_RELEASE, "game1.0", {4, 3, -1},
         "RELEASE: 'game' '1.0' ''", R"({"product_ref_type":"RELEASE","product_name":"game","release_version":"1.0"})"},
        {CCWProductRef::CreatePlayableHash(CKRString("game"), CKRString("abc")), REF_TYPE_PLAYABLE_HASH, "gameabc",
         {4, -1, -1}, "PLAYABLE_HASH: 'game' 'abc'",
         R"({"product_ref_type":"PLAYABLE_HASH","product_name":"game","playable_hash":"abc"})"},
        {CCWProductRef::CreatePlayableName(CKRString("game"), V1, CKRString("main")), REF_TYPE_PLAYABLE_NAME,
         "game1.0main", {4, 3, 4}, "PLAYABLE_NAME: 'game' '1.0' 'main' ''",
         R"({"product_ref_type":"PLAYABLE_NAME","product_name":"game","release_version":"1.0","playable_name":"main"})"},
        {CCWProductRef::CreatePlayableNameAndVersion(CKRString("game"), V1, CKRString("main"), V2),
         REF_TYPE_PLAYABLE_NAME_AND_VERSION, "game1.0main2.1.3", {4, 3, 4},
         "PLAYABLE_NAME_AND_VERSION: 'game' '1.0' 'main' '2.1.3'",
         R"({"product_ref_type":"PLAYABLE_NAME_AND_VERSION","product_name":"game","release_version":"1.0",)"
         R"("playable_name":"main","playable_version":"2.1.3"})"},
        {CCWProductRef(), REF_TYPE_COUNT, "", {-1, -1, -1}, "6: ''", R"({"product_ref_type":"6"})"},
        {CCWProductRef::CreatePlayableName(CKRString(), CQMVersion(), CKRString()), REF_TYPE_PLAYABLE_NAME, "",
         {0, 0, 0}, "PLAYABLE_NAME: '' '' '' ''",
         R"({"product_ref_type":"PLAYABLE_NAME","product_name":"","release_version":"","playable_name":""})"},
    };
    for (const Case& c : aCases)
    {
        LogCapture capture;
        EXPECT_EQ(c.objRef.GetType(), c.eType) << c.szString;
        EXPECT_EQ(c.objRef.GetRefString(), c.szText);
        EXPECT_EQ(c.objRef.GetProductNameLength(), c.anLengths[0]) << c.szString;
        EXPECT_EQ(c.objRef.GetVersionLength(), c.anLengths[1]) << c.szString;
        EXPECT_EQ(c.objRef.GetPlayableNameLength(), c.anLengths[2]) << c.szString;
        EXPECT_EQ(c.objRef.ToString(), c.szString);
        CJSONObject obj;
        EXPECT_TRUE(c.objRef.ToJSON(obj));
        EXPECT_EQ(JSONText(obj), c.szJSON);
        // The default kind REF_TYPE_COUNT has no name, so it is written as the integer text "6".
        // Reading refuses that kind, so the round trip is skipped for it.
        if (c.eType != REF_TYPE_COUNT)
        {
            // Reading it back gives the same reference.
            CCWProductRef objRead;
            EXPECT_TRUE(objRead.FromJSON(ParseJSON(c.szJSON), nullptr)) << c.szJSON;
            EXPECT_EQ(objRead, c.objRef) << c.szJSON;
        }
        // Building and writing a well-formed reference logs nothing.
        EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
    }
}

TEST(CCWProductRef, AccessorsGiveThePartsTheReferenceHas)
{
    const CCWProductRef objRef = CCWProductRef::CreatePlayableNameAndVersion(CKRString("game"), V1, CKRString("main"), V2);
    CKRString strText;
    CQMVersion objVersion;
    EXPECT_TRUE(objRef.GetProductName(strText));
    EXPECT_EQ(strText, "game");
    EXPECT_TRUE(objRef.GetReleaseVersion(objVersion));
    EXPECT_EQ(objVersion.ToString(), "1.0");
    EXPECT_TRUE(objRef.GetPlayableName(strText));
    EXPECT_EQ(strText, "main");
    EXPECT_TRUE(objRef.GetPlayableVersion(objVersion));
    EXPECT_EQ(objVersion.ToString(), "2.1.3");
    EXPECT_TRUE(CCWProductRef::CreatePlayableHash(CKRString("g"), CKRString("h1")).GetPlayableHash(strText));
    EXPECT_EQ(strText, "h1");
    EXPECT_TRUE(CCWProductRef(CKRString("ptr")).GetPointerName(strText));
    EXPECT_EQ(strText, "ptr");
    // The release version is read whatever the kind, as long as the part is there.
    EXPECT_TRUE(CCWProductRef::CreatePlayableName(CKRString("g"), V2, CKRString("p")).GetReleaseVersion(objVersion));
    EXPECT_EQ(objVersion.ToString(), "2.1.3");
}

TEST(CCWProductRef, AccessorsRefuseMissingPartsWithTheFirstFailedCondition)
{
    const CCWProductRef objPointer(CKRString("ptr"));
    const CCWProductRef objHash = CCWProductRef::CreatePlayableHash(CKRString("g"), CKRString("h"));
    const CCWProductRef objName = CCWProductRef::CreatePlayableName(CKRString("g"), V1, CKRString("p"));
    // This constructor takes the kind, text and three raw lengths unchecked. Here the version
    // length is -1 even though the kind needs a version.
    const CCWProductRef objBroken(REF_TYPE_PLAYABLE_NAME_AND_VERSION, CKRString("gx"), 1, -1, 1);
    CKRString strText("kept");
    CQMVersion objVersion(CKRString("kept"));
    struct Case
    {
        std::function<bool()> get;
        const char* szLine;
    };
    // Each expected line is the first check that fails. For objBroken, GetPlayableName and
    // GetPlayableVersion both stop at the missing version before looking at the playable part.
    const Case aCases[] = {
        {[&] { return objPointer.GetPlayableHash(strText); }, "m_eType == REF_TYPE_PLAYABLE_HASH is false"},
        {[&] { return objPointer.GetProductName(strText); }, "m_nProductNameLength >= 0 is false"},
        {[&] { return objHash.GetPointerName(strText); }, "m_eType == REF_TYPE_POINTER is false"},
        {[&] { return objHash.GetReleaseVersion(objVersion); }, "m_nVersionLength >= 0 is false"},
        {[&] { return objHash.GetPlayableName(strText); },
         "m_eType == REF_TYPE_PLAYABLE_NAME || m_eType == REF_TYPE_PLAYABLE_NAME_AND_VERSION is false"},
        {[&] { return objName.GetPlayableVersion(objVersion); },
         "m_eType == REF_TYPE_PLAYABLE_NAME_AND_VERSION is false"},
        {[&] { return objBroken.GetPlayableName(strText); }, "m_nVersionLength >= 0 is false"},
        {[&] { return objBroken.GetPlayableVersion(objVersion); }, "m_nVersionLength >= 0 is false"},
    };
    for (const Case& c : aCases)
    {
        LogCapture capture;
        EXPECT_FALSE(c.get()) << c.szLine;
        ASSERT_EQ(capture.Lines().size(), 1u) << capture.Dump();
        EXPECT_EQ(capture.Lines()[0].strText, c.szLine);
        EXPECT_EQ(capture.Lines()[0].strChannel, "Verification");
    }
    // Refused accessors leave their output arguments untouched.
    EXPECT_EQ(strText, "kept");
    EXPECT_EQ(objVersion.ToString(), "kept");
}

TEST(CCWProductRef, WritingStopsBeforeAnyPartWhenAPartIsMissing)
{
    LogCapture capture;
    // The playable name length is -1, so writing fails at the playable name.
    const CCWProductRef objBroken(REF_TYPE_PLAYABLE_NAME, CKRString("abc"), 1, 1, -1);
    CJSONObject obj;
    EXPECT_FALSE(objBroken.ToJSON(obj));
    // The object holds only the kind: the product name and version, although present, were not
    // written before the failure.
    EXPECT_EQ(JSONText(obj), R"({"product_ref_type":"PLAYABLE_NAME"})");
    EXPECT_TRUE(capture.Has("m_nPlayableNameLength >= 0 is false"));
    EXPECT_TRUE(capture.Has("Call GetPlayableName(strPlayableName) failed")) << capture.Dump();
}

TEST(CCWProductRef, KindTextsAreNamesOrWholeIntegers)
{
    struct Case
    {
        const char* szText;
        CWProductRefType eType;
        const char* szLine; // the line explaining a refusal, or null
    };
    // Integer texts are accepted with a sign and even outside the named range, such as 7 or -2.
    // "6" yields REF_TYPE_COUNT itself, which is also what every refusal returns. Text with
    // non-digits fails the whole-string check, while empty or overflowing text fails the integer
    // parse.
    const Case aCases[] = {
        {"POINTER", REF_TYPE_POINTER, nullptr},
        {"PLAYABLE_NAME_AND_VERSION", REF_TYPE_PLAYABLE_NAME_AND_VERSION, nullptr},
        {"3", REF_TYPE_PLAYABLE_HASH, nullptr},
        {"+0", REF_TYPE_POINTER, nullptr},
        {"7", static_cast<CWProductRefType>(7), nullptr},
        {"-2", static_cast<CWProductRefType>(-2), nullptr},
        {"6", REF_TYPE_COUNT, nullptr},
        {"pointer", REF_TYPE_COUNT, "CInt::BeginsString(rStrRefType) == rStrRefType.length() is false"},
        {"3x", REF_TYPE_COUNT, "CInt::BeginsString(rStrRefType) == rStrRefType.length() is false"},
        {"", REF_TYPE_COUNT, "Call CInt::FromString(rStrRefType, nRefType) failed"},
        {"99999999999", REF_TYPE_COUNT, "Call CInt::FromString(rStrRefType, nRefType) failed"},
    };
    for (const Case& c : aCases)
    {
        LogCapture capture;
        EXPECT_EQ(CCWProductRef::ConvertStringToRefType(CKRString(c.szText)), c.eType) << c.szText;
        if (c.szLine != nullptr)
        {
            EXPECT_TRUE(capture.Has(c.szLine)) << capture.Dump();
        }
    }
    // Kinds without a name print as their integer value; named kinds print their name.
    EXPECT_EQ(CCWProductRef::ConvertRefTypeToString(static_cast<CWProductRefType>(7)), "7");
    EXPECT_EQ(CCWProductRef::ConvertRefTypeToString(static_cast<CWProductRefType>(-1)), "-1");
    EXPECT_EQ(CCWProductRef::ConvertRefTypeToString(REF_TYPE_RELEASE), "RELEASE");
}

TEST(CCWProductRef, ReadingRefusesUnknownKindsAndMissingParts)
{
    struct Case
    {
        const char* szJSON;
        const char* szError; // what pStrError receives
        const char* szLine;
        CWProductRefType eTypeAfter;
    };
    // A missing or non-string kind leaves the old kind in place. Kind text that maps to
    // REF_TYPE_COUNT is stored and refused with no error text. An unnamed integer is stored and
    // logged as unknown. A known kind is stored, then a missing or mistyped part fails with error
    // text.
    const Case aCases[] = {
        {R"({"pointer":"p"})", "Object didn't have 'product_ref_type' property.",
         "Call JSON_GetPropValue(rJSONObject, SZ_PRODUCT_REF_TYPE, strRefType, pStrError) failed", REF_TYPE_PRODUCT},
        {R"({"product_ref_type":3})", "Property 'product_ref_type' was not a string: Bad cast",
         "Call JSON_GetPropValue(rJSONObject, SZ_PRODUCT_REF_TYPE, strRefType, pStrError) failed", REF_TYPE_PRODUCT},
        {R"({"product_ref_type":"6"})", "", "m_eType != REF_TYPE_COUNT is false", REF_TYPE_COUNT},
        {R"({"product_ref_type":"pointer","pointer":"p"})", "", "m_eType != REF_TYPE_COUNT is false", REF_TYPE_COUNT},
        {R"({"product_ref_type":""})", "", "m_eType != REF_TYPE_COUNT is false", REF_TYPE_COUNT},
        {R"({"product_ref_type":"7"})", "", "Unknown product ref type 7", static_cast<CWProductRefType>(7)},
        {R"({"product_ref_type":"POINTER"})", "Object didn't have 'pointer' property.",
         "Call JSON_GetPropValue(rJSONObject, SZ_POINTER, strPointer, pStrError) failed", REF_TYPE_POINTER},
        {R"({"product_ref_type":"RELEASE","product_name":"g"})", "Object didn't have 'release_version' property.",
         "Call JSON_GetPropValue(rJSONObject, SZ_RELEASE_VERSION, strReleaseVersion, pStrError) failed",
         REF_TYPE_RELEASE},
        {R"({"product_ref_type":"PLAYABLE_NAME_AND_VERSION","product_name":"g","release_version":"1",)"
         R"("playable_name":"n","playable_version":2})",
         "Property 'playable_version' was not a string: Bad cast",
         "Call JSON_GetPropValue(rJSONObject, SZ_PLAYABLE_VERSION, strPlayableVersion, pStrError) failed",
         REF_TYPE_PLAYABLE_NAME_AND_VERSION},
    };
    for (const Case& c : aCases)
    {
        LogCapture capture;
        // Prefilled with text "before" and product length 6, so the checks below can show that a
        // failed read leaves the text and lengths as they were.
        CCWProductRef objRef = CCWProductRef::CreateProduct(CKRString("before"));
        CKRString strError;
        EXPECT_FALSE(objRef.FromJSON(ParseJSON(c.szJSON), &strError)) << c.szJSON;
        EXPECT_EQ(strError, c.szError) << c.szJSON;
        EXPECT_TRUE(capture.Has(c.szLine)) << capture.Dump();
        // The kind is taken first; the text and lengths stay.
        EXPECT_EQ(objRef.GetType(), c.eTypeAfter) << c.szJSON;
        EXPECT_EQ(objRef.GetRefString(), "before");
        EXPECT_EQ(objRef.GetProductNameLength(), 6);
    }
}

TEST(CCWProductRef, ReadsAnIntegerKindAndIgnoresOtherMembers)
{
    CCWProductRef objRef;
    // The kind comes from the integer text "3". The unrelated "type" member is ignored, and the
    // member order does not matter.
    EXPECT_TRUE(objRef.FromJSON(
        ParseJSON(R"({"type":"StatusOfPlay","product_ref_type":"3","playable_hash":"h","product_name":"g"})"), nullptr));
    EXPECT_EQ(objRef, CCWProductRef::CreatePlayableHash(CKRString("g"), CKRString("h")));
}

TEST(CCWProductRef, PartBoundariesMakeDifferentKeys)
{
    // "ab"+"1"+"c" and "a"+"b1"+"c" both give the text "ab1c", so only the lengths tell the two
    // apart, in equality and in the hash.
    const CCWProductRef objA = CCWProductRef::CreatePlayableName(CKRString("ab"), CQMVersion(CKRString("1")), CKRString("c"));
    const CCWProductRef objB = CCWProductRef::CreatePlayableName(CKRString("a"), CQMVersion(CKRString("b1")), CKRString("c"));
    EXPECT_EQ(objA.GetRefString(), objB.GetRefString());
    EXPECT_NE(objA, objB);
    EXPECT_NE(hash_value(objA), hash_value(objB));
    const CCWProductRef objA2 = CCWProductRef::CreatePlayableName(CKRString("ab"), CQMVersion(CKRString("1")), CKRString("c"));
    EXPECT_EQ(objA, objA2);
    EXPECT_EQ(hash_value(objA), hash_value(objA2));
    // The same text under different kinds is unequal.
    EXPECT_NE(CCWProductRef::CreateProduct(CKRString("x")), CCWProductRef(CKRString("x")));

    // hash_value and equality let the reference serve as an unordered_map key, and the two
    // same-text references stay separate entries.
    std::unordered_map<CCWProductRef, int> mapPlans;
    mapPlans[objA] = 1;
    mapPlans[objB] = 2;
    EXPECT_EQ(mapPlans.size(), 2u);
    EXPECT_EQ(mapPlans[objA2], 1);
}

TEST(CCWProductRef, HashCombinesKindTextAndLengthsAsBoostDoes)
{
    // Values worked out by hand from Boost's combination step on 32 bits.
    EXPECT_EQ(hash_value(CCWProductRef()), 2244229881u);
    EXPECT_EQ(hash_value(CCWProductRef::CreatePlayableHash(CKRString("game"), CKRString("abc"))), 3537187270u);
    EXPECT_EQ(hash_value(CCWProductRef(CKRString("p\xE9"))), 409513008u); // bytes above 127 count as negative
}

TEST(CCWProductRef, LengthsBeyondTheTextAreReadAsFarAsItGoes)
{
    LogCapture capture;
    // Every length exceeds the two-character text. The product name takes all of "ab", and each
    // later part starts past the end and comes out empty.
    const CCWProductRef objRef(REF_TYPE_PLAYABLE_NAME_AND_VERSION, CKRString("ab"), 5, 5, 5);
    EXPECT_EQ(objRef.ToString(), "PLAYABLE_NAME_AND_VERSION: 'ab' '' '' ''");
    CKRString strName("x");
    // The accessor still succeeds, because only the lengths' signs are checked, and it replaces
    // the old value with empty text.
    EXPECT_TRUE(objRef.GetPlayableName(strName));
    EXPECT_EQ(strName, "");
}

TEST(CCWProductRef, ToStringIsCutAtTheFormattingLimit)
{
    const CCWProductRef objRef(CKRString(std::string(3000, 'p')));
    const CKRString strText = objRef.ToString();
    // A 3000-character pointer name gives a result of 2047 characters, the prefix plus as much of
    // the name as fits.
    EXPECT_EQ(strText.size(), 2047u);
    EXPECT_EQ(strText.substr(0, 12), "POINTER: 'pp");
}
