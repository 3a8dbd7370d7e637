#pragma once
// What the host's tests share: a host with the recording test module loaded, and the lines its
// objects recorded.

#include "pluginhost/CPluginHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The texts of a list the module answered with.
inline std::vector<std::string> Texts(const qpk::CHostValue& value)
{
    std::vector<std::string> vecTexts;
    for (const qpk::CHostValue& item : value.getList())
    {
        std::string strText;
        std::string strError;
        item.toText(strText, strError);
        vecTexts.push_back(strText);
    }
    return vecTexts;
}

// The result of a call that must succeed.
inline qpk::CHostValue Call(qph::CPluginHost& rHost, const std::string& strId, const std::string& strMethod,
                            const qpk::CHostValueList& args = {})
{
    qpk::CHostValue result;
    std::string strError;
    EXPECT_TRUE(rHost.call(strId, strMethod, args, result, strError)) << strMethod << ": " << strError;
    return result;
}

// The events the test module's object recorded, as lines.
inline std::vector<std::string> Events(qph::CPluginHost& rHost, const std::string& strId)
{
    return Texts(Call(rHost, strId, "events"));
}

class RecordingModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string strError;
        ASSERT_TRUE(m_host.load(QM_TEST_MODULE, strError)) << strError;
    }

    // Embeds an instance; false on failure, with the reason added to the test's failures.
    void Embed(const std::string& strId, const qph::CParamList& params = {})
    {
        std::string strError;
        ASSERT_TRUE(m_host.embed(strId, "application/x-test", params, strError)) << strError;
    }

    qph::CPluginHost m_host;
};
