#pragma once
// How a content-warehouse client talks to its peers: the wait after a failed request and how many
// failures in a row end the client, the speed below which a transfer counts as stalled, the
// largest documents it reads, and the network flags. The librarian's settings carry one.

#include "quillmoor/documents/CLayersXMLParser.h"
#include "quillmoor/documents/CProductXMLParser.h"

#include <chrono>
#include <cstdint>

struct CCWClientSettings
{
    static constexpr std::chrono::microseconds DEFAULT_RETRY_DELAY {3000000};
    static constexpr int DEFAULT_MAX_ATTEMPTS = 10;
    static constexpr long DEFAULT_LOW_SPEED_LIMIT = 1024;
    static constexpr long DEFAULT_LOW_SPEED_TIME_SECONDS = 60;

    std::chrono::microseconds tdRetryDelay = DEFAULT_RETRY_DELAY;
    int nMaxAttempts = DEFAULT_MAX_ATTEMPTS;
    // Bytes per second, held for that many seconds.
    long nLowSpeedLimit = DEFAULT_LOW_SPEED_LIMIT;
    long nLowSpeedTimeSeconds = DEFAULT_LOW_SPEED_TIME_SECONDS;
    std::uint64_t uMaxProductDocumentBytes = CProductXMLParser::MAX_NETWORK_DOCUMENT_SIZE;
    std::uint64_t uMaxManifestBytes = CLayersXMLParser::MAX_MANIFEST_BYTES;
    bool bUseNetworkStack = true;
    bool bRequestChunkAddresses = false;
};
