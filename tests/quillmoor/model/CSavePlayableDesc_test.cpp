/*
 * Checks the JSON form of CSavePlayableDesc. ToJSON writes a fixed key order without the playable
 * hash, and FromJSON reads the keys in that order, stopping at the first one that is missing or
 * has the wrong type. Members read before that stop stay set. Reading also drops control
 * characters that have no XML encoding, and ShouldKeepLayerDir compares folders as the same folder
 * on disk rather than as equal strings.
 */
#include "quillmoor/model/CSavePlayableDesc.h"

#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONValue.h"
#include "quillmoor/json/CJSONWriter.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// The playable hash is set to "ignored" because it is never written; the round trip reads back an
// empty hash.
CSavePlayableDesc SampleDesc(PlayableType eType, const CSavePlayableDesc::DirSet& setKeep)
{
    const CPlayableDesc objPlayable("Alpha", CQMVersion(CKRString("1.2")), "ignored", "me", eType, "Quest",
                                    CQMVersion(CKRString("3")));
    return CSavePlayableDesc(objPlayable, "level=4", "run", "from", "/saves/new", setKeep, "en", "My save",
                             "Before the boss");
}

// Turns JSON text into the object FromJSON takes, so tests can hand-build broken inputs.
CJSONObject Parse(const std::string& strText)
{
    CJSONObject object;
    CJSONReader::Read(strText, object);
    return object;
}

} // namespace

TEST(CSavePlayableDesc, WritesTheMembersInOrderAndReadsThemBack)
{
    CJSONObject object;
    ASSERT_TRUE(SampleDesc(PLAYABLE_TYPE_SAVE, {"/layers/a"}).ToJSON(object));
    std::string strText;
    CJSONWriter::Write(object, strText);
    // The exact text fixes the key order, writes the type as its text ("save") and leaves out the
    // playable hash.
    EXPECT_EQ(strText, "{\"product\":\"Alpha\",\"release\":\"1.2\",\"playable_owner\":\"me\",\"playable_type\":\"save\","
                       "\"playable_name\":\"Quest\",\"playable_version\":\"3\",\"playable_params\":\"level=4\","
                       "\"running_playable_hash\":\"run\",\"saved_from_playable_hash\":\"from\","
                       "\"save_layer_dir\":\"/saves/new\",\"layer_dirs_to_keep\":[\"/layers/a\"],\"locale\":\"en\","
                       "\"save_name\":\"My save\",\"save_desc\":\"Before the boss\"}");

    CSavePlayableDesc read;
    // A null error pointer is accepted when no error text is wanted.
    ASSERT_TRUE(read.FromJSON(object, nullptr));
    const CPlayableDesc& rDesc = read.GetPlayableDesc();
    // ToString shows only product, release and name.
    EXPECT_EQ(rDesc.ToString(), "product=Alpha release=1.2 name=Quest");
    EXPECT_EQ(rDesc.GetHash(), ""); // the hash does not travel
    EXPECT_EQ(rDesc.GetOwner(), "me");
    EXPECT_EQ(rDesc.GetType(), PLAYABLE_TYPE_SAVE);
    EXPECT_EQ(rDesc.GetVersion().ToString(), "3");
    EXPECT_EQ(read.GetPlayableParams(), "level=4");
    EXPECT_EQ(read.GetRunningPlayableHash(), "run");
    EXPECT_EQ(read.GetSavedFromPlayableHash(), "from");
    EXPECT_EQ(read.GetSaveLayerDir(), "/saves/new");
    EXPECT_EQ(read.GetLayerDirsToKeep(), CSavePlayableDesc::DirSet{"/layers/a"});
    EXPECT_EQ(read.GetLocale(), "en");
    EXPECT_EQ(read.GetSaveName(), "My save");
    EXPECT_EQ(read.GetSaveDesc(), "Before the boss");
}

// PLAYABLE_TYPE_COUNT is written as "UNKNOWN", which FromString rejects, so the written object
// cannot be read back.
TEST(CSavePlayableDesc, ADescriptionWithoutTypeCannotBeReadBack)
{
    CJSONObject object;
    ASSERT_TRUE(SampleDesc(PLAYABLE_TYPE_COUNT, {}).ToJSON(object));
    LogCapture capture;
    CSavePlayableDesc read;
    EXPECT_FALSE(read.FromJSON(object, nullptr));
    EXPECT_TRUE(capture.Has("Unrecognized playable type 'UNKNOWN'"));
    EXPECT_TRUE(capture.Has("eType != PLAYABLE_TYPE_COUNT is false"));
}

// The head and tail are pieces of valid member text, combined below so that each case breaks at a
// chosen point.
TEST(CSavePlayableDesc, TheFirstBadMemberEndsTheRead)
{
    const std::string strHead = "{\"product\":\"Alpha\",\"release\":\"1\",\"playable_owner\":\"\",";
    const std::string strTail = "\"playable_params\":\"\",\"running_playable_hash\":\"r\",\"saved_from_playable_hash\":\"\","
                                "\"save_layer_dir\":\"d\",\"layer_dirs_to_keep\":[\"/x\",\"/x\"],\"locale\":\"en\","
                                "\"save_name\":\"n\"";
    {
        CSavePlayableDesc read;
        CKRString strError;
        // Every member is present except the last, "save_desc", so the read fails only at the end.
        EXPECT_FALSE(read.FromJSON(Parse(strHead + "\"playable_type\":\"save\",\"playable_name\":\"Q\","
                                                   "\"playable_version\":\"1\"," + strTail + "}"),
                                   &strError));
        EXPECT_EQ(strError, "Object didn't have 'save_desc' property.");
        EXPECT_EQ(read.GetSaveName(), "n"); // what came before stays
        // The two "/x" entries collapse to one, since DirSet holds each folder once.
        EXPECT_EQ(read.GetLayerDirsToKeep().size(), 1u);
    }
    {
        CSavePlayableDesc read;
        CKRString strError;
        EXPECT_FALSE(read.FromJSON(Parse(strHead + "\"playable_type\":2}"), &strError));
        // rfind with position 0 checks only for a prefix, because the message continues with the
        // offending value.
        EXPECT_EQ(strError.rfind("Property 'playable_type' was not a string: ", 0), 0u) << strError;
    }
    {
        LogCapture capture;
        CSavePlayableDesc read;
        CKRString strError = "untouched";
        EXPECT_FALSE(read.FromJSON(Parse(strHead + "\"playable_type\":\"save\",\"playable_name\":\"Q\","
                                                   "\"playable_version\":\"1\",\"playable_params\":\"\","
                                                   "\"running_playable_hash\":\"r\",\"saved_from_playable_hash\":\"\","
                                                   "\"save_layer_dir\":\"d\",\"layer_dirs_to_keep\":[\"/x\",7]}"),
                                   &strError));
        // A bad array element is only logged; strError is not written, so it keeps "untouched".
        EXPECT_EQ(strError, "untouched");
        EXPECT_TRUE(capture.HasSubstring("Element at index 1 was not a string: "));
    }
}

// Control characters 0x01, 0x07 and 0x1f are dropped on read, with one log line each, while tab
// and newline are kept.
TEST(CSavePlayableDesc, RequestTextLosesWhatXMLCannotCarry)
{
    CSavePlayableDesc desc(CPlayableDesc("Alpha", CQMVersion(CKRString("1")), "", "", PLAYABLE_TYPE_SAVE, "Q",
                                         CQMVersion(CKRString("1"))),
                           "a\x01=b", "", "", "", {}, "en", "Save\x07 one\tTAB", "line\nnext\x1f");
    CJSONObject object;
    ASSERT_TRUE(desc.ToJSON(object));
    LogCapture capture;
    CSavePlayableDesc read;
    ASSERT_TRUE(read.FromJSON(object, nullptr));
    EXPECT_EQ(read.GetPlayableParams(), "a=b");
    EXPECT_EQ(read.GetSaveName(), "Save one\tTAB");
    EXPECT_EQ(read.GetSaveDesc(), "line\nnext");
    EXPECT_TRUE(capture.Has("Control character 0x01 discarded (no valid xml encoding)"));
    EXPECT_TRUE(capture.Has("Control character 0x07 discarded (no valid xml encoding)"));
    EXPECT_TRUE(capture.Has("Control character 0x1f discarded (no valid xml encoding)"));
}

// The kept folder matches with a trailing slash and through "..", but not its parent. A folder
// that does not exist never matches, and an empty set keeps nothing.
TEST(CSavePlayableDesc, KeepsFoldersThatAreTheSameObject)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "layers/base");
    const CSavePlayableDesc desc = SampleDesc(PLAYABLE_TYPE_SAVE, {CKRString((dir / "layers/base").string())});
    EXPECT_TRUE(desc.ShouldKeepLayerDir(CKRString((dir / "layers/base/").string())));
    EXPECT_TRUE(desc.ShouldKeepLayerDir(CKRString((dir / "layers/../layers/base").string())));
    EXPECT_FALSE(desc.ShouldKeepLayerDir(CKRString((dir / "layers").string())));
    EXPECT_FALSE(desc.ShouldKeepLayerDir(CKRString((dir / "layers/missing").string())));
    EXPECT_FALSE(SampleDesc(PLAYABLE_TYPE_SAVE, {}).ShouldKeepLayerDir(CKRString(dir.Path().string())));
}
