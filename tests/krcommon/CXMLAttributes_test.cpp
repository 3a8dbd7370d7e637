// An element's attribute list, refilled for every element of a document.

#include "krcommon/CXMLAttributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lists the entries as name=value in iteration order, so a test checks both content and order.
std::vector<std::string> Listed(const CXMLAttributes& attributes)
{
    std::vector<std::string> vecListed;
    for (const auto& [strName, strValue] : attributes)
        vecListed.push_back(strName.ToStdString() + "=" + strValue.ToStdString());
    return vecListed;
}

} // namespace

TEST(CXMLAttributes, LooksUpLikeAMapAndAReusedListShowsOnlyItsNewAttributes)
{
    const std::string strLong(100, 'h');
    // The listing shows path before hash, the order given rather than sorted order, and the second
    // path is dropped.
    CXMLAttributes attributes {{"path", "some/folder/a file name.txt"}, {"hash", CKRString(strLong)}, {"path", "again"}};
    // A repeated name keeps its first value, as a map's emplace does.
    EXPECT_EQ(Listed(attributes), (std::vector<std::string> {"path=some/folder/a file name.txt", "hash=" + strLong}));
    // On an existing name, emplace returns false in second and keeps the first value, the
    // 100-character string.
    EXPECT_FALSE(attributes.emplace("hash", "other").second);
    EXPECT_EQ(attributes.find("hash")->second.ToStdString(), strLong);
    EXPECT_EQ(attributes.count("size"), 0u);
    EXPECT_EQ(attributes.find("size"), attributes.end());
    EXPECT_EQ(attributes.count(CKRString("path")), 1u);

    attributes.clear();
    EXPECT_TRUE(attributes.empty());
    EXPECT_EQ(attributes.find("path"), attributes.end());
    // After clear, AddUnlisted puts in one attribute, and it alone is listed, counted and found;
    // nothing from before the clear comes back.
    attributes.AddUnlisted("size", "7");
    EXPECT_EQ(Listed(attributes), (std::vector<std::string> {"size=7"}));
    EXPECT_EQ(attributes.size(), 1u);
    EXPECT_EQ(attributes.count("hash"), 0u);
}
