// Feeds outside bytes to the element-parser framework through a small handler tree, in pieces
// whose size the first byte picks, then ends the document.

#include "krcommon/CTobbleParser.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

class CFuzzLeafParser : public CXMLElementParser
{
public:
    using CXMLElementParser::CXMLElementParser;
    // A leaf with eight or more attributes is refused at its start.
    bool HandleStart(const XMLAttributeMap& mapAttributes) override { return mapAttributes.size() < 8; }
    bool HandleEnd() override { return true; }
};

class CFuzzItemParser : public CXMLElementParser
{
public:
    using CXMLElementParser::CXMLElementParser;
    bool HandleStart(const XMLAttributeMap& mapAttributes) override
    {
        CKRString strValue;
        // An item starts only when GetSingleAttribute returns a non-negative result for the listed
        // names; the value itself is dropped.
        return GetSingleAttribute(mapAttributes, {"id", "", "name"}, strValue) >= 0;
    }
    bool HandleCharData(const CKRString& rStrCharData) override
    {
        // Character data gathers across calls, and the item is refused once the text reaches 4096
        // bytes, which bounds its growth.
        m_strText += rStrCharData;
        return m_strText.size() < 4096;
    }
    // The end is refused whenever the gathered text holds "refuse", so the fuzzer can reach
    // refusals raised at an element's end.
    bool HandleEnd() override { return m_strText.find("refuse") == CKRString::npos; }
    // Items nest to any depth and may hold leaves; any other name gets nullptr.
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        if (rStrName == "item")
            return std::make_shared<CFuzzItemParser>(rStrName, shared_from_this());
        if (rStrName == "leaf")
            return std::make_shared<CFuzzLeafParser>(rStrName, shared_from_this());
        return nullptr;
    }

private:
    CKRString m_strText;
};

class CFuzzDocParser : public CXMLElementParser
{
public:
    // The document handler is the tree's top, with an empty name and no parent; its one accepted
    // child is "root", read as an item.
    CFuzzDocParser() : CXMLElementParser("", nullptr) {}
    bool HandleStart(const XMLAttributeMap&) override { return true; }
    bool HandleEnd() override { return true; }
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        if (rStrName == "root")
            return std::make_shared<CFuzzItemParser>(rStrName, shared_from_this());
        return nullptr;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize == 0)
        return 0;
    // Piece sizes run from 1 to 64: a first byte of 0 gives 1, 63 gives 64, and 64 gives 1 again.
    const std::size_t nPiece = 1 + pData[0] % 64;
    ++pData;
    --nSize;

    CTobbleParser parser(std::make_shared<CFuzzDocParser>());
    if (!parser.StartParsing("fuzz"))
        return 0;
    for (std::size_t nAt = 0; nAt < nSize; nAt += nPiece)
    {
        // The last piece takes what is left: with 10 bytes and pieces of 4, the sizes are 4, 4 and
        // 2.
        const std::size_t nLen = nPiece < nSize - nAt ? nPiece : nSize - nAt;
        void* pvBuffer = parser.GetParseBuffer(static_cast<int>(nLen));
        if (pvBuffer == nullptr)
            return 0;
        std::memcpy(pvBuffer, pData + nAt, nLen);
        if (!parser.ParseLastBuffer(static_cast<int>(nLen), false))
            return 0;
    }
    // This is reached even with no document bytes, and its result is ignored, because refusing is
    // allowed.
    parser.FinishParsing();
    return 0;
}
