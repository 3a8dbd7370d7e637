#pragma once
// Reads a layers document (the warehouse's layer manifest, or a local layers.xml) into a map
// from layer hash to layer: layers already in the map are filled in place, missing ones are
// made there. Each layer gets its chunks with their hashes, sizes, archive sizes, download
// addresses and files. Anything the reader does not know makes the document unreadable;
// what was built before the refusal stays in the map and the layers.

#include "krcommon/CTobbleParser.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

class CLayer;

class CLayersXMLParser : public CTobbleParser
{
public:
    using LayerMap = std::unordered_map<CKRString, std::shared_ptr<CLayer>>;

    // Longest download address taken from a document.
    static constexpr std::size_t MAX_ADDRESS_BYTES = 2 * 1024;
    // Largest layer manifest taken in pieces from the network.
    static constexpr std::uint64_t MAX_MANIFEST_BYTES = std::uint64_t {256} * 1024 * 1024;

    // A parser bound to the map, for CTobbleParser::ParseFile or the incremental form:
    // StartParsing, then GetParseBuffer and ParseLastBuffer for each piece, then FinishParsing,
    // which fails for a document that was cut short. A document of more than
    // MAX_MANIFEST_BYTES fails, however it is fed.
    explicit CLayersXMLParser(LayerMap& rMapLayers);
    ~CLayersXMLParser() override;

    // Parses a whole file into the map.
    static bool ParseLayerFile(const CKRString& rStrFilename, LayerMap& rMapLayers);

protected:
    void LogDocumentTooLarge(std::uint64_t uMaxBytes) const override;
};
