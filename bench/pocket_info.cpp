// One pocket-information refresh for a game server that reports 1,000 users with 10 attributes
// each: the information built from the server data with our JSON helpers, written and stored
// with our memcached client, against an equal document built with nlohmann-json, dumped and sent
// as one "set" over a plain socket to the same memcached. The extension's own report of its
// server data is left out of both sides.

#include "BenchRatio.h"
#include "quillmoor/json/CJSONWriter.h"
#include "quillmoor/json/JSONHelpers.h"
#include "quillmoor/pocketserver/CMemCacheConnection.h"
#include "quillmoor/pocketserver/PocketInfoJSON.h"
#include "support/TempDir.h"
#include "support/peers/MemcachedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Each refresh serialises USERS sessions with ATTRIBUTES values each, so both sides build 1,000 ×
// 10 = 10,000 attribute entries per iteration.
constexpr int USERS = 1000;
constexpr int ATTRIBUTES = 10;

MemcachedPeer* g_pMemcached = nullptr;

// Launches the memcached peer in a temporary folder. If it cannot start, the process exits with
// status 1, so neither benchmark runs without a server.
void StartMemcached()
{
    static TempDir* s_pDir = new TempDir();
    g_pMemcached = new MemcachedPeer(*s_pDir / "memcached");
    if (!g_pMemcached->Start())
    {
        std::fprintf(stderr, "%s\n", g_pMemcached->Error().c_str());
        std::exit(1);
    }
}

// Builds the server data once, on the first call, and hands the same object to both sides so they
// serialise identical content. Definitions alternate: even indices are "int" and odd ones are
// "text". Each value is the decimal string of nUser * nAttr, so player7's attr3 holds "21". Every
// third user, from player0 on, is marked not connected.
const CPocketServerData& ServerData()
{
    static const CPocketServerData s_objData = []
    {
        CPocketServerData objData;
        objData.m_strAddress = "203.0.113.9:7777";
        for (int nAttr = 0; nAttr < ATTRIBUTES; ++nAttr)
        {
            CPocketAttrDef objDef;
            objDef.m_strName = CKRString::FormatString("attr%d", nAttr);
            objDef.m_strDisplayName = CKRString::FormatString("Attribute %d", nAttr);
            objDef.m_strType = nAttr % 2 == 0 ? "int" : "text";
            objData.m_vecUserAttrDefs.push_back(objDef);
        }
        for (int nUser = 0; nUser < USERS; ++nUser)
        {
            CPocketUser objUser;
            objUser.m_strName = CKRString::FormatString("player%d", nUser);
            objUser.m_strID = CKRString::FormatString("token-%08d", nUser);
            objUser.m_bIsConnected = nUser % 3 != 0;
            for (int nAttr = 0; nAttr < ATTRIBUTES; ++nAttr)
                objUser.m_mapValues[CKRString::FormatString("attr%d", nAttr)] =
                    CPocketAttrValue(CKRString::FormatString("%d", nUser * nAttr));
            objData.m_vecUsers.push_back(objUser);
        }
        return objData;
    }();
    return s_objData;
}

void Ours(benchmark::State& state)
{
    // The connection is made once, before the loop. Each timed iteration then pays only for
    // building, writing and storing the document.
    CMemCacheConnection objConnection {CKRString(g_pMemcached->Address())};
    for (auto _ : state)
    {
        // A fresh object each iteration, so building the whole document from the server data is
        // part of the measured time.
        CJSONObject objInfo;
        JSON_SetPropValue(objInfo, "id", CKRString("p1"));
        JSON_SetPropValue(objInfo, "status", CKRString("READY"));
        JSON_SetFromPocketServerData(objInfo, ServerData());
        std::string strText;
        CJSONWriter::Write(objInfo, strText);
        if (!objConnection.MemCacheSet(CKRString("/pocket-info/p1"), 10, CKRString(std::string_view(strText))))
            state.SkipWithError("set failed");
    }
}

void Bare(benchmark::State& state)
{
    // One socket to memcached on the loopback address is connected before the loop and reused by
    // every iteration. A failed connect marks the benchmark skipped.
    const int nFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(g_pMemcached->Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(nFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        state.SkipWithError("connect failed");
    const CPocketServerData& rData = ServerData();
    for (auto _ : state)
    {
        // ordered_json keeps keys in insertion order, so fields come out in the order they are
        // assigned here rather than sorted.
        nlohmann::ordered_json json;
        json["id"] = "p1";
        json["status"] = "READY";
        nlohmann::ordered_json sessions = nlohmann::ordered_json::array();
        for (const CPocketUser& rUser : rData.m_vecUsers)
        {
            nlohmann::ordered_json session;
            session["user_name"] = rUser.m_strName.ToStdString();
            session["session_token"] = rUser.m_strID.ToStdString();
            session["connected"] = rUser.m_bIsConnected;
            nlohmann::ordered_json attributes = nlohmann::ordered_json::object();
            for (const auto& [rStrName, rValue] : rUser.m_mapValues)
            {
                nlohmann::ordered_json value;
                // The type follows from the last character of the name. For attr0 the digit '0'
                // has code 48, which is even, so the value is sent as a number. For attr1, code 49
                // is odd, so it stays text. Names only run to attr9, so one digit decides,
                // matching the definitions in ServerData.
                const bool bInt = rStrName.ToStdString().back() % 2 == 0;
                if (bInt)
                    value["value"] = std::atoi(rValue.m_strValue.c_str());
                else
                    value["value"] = rValue.m_strValue.ToStdString();
                value["display"] = rValue.m_strDisplay.ToStdString();
                attributes[rStrName.ToStdString()] = std::move(value);
            }
            session["attributes"] = std::move(attributes);
            sessions.push_back(std::move(session));
        }
        json["sessions"] = std::move(sessions);
        json["public_address"] = rData.m_strAddress.ToStdString();
        const std::string strText = json.dump();
        // A memcached text-protocol set: key, flags 0, expiry 10 and the body's byte count, then
        // the body, each line ended by CRLF.
        const std::string strSet =
            "set /pocket-info/p1 0 10 " + std::to_string(strText.size()) + "\r\n" + strText + "\r\n";
        if (::send(nFd, strSet.data(), strSet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(strSet.size()))
            state.SkipWithError("send failed");
        char aReply[64];
        // One recv of at most 64 bytes waits for memcached's reply, so each set is answered before
        // the next iteration starts.
        if (::recv(nFd, aReply, sizeof(aReply), 0) <= 0)
            state.SkipWithError("no reply");
    }
    ::close(nFd);
}

} // namespace

// Wall-clock timing counts the wait on memcached's reply; only the five repetitions' aggregates
// are reported.
BENCHMARK(Bare)->Name("PocketInfo/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Ours)->Name("PocketInfo/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

BENCH_RATIO_MAIN_WITH_SETUP(StartMemcached)
