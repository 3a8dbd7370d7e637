#pragma once
// A gateway double for pocket-server tests: writes every dispatch message as the gateway would
// (pre-send step, JSON text, post-send step) and keeps the texts; counts the stops of the
// listen loop. Safe to use from any thread.

#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/pocketserver/CPocketDispatchMessage.h"
#include "quillmoor/pocketserver/CPocketServer.h"
#include "quillmoor/pocketserver/IPocketServerGateway.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class CapturingGateway : public IPocketServerGateway
{
public:
    explicit CapturingGateway(CPocketServer* pServer = nullptr) : m_pServer(pServer) {}

    bool SendDispatchMessage(const std::shared_ptr<CPocketDispatchMessage>& spMsg) override
    {
        if (!spMsg || !m_bAccept)
            return false;
        if (!spMsg->PreSendExecute(m_pServer))
            return false;
        CJSONObject objMsg;
        if (!spMsg->ToJSON(objMsg))
            return false;
        std::string strText;
        CJSONWriter::Write(objMsg, strText);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_vecTexts.push_back(strText);
        }
        return spMsg->PostSendExecute(m_pServer);
    }
    void StopListenLoop() override { ++m_nStops; }

    std::vector<std::string> Texts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecTexts;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecTexts.clear();
    }
    // The texts of the pocket_status messages' statuses, in order.
    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> vecStatuses;
        const std::string strPrefix = R"({"type":"pocket_status","status":")";
        for (const std::string& strText : Texts())
            if (strText.rfind(strPrefix, 0) == 0)
                vecStatuses.push_back(strText.substr(strPrefix.size(), strText.size() - strPrefix.size() - 2));
        return vecStatuses;
    }

    CPocketServer* m_pServer;
    std::atomic<bool> m_bAccept {true};
    std::atomic<int> m_nStops {0};

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_vecTexts;
};
