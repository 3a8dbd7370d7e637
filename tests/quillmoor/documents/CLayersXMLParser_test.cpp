#include "quillmoor/documents/CLayersXMLParser.h"

#include "quillmoor/model/CChunk.h"
#include "quillmoor/model/CLayer.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using LayerMap = CLayersXMLParser::LayerMap;

// Layer hashes are 64 characters from one repeated letter or digit, so they pass the layer hash
// check, which refuses '../../x' and an uppercase 64-character value; chunk hashes such as 'c' are
// taken as they stand.
const std::string HASH_A(64, 'a');
const std::string HASH_B(64, 'b');
const std::string HASH_C1(64, '1');
const std::string HASH_C2(64, '2');

// Layer A (already in the map) gets one chunk; layer B is new and gets two.
const std::string DOCUMENT = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<layers>\n"
                             " <layer hash=\"" + HASH_A + "\">\n"
                             "  <chunk hash=\"" + HASH_C1 + "\" size=\"5368709120\" archive-size=\"4294967296\">\n"
                             "   <address kind=\"ignored\">http://one.example/a?x=1&amp;y=2</address>\n"
                             "   <file hash=\"" + HASH_C2 + "\" path=\"sub\\big.bin\" size=\"5368709120\"/>\n"
                             "   <address>\n    http://two.example/a\n   </address>\n"
                             "  </chunk>\n"
                             " </layer>\n"
                             " <layer hash=\"" + HASH_B + "\">\n"
                             "  <chunk hash=\"" + HASH_C1 + "\" size=\"0\" archive-size=\"0\"/>\n"
                             "  <chunk hash=\"" + HASH_C2 + "\" size=\"1\" archive-size=\"2\">"
                             "<file hash=\"h\" path=\"f\" size=\"1\"/></chunk>\n"
                             " </layer>\n"
                             "</layers>\n";

// Builds the file name as CKRString through fs_path_text, the form ParseLayerFile takes.
CKRString Text(const std::filesystem::path& path)
{
    return fs_path_text(path);
}

// Feeds the text in pieces of the given size, as the warehouse client does.
bool FeedPieces(CLayersXMLParser& rParser, const std::string& strText, std::size_t nPiece)
{
    // Each piece is first requested from the parser, then copied into the buffer and parsed in
    // place. The last piece is shorter when the text does not divide evenly: for example, 10 bytes
    // in pieces of 7 gives 7 and then 3.
    for (std::size_t nAt = 0; nAt < strText.size(); nAt += nPiece)
    {
        const std::size_t nLen = std::min(nPiece, strText.size() - nAt);
        // The parser's buffer calls take int sizes; a null buffer or a failed parse stops the
        // feeding and returns false.
        void* pvBuffer = rParser.GetParseBuffer(static_cast<int>(nLen));
        if (!pvBuffer)
            return false;
        std::memcpy(pvBuffer, strText.data() + nAt, nLen);
        if (!rParser.ParseLastBuffer(static_cast<int>(nLen), false))
            return false;
    }
    return true;
}

// Each test starts with layer A already in the map under its hash and with a folder path, so the
// tests can check that parsing adds to that object rather than replacing it or its folder.
class LayersDocument : public ::testing::Test
{
protected:
    LayersDocument() : m_spLayerA(CLayer::Create(CKRString("/content/layerA"), CKRString(HASH_A)))
    {
        m_mapLayers.emplace(CKRString(HASH_A), m_spLayerA);
    }

    // Checks the state after one full reading of DOCUMENT. The same layer A object is still in the
    // map with its folder unchanged, and its one chunk keeps its 64-bit sizes, its addresses in
    // document order and its path with the backslash turned to a slash. Layer B is created with no
    // folder, no fixed folder and size 0.
    void ExpectDocumentRead() const
    {
        ASSERT_EQ(2u, m_mapLayers.size());
        EXPECT_EQ(m_spLayerA, m_mapLayers.at(CKRString(HASH_A)));
        EXPECT_EQ("/content/layerA", m_spLayerA->GetLayerDir());
        ASSERT_EQ(1u, m_spLayerA->GetChunks().size());
        const CChunk& rChunk = *m_spLayerA->GetChunks()[0];
        EXPECT_EQ(HASH_C1, rChunk.GetHash().ToStdString());
        EXPECT_EQ(5368709120u, rChunk.GetSize());
        EXPECT_EQ(4294967296u, rChunk.GetArchiveSize());
        // Chunks read from a manifest get no folder of their own.
        EXPECT_TRUE(rChunk.GetChunkDir().empty());
        // The &amp; entity is decoded, and the whitespace around the second address is kept
        // exactly as written. The first address's kind attribute is accepted, but only the address
        // texts are stored.
        const std::vector<CKRString> vecAddresses = {"http://one.example/a?x=1&y=2",
                                                     "\n    http://two.example/a\n   "};
        EXPECT_EQ(vecAddresses, rChunk.GetAddresses());
        ASSERT_EQ(1u, rChunk.GetFiles().size());
        EXPECT_EQ("sub/big.bin", rChunk.GetFiles()[0].m_strPath);
        EXPECT_EQ(HASH_C2, rChunk.GetFiles()[0].m_strHash.ToStdString());
        EXPECT_EQ(5368709120u, rChunk.GetFiles()[0].m_uSize);

        const std::shared_ptr<CLayer> spLayerB = m_mapLayers.at(CKRString(HASH_B));
        EXPECT_EQ(HASH_B, spLayerB->GetHash().ToStdString());
        EXPECT_TRUE(spLayerB->GetLayerDir().empty());
        EXPECT_FALSE(spLayerB->HasFixedDir());
        EXPECT_EQ(0u, spLayerB->GetSize());
        ASSERT_EQ(2u, spLayerB->GetChunks().size());
        // Each chunk keeps its own archive size: the second chunk of layer B has 2.
        EXPECT_EQ(2u, spLayerB->GetChunks()[1]->GetArchiveSize());
    }

    std::shared_ptr<CLayer> m_spLayerA;
    LayerMap m_mapLayers;
};

TEST_F(LayersDocument, FillsLayersInPlaceFromAFile)
{
    TempDir dir;
    ASSERT_TRUE(CLayersXMLParser::ParseLayerFile(Text(dir.WriteFile("layers.xml", DOCUMENT)), m_mapLayers));
    ExpectDocumentRead();

    // A second reading lists the same chunk again for layer A, which stops it at that chunk.
    LogCapture log;
    EXPECT_FALSE(CLayersXMLParser::ParseLayerFile(Text(dir / "layers.xml"), m_mapLayers));
    EXPECT_TRUE(log.Has("Call m_spLayer->AddChunk(m_spChunk) failed"));
    // The refused duplicate stops the reading, so layer A still holds only its first chunk.
    EXPECT_EQ(1u, m_spLayerA->GetChunks().size());
}

TEST_F(LayersDocument, ReadsADocumentReceivedInPieces)
{
    // Piece sizes of 1, 7 and the whole document make tags and text break at different places
    // between pieces, and all three must give the same result.
    for (const std::size_t nPiece : {std::size_t {1}, std::size_t {7}, DOCUMENT.size()})
    {
        SCOPED_TRACE(nPiece);
        // Layer A and the map are put back to the fixture's state, since each run fills them in
        // place.
        m_spLayerA->RemoveAllChunks();
        m_mapLayers.erase(CKRString(HASH_B));
        CLayersXMLParser parser(m_mapLayers);
        // The name handed to StartParsing is the one that appears in the parser's log lines, as
        // the truncation and cap tests check.
        ASSERT_TRUE(parser.StartParsing("CWC-Layers-XML"));
        ASSERT_TRUE(FeedPieces(parser, DOCUMENT, nPiece));
        ASSERT_TRUE(parser.FinishParsing());
        ExpectDocumentRead();
    }
}

TEST_F(LayersDocument, TruncatedDocumentFailsAtItsEndAndKeepsWhatClosed)
{
    // One cut falls just before layer B's second chunk, the other drops the last 3 bytes of the
    // document. Feeding still succeeds in both cases, and only FinishParsing reports the
    // unfinished document.
    const std::size_t nCut = DOCUMENT.find("<chunk hash=\"" + HASH_C2);
    for (const std::size_t nLength : {nCut, DOCUMENT.size() - 3})
    {
        SCOPED_TRACE(nLength);
        m_spLayerA->RemoveAllChunks();
        m_mapLayers.erase(CKRString(HASH_B));
        LogCapture log;
        CLayersXMLParser parser(m_mapLayers);
        ASSERT_TRUE(parser.StartParsing("CWC-Layers-XML"));
        ASSERT_TRUE(FeedPieces(parser, DOCUMENT.substr(0, nLength), 100));
        EXPECT_FALSE(parser.FinishParsing());
        EXPECT_TRUE(log.HasSubstring("CWC-Layers-XML(")) << log.Dump();
        // Work done before the cut stays: layer A's chunk was finished, and layer B entered the
        // map at its start tag.
        EXPECT_EQ(1u, m_spLayerA->GetChunks().size());
        EXPECT_EQ(1u, m_mapLayers.count(CKRString(HASH_B)));
    }
}

TEST_F(LayersDocument, RefusesWhatItDoesNotKnow)
{
    const std::string strLayer = "<layers><layer hash=\"" + HASH_B + "\">";
    // strChunk leaves a valid layer and chunk open, so a case only adds the one faulty part inside
    // the chunk, which strEnd then closes.
    const std::string strChunk = strLayer + "<chunk hash=\"" + HASH_C1 + "\" size=\"1\" archive-size=\"1\">";
    const std::string strEnd = "</chunk></layer></layers>";
    struct Case
    {
        std::string strDocument;
        std::string strLogText;
    };
    // Sizes that do not convert are reported through the failed SizeFromText call, not by a
    // message naming the value. An empty hash or archive-size counts as missing. '..\evil' is
    // refused by AddFile, while 'chunks.xml' is refused earlier by the path check. A second chunk
    // with the same hash in one layer is refused by AddChunk. Address text of 2049 bytes is over
    // the 2048-byte cap.
    const std::vector<Case> vecCases = {
        {"<layer/>", "<layer> is not a valid top level element"},
        {"<layers version=\"1\"/>", "Unknown attribute for element <layers>"},
        {"<layers><chunk/></layers>", "<chunk> is not a valid child of <layers>"},
        {"<layers><layer hash=\"" + HASH_B + "\" directory=\"/x\"/></layers>",
         "Unknown attribute 'directory' for element <layer>"},
        {"<layers><layer/></layers>", "<layer> missing required attribute 'hash'."},
        {"<layers><layer hash=\"\"/></layers>", "<layer> missing required attribute 'hash'."},
        {"<layers><layer hash=\"../../x\"/></layers>", "Invalid value '../../x' for attribute 'hash' in <layer>"},
        {"<layers><layer hash=\"" + std::string(64, 'A') + "\"/></layers>",
         "Invalid value '" + std::string(64, 'A') + "' for attribute 'hash' in <layer>"},
        {strLayer + "<file/></layer></layers>", "<file> is not a valid child of <layer>"},
        {strLayer + "<chunk hash=\"c\" size=\"1\" archive-size=\"1\" x=\"\"/></layer></layers>",
         "Unknown attribute 'x' for element <chunk>"},
        {strLayer + "<chunk size=\"1\" archive-size=\"1\"/></layer></layers>",
         "<chunk> missing required attribute 'hash'."},
        {strLayer + "<chunk hash=\"c\" archive-size=\"1\"/></layer></layers>",
         "<chunk> missing required attribute 'size'."},
        {strLayer + "<chunk hash=\"c\" size=\"1\"/></layer></layers>",
         "<chunk> missing required attribute 'archive-size'."},
        {strLayer + "<chunk hash=\"c\" size=\"1\" archive-size=\"\"/></layer></layers>",
         "<chunk> missing required attribute 'archive-size'."},
        {strLayer + "<chunk hash=\"c\" size=\"-1\" archive-size=\"1\"/></layer></layers>",
         "Call SizeFromText(strSize, nSize) failed"},
        {strLayer + "<chunk hash=\"c\" size=\"1\" archive-size=\"18446744073709551616\"/></layer></layers>",
         "Call SizeFromText(strArchiveSize, nArchiveSize) failed"},
        {strChunk + "<layer/>" + strEnd, "<layer> is not a valid child of <chunk>"},
        {strChunk + "<file hash=\"h\" path=\"p\" size=\"1\" mode=\"x\"/>" + strEnd,
         "Unknown attribute 'mode' for element <file>"},
        {strChunk + "<file path=\"p\" size=\"1\"/>" + strEnd, "<file> missing required attribute 'hash'."},
        {strChunk + "<file hash=\"h\" size=\"1\"/>" + strEnd, "<file> missing required attribute 'path'."},
        {strChunk + "<file hash=\"h\" path=\"p\"/>" + strEnd, "<file> missing required attribute 'size'."},
        {strChunk + "<file hash=\"h\" path=\"p\" size=\"12abc\"/>" + strEnd, "Call SizeFromText(strSize, nSize) failed"},
        {strChunk + "<file hash=\"h\" path=\"..\\evil\" size=\"1\"/>" + strEnd,
         "Call m_spChunk->AddFile(strPath, strHash, nSize) failed"},
        {strChunk + "<file hash=\"h\" path=\"chunks.xml\" size=\"1\"/>" + strEnd,
         "Refused file path 'chunks.xml': it must stay inside the chunk folder"},
        {strChunk + "<address>" + std::string(2049, 'x') + "</address>" + strEnd,
         "Address text in <address> is longer than 2048 bytes"},
        {strChunk + "<address><b/></address>" + strEnd, "<address> does not support child elements."},
        {strChunk + "</chunk><chunk hash=\"" + HASH_C1 + "\" size=\"1\" archive-size=\"1\">" + strEnd,
         "Call m_spLayer->AddChunk(m_spChunk) failed"},
    };
    TempDir dir;
    for (const Case& rCase : vecCases)
    {
        SCOPED_TRACE(rCase.strDocument);
        // A new empty map for each case, so no layer is known before the document is read.
        LayerMap mapLayers;
        LogCapture log;
        EXPECT_FALSE(CLayersXMLParser::ParseLayerFile(Text(dir.WriteFile("layers.xml", rCase.strDocument)), mapLayers));
        EXPECT_TRUE(log.Has(rCase.strLogText)) << log.Dump();
    }
}

TEST_F(LayersDocument, AddressUpToTheCapIsKept)
{
    // An address of exactly MAX_ADDRESS_BYTES is accepted. Fed 500 bytes at a time, its text is
    // split across several pieces and still comes back as one whole address.
    const std::string strAddress(CLayersXMLParser::MAX_ADDRESS_BYTES, 'x');
    CLayersXMLParser parser(m_mapLayers);
    ASSERT_TRUE(parser.StartParsing("CWC-Layers-XML"));
    ASSERT_TRUE(FeedPieces(parser,
                           "<layers><layer hash=\"" + HASH_A + "\"><chunk hash=\"c\" size=\"1\" archive-size=\"1\">"
                           "<address>" + strAddress + "</address></chunk></layer></layers>",
                           500));
    ASSERT_TRUE(parser.FinishParsing());
    ASSERT_EQ(1u, m_spLayerA->GetChunks().size());
    EXPECT_EQ(std::vector<CKRString>{CKRString(strAddress)}, m_spLayerA->GetChunks()[0]->GetAddresses());
}

TEST_F(LayersDocument, ManifestFromTheNetworkIsCapped)
{
    CLayersXMLParser parser(m_mapLayers);
    ASSERT_TRUE(parser.StartParsing("CWC-Layers-XML"));
    ASSERT_TRUE(FeedPieces(parser, "<layers>", 8));
    // The pieces count together: this one takes the document one byte past the cap, and is
    // refused before a byte of it is parsed.
    const auto nOver = static_cast<int>(CLayersXMLParser::MAX_MANIFEST_BYTES - 8 + 1);
    // The oversized buffer is still handed out; the size is refused only when ParseLastBuffer is
    // called on it.
    ASSERT_TRUE(parser.GetParseBuffer(nOver));
    LogCapture log;
    EXPECT_FALSE(parser.ParseLastBuffer(nOver, false));
    // The total is counted across all pieces fed so far: 8 bytes already fed plus
    // MAX_MANIFEST_BYTES - 8 + 1 puts the total one byte over the cap.
    EXPECT_TRUE(log.Has("Layer manifest CWC-Layers-XML is larger than 268435456 bytes")) << log.Dump();
}

// Repeats the cap check through a CTobbleParser reference, so the cap holds when the calls go
// through the base class and not only through CLayersXMLParser's own names.
TEST_F(LayersDocument, CapHoldsThroughTheFrameworksOwnCalls)
{
    CLayersXMLParser parser(m_mapLayers);
    CTobbleParser& rBase = parser;
    ASSERT_TRUE(rBase.StartParsing("CWC-Layers-XML"));
    ASSERT_TRUE(FeedPieces(parser, "<layers>", 8));
    const auto nOver = static_cast<int>(CLayersXMLParser::MAX_MANIFEST_BYTES - 8 + 1);
    void* pvBuffer = rBase.GetParseBuffer(nOver);
    ASSERT_TRUE(pvBuffer);
    // The buffer is filled with spaces so that only its size, not its content, can be the cause of
    // the refusal.
    std::memset(pvBuffer, ' ', static_cast<std::size_t>(nOver));
    LogCapture log;
    EXPECT_FALSE(rBase.ParseLastBuffer(nOver, false));
    EXPECT_TRUE(log.Has("Layer manifest CWC-Layers-XML is larger than 268435456 bytes")) << log.Dump();
}

} // namespace
