/*
 * Tests CPluginObject's event table, its windowless parameter, the lifetime of its scripting
 * object and its active count, using fake window and stream peers from the host double. The first
 * table entry whose type and source match gives the answer, and a send with no match returns
 * false. The fake host's free hook shows the order of destruction.
 */
#include "krsrc/pluginkit/CPluginObject.h"

#include "krsrc/pluginkit/CKitLog.h"
#include "support/PluginHostDouble.h"

#include <gtest/gtest.h>

using qpk::CHostValue;

namespace {

// Declared ahead so the script class can hold a weak_ptr to it.
class CTestObject;

// Holds its object weakly, as the plug-in's scripting objects do.
class CTestObjectScript : public qpk::CScriptObject
{
public:
    explicit CTestObjectScript(std::weak_ptr<CTestObject> wpObject) : m_wpObject(std::move(wpObject))
    {
        registerMethod("alive", &CTestObjectScript::Alive);
    }

private:
    // The caller receives the result as CHostValue(true) or CHostValue(false).
    bool Alive() { return !m_wpObject.expired(); }

    std::weak_ptr<CTestObject> m_wpObject;
};

class CTestObject : public qpk::CPluginObject
{
public:
    CTestObject()
    {
        // Two window entries for the same type: the first answers.
        mapEvent(qpk::EVENT_ATTACHED, &CTestObject::OnWindowAttached);
        // Never reached for window events: the handler entry above matches first, so the send
        // gives the handler's answer.
        mapEvent(qpk::EVENT_ATTACHED, qpk::SOURCE_PLUGIN_WINDOW, true);
        // A separate entry for the stream source, so an attached event from a stream answers true
        // without calling the window handler.
        mapEvent(qpk::EVENT_ATTACHED, qpk::SOURCE_BROWSER_STREAM, true);
        mapEvent(qpk::EVENT_STREAM_DATA_ARRIVED, &CTestObject::OnData);
        mapEvent(qpk::EVENT_MOUSE_DOWN, qpk::SOURCE_PLUGIN_WINDOW, false);
    }

    int m_nCreated = 0;
    int m_nAttached = 0;
    bool m_bAttachAnswer = false;
    std::string m_strData;

protected:
    std::shared_ptr<qpk::CScriptObject> createScriptObject() override
    {
        ++m_nCreated;
        // shared_from_this needs the object to be owned by a shared_ptr, as each test makes it.
        // The pointer is stored only as a weak_ptr in the script, so the script does not keep the
        // object alive.
        return std::make_shared<CTestObjectScript>(std::static_pointer_cast<CTestObject>(shared_from_this()));
    }

private:
    bool OnWindowAttached(const qpk::CPluginEvent&, qpk::CPluginWindow&)
    {
        ++m_nAttached;
        return m_bAttachAnswer;
    }
    bool OnData(const qpk::CPluginEvent& event, qpk::CBrowserStream& stream)
    {
        // Data is appended before the answer is worked out, so "ab" is kept even though that send
        // answers false.
        m_strData.append(event.m_pData, event.m_nLength);
        return stream.getLength() != 0;
    }
};

TEST(CPluginObjectTest, TheFirstEntryMatchingTypeAndSourceAnswersAndNoMatchIsNotHandled)
{
    auto spObject = std::make_shared<CTestObject>();
    auto spHost = std::make_shared<CFakeBrowserHost>();
    spObject->setHost(spHost);
    auto spWindow = std::make_shared<CFakeWindow>(100, 50);

    EXPECT_FALSE(spWindow->Send(*spObject, qpk::EVENT_ATTACHED)); // the handler's answer, not the later "true"
    spObject->m_bAttachAnswer = true;
    EXPECT_TRUE(spWindow->Send(*spObject, qpk::EVENT_ATTACHED));
    // Both window attach sends reached the handler, the first answering false and the second true.
    EXPECT_EQ(spObject->m_nAttached, 2);
    EXPECT_FALSE(spWindow->Send(*spObject, qpk::EVENT_MOUSE_DOWN));
    EXPECT_FALSE(spWindow->Send(*spObject, qpk::EVENT_REFRESH)); // no entry
    EXPECT_FALSE(spWindow->Send(*spObject, qpk::EVENT_STREAM_DATA_ARRIVED)); // data from a window: no entry

    auto spStream = std::static_pointer_cast<CFakeStream>(spHost->openStream("file:///a", spObject, true, false, 64));
    ASSERT_TRUE(spStream);
    qpk::CPluginEvent attached;
    attached.m_eType = qpk::EVENT_ATTACHED;
    EXPECT_TRUE(spStream->Send(attached)); // the stream's own entry
    // Still 2: the stream's entry answered without calling the window handler.
    EXPECT_EQ(spObject->m_nAttached, 2);
    EXPECT_FALSE(spStream->SendData("ab", 0)); // handler: length unknown
    spStream->m_nLength = 4;
    EXPECT_TRUE(spStream->SendData("cd", 2));
    EXPECT_EQ(spObject->m_strData, "abcd");

    // The stream keeps its sink weakly: once the object is gone nothing is delivered.
    spObject.reset();
    EXPECT_FALSE(spStream->SendData("ef", 4));
}

TEST(CPluginObjectTest, WindowlessFollowsThePageParameterAndIsWindowedOtherwise)
{
    // An empty value means no parameter is set. Text "true" in any case, "1" and a bool true make
    // the object windowless; anything else, a list included, leaves it windowed.
    const std::pair<CHostValue, bool> cases[] = {
        {CHostValue(), false},          {CHostValue("true"), true},  {CHostValue("TRUE"), true},
        {CHostValue("1"), true},        {CHostValue("false"), false}, {CHostValue("0"), false},
        {CHostValue("maybe"), false},   {CHostValue(""), false},     {CHostValue(true), true},
        {CHostValue::List({}), false},
    };
    for (const auto& [value, bWindowless] : cases)
    {
        auto spObject = std::make_shared<CTestObject>();
        qpk::CPluginObject::ParamMap mapParams;
        if (!value.isEmpty())
            mapParams["windowless"] = value;
        mapParams["Windowless"] = CHostValue("true"); // names are exact
        spObject->setParams(mapParams);
        std::string strText;
        std::string strError;
        // The text is only for the failure message; a list refuses and leaves it empty.
        value.toText(strText, strError);
        EXPECT_EQ(spObject->isWindowless(), bWindowless) << strText;
    }
}

TEST(CPluginObjectTest, DestructionReleasesTheRootScriptingObjectThenFreesRetainedObjects)
{
    auto spHost = std::make_shared<CFakeBrowserHost>();
    auto spObject = std::make_shared<CTestObject>();
    spObject->setHost(spHost);
    std::weak_ptr<qpk::CScriptObject> wpRoot = spObject->getRootScriptObject();
    EXPECT_EQ(spObject->getRootScriptObject(), wpRoot.lock()); // made once
    EXPECT_EQ(spObject->m_nCreated, 1);

    bool bRootGoneAtFree = false;
    // The hook runs inside the host's free call and records whether the root was already gone,
    // which shows it was released first.
    spHost->m_fnOnFree = [&] { bRootGoneAtFree = wpRoot.expired(); };
    spObject.reset();
    EXPECT_EQ(spHost->m_nFreeCalls, 1);
    EXPECT_TRUE(bRootGoneAtFree);
}

TEST(CPluginObjectTest, AScriptingObjectThePageHoldsOutlivesItsPluginObject)
{
    auto spHost = std::make_shared<CFakeBrowserHost>();
    auto spObject = std::make_shared<CTestObject>();
    spObject->setHost(spHost);
    // A shared hold, as the page keeps, which outlives the plugin object.
    std::shared_ptr<qpk::CScriptObject> spHeldByPage = spObject->getRootScriptObject();

    CHostValue result;
    std::string strError;
    ASSERT_TRUE(spHeldByPage->invoke("alive", {}, result, strError));
    EXPECT_EQ(result, CHostValue(true));
    spObject.reset();
    EXPECT_EQ(spHost->m_nFreeCalls, 1);
    ASSERT_TRUE(spHeldByPage->invoke("alive", {}, result, strError));
    EXPECT_EQ(result, CHostValue(false));
}

TEST(CPluginObjectTest, EachNewObjectStartsKitLoggingAgainAndCountsAsActive)
{
    CRecordingLogBackEnd backEnd;
    qpk::CKitLog::setBackEnd(&backEnd);
    // Counted relative to the start, since the count takes in every live object in the process.
    const std::int32_t nBefore = qpk::CPluginObject::getActiveCount();
    {
        auto spFirst = std::make_shared<CTestObject>();
        auto spSecond = std::make_shared<CTestObject>();
        EXPECT_EQ(qpk::CPluginObject::getActiveCount(), nBefore + 2);
    }
    qpk::CKitLog::setBackEnd(nullptr);
    EXPECT_EQ(qpk::CPluginObject::getActiveCount(), nBefore);
    // One "start" per construction and no "stop" when the objects go.
    EXPECT_EQ(backEnd.Lines(), (std::vector<std::string> {"start", "start"}));
}

} // namespace
