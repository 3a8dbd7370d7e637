/*
 * Wraps one update object made by the plugin factory and given a fake browser host, so tests can
 * drive it as a page would. Attach sends the attach event, and Stream feeds a descriptor through
 * the first stream the host holds, so it needs the object to have opened one. The Call helpers
 * invoke script methods with no arguments and convert their answers.
 */
#pragma once
// An update object embedded in the in-test host with a "data" parameter, its window attached
// and its descriptor streamed in pieces.

#include "krsrc/pluginkit/CHostValue.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginFactory.h"
#include "src/plugin/projects/QuillmoorPlayer/PluginRegistration.h"
#include "src/plugin/projects/QuillmoorPlayer/QuillmoorUpdatePlayable.h"
#include "support/PluginHostDouble.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

inline const char* const QUD_URL = "file:///pages/moorland.qud";
// The script methods that answer a number.
inline const char* const COUNT_METHODS[] = {"getProgress", "getBytesToDownload", "getBytesDownloaded",
                                            "getBytesToInstall", "getBytesInstalled"};

// A descriptor naming the pointer at a content warehouse; an empty server leaves the warehouse out.
inline std::string QudText(const std::string& strServer, const std::string& strPort,
                           const std::string& strPointer = "moorland-live")
{
    // With the defaults, QudText("cw.example", "8080") names the warehouse at that server and port
    // and the pointer moorland-live.
    std::string strText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update>\n  <product name=\"Moorland\"/>\n";
    if (!strServer.empty())
        strText += "  <content_warehouse server=\"" + strServer + "\" port=\"" + strPort + "\"/>\n";
    return strText + "  <pointer value=\"" + strPointer + "\"/>\n</update>\n";
}

class UpdatePlayableHost
{
public:
    // An empty data value skips setParams, leaving the object with no data parameter at all.
    explicit UpdatePlayableHost(qpk::CHostValue data = qpk::CHostValue(QUD_URL))
    {
        m_spObject = std::dynamic_pointer_cast<QuillmoorUpdatePlayable>(
            PluginFactory().createPlugin(SZ_MIME_UPDATE_PLAYABLE));
        m_spObject->setHost(m_spHost);
        if (!data.isEmpty())
            m_spObject->setParams({{"data", data}});
        m_spScript = m_spObject->getRootScriptObject();
    }

    bool Attach() { return m_window.Send(*m_spObject, qpk::EVENT_ATTACHED); }
    // at() throws if the object has opened no stream yet.
    CFakeStream& Stream() { return *m_spHost->m_vecStreams.at(0); }
    // Streams the text in pieces of nPiece bytes; the result of the last data event.
    bool Stream(const std::string& strText, std::size_t nPiece = 7)
    {
        // The length is set before the first piece is sent. For example, 20 bytes in pieces of 7
        // go out at offsets 0, 7 and 14, carrying 7, 7 and 6 bytes. Empty text sends no event and
        // answers false.
        Stream().m_nLength = strText.size();
        bool bHandled = false;
        for (std::size_t nAt = 0; nAt < strText.size(); nAt += nPiece)
            bHandled = Stream().SendData(strText.substr(nAt, nPiece), nAt);
        return bHandled;
    }
    bool AttachAndStream(const std::string& strText)
    {
        return Attach() && Stream(strText);
    }

    qpk::CHostValue Call(const std::string& strMethod)
    {
        qpk::CHostValue result;
        std::string strError;
        EXPECT_TRUE(m_spScript->invoke(strMethod, {}, result, strError)) << strMethod << ": " << strError;
        return result;
    }
    bool CallBool(const std::string& strMethod)
    {
        bool bResult = false;
        std::string strError;
        EXPECT_TRUE(Call(strMethod).toBool(bResult, strError)) << strMethod;
        return bResult;
    }
    // A failed call or conversion records a test failure and answers 0.
    std::uint32_t CallNumber(const std::string& strMethod)
    {
        std::uint32_t nResult = 0;
        std::string strError;
        EXPECT_TRUE(Call(strMethod).toUInt32(nResult, strError)) << strMethod;
        return nResult;
    }

    std::shared_ptr<CFakeBrowserHost> m_spHost = std::make_shared<CFakeBrowserHost>();
    CFakeWindow m_window {300, 40};
    std::shared_ptr<QuillmoorUpdatePlayable> m_spObject;
    std::shared_ptr<qpk::CScriptObject> m_spScript;
};
