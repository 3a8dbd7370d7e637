// A 20 MB document through the element-parser framework (ParseFile; handlers read every
// attribute) next to bare expat in the same namespace mode walking the same attributes.
// Then a document holding one 64 MiB comment, and one holding the same 64 MiB as text, each fed
// to the framework in 16 KiB pieces as a download arrives, next to bare expat given the whole
// document in one call: the long token should cost about what the text costs.

#include "BenchRatio.h"

#include "krcommon/CTobbleParser.h"

#include <expat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Twenty million bytes, counted in decimal. TestFile stops adding records once their total reaches
// this, so the header, the last record and the closing tag make the file slightly larger.
constexpr std::size_t DOC_SIZE = 20u * 1000 * 1000;

const std::string& TestFile()
{
    // Written once, on the first call. Each record is a chunk with two file children and a note,
    // and its hashes are the record number as 64 zero-padded hex digits. The "&amp;" in every name
    // makes both parsers decode an entity.
    static const benchratio::TempBenchFile s_file("qm-bench-xml-", [](std::ofstream& file) {
        file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<chunks xmlns=\"urn:bench\">\n";
        std::size_t nWritten = 0;
        for (unsigned int n = 0; nWritten < DOC_SIZE; ++n)
        {
            char szLine[512];
            const int nLen = std::snprintf(
                szLine, sizeof(szLine),
                "\t<chunk hash=\"%064x\" size=\"%u\" name=\"chunk &amp; %u\">\n"
                "\t\t<file path=\"data/levels/level%u.pak\" hash=\"%064x\" size=\"%u\"/>\n"
                "\t\t<file path=\"data/sounds/sound%u.ogg\" hash=\"%064x\" size=\"%u\"/>\n"
                "\t\t<note>notes for chunk %u</note>\n"
                "\t</chunk>\n",
                n, n * 7, n, n, n * 3, n * 11, n, n * 5, n * 13, n);
            file.write(szLine, nLen);
            nWritten += static_cast<std::size_t>(nLen);
        }
        file << "</chunks>\n";
    });
    return s_file.Path();
}

// Framework side: one parser class for every element; reads each attribute and the text.
class CBenchParser : public CXMLElementParser
{
public:
    // Every parser in the tree holds a reference to the same caller-owned counter, so nSum must
    // outlive the parse.
    CBenchParser(const CKRString& rStrName, const std::shared_ptr<CXMLElementParser>& spParent, std::size_t& rnSum)
        : CXMLElementParser(rStrName, spParent), m_rnSum(rnSum)
    {
    }
    bool HandleStart(const XMLAttributeMap& mapAttributes) override
    {
        // Adds each attribute's name and value lengths, forcing every attribute to be read, just
        // as BareStart does.
        for (const auto& [strName, strValue] : mapAttributes)
            m_rnSum += strName.size() + strValue.size();
        return true;
    }
    bool HandleCharData(const CKRString& rStrCharData) override
    {
        m_rnSum += rStrCharData.size();
        return true;
    }
    bool HandleEnd() override { return true; }
    // Each child element gets a new parser of this class with this one as parent. shared_from_this
    // needs this object owned by a shared_ptr, so roots are created with make_shared.
    std::shared_ptr<CXMLElementParser> HandleChildElement(const CKRString& rStrName) override
    {
        return std::make_shared<CBenchParser>(rStrName, shared_from_this(), m_rnSum);
    }

private:
    std::size_t& m_rnSum;
};

void ParseOurs(benchmark::State& state)
{
    const CKRString strPath {std::string_view(TestFile())};
    std::size_t nSum = 0;
    for (auto _ : state)
    {
        // A fresh parser and root each iteration, so setting up the framework is timed along with
        // the parse.
        CTobbleParser parser(std::make_shared<CBenchParser>("", nullptr, nSum));
        if (!parser.ParseFile(strPath))
            state.SkipWithError("ParseFile failed");
    }
    benchmark::DoNotOptimize(nSum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(TestFile())));
}

struct BareState
{
    std::size_t nSum = 0;
    int nDepth = 0;
};

// In namespace mode, expat passes names as the namespace, '^', then the local name. Only the local
// name's length parity is added: "chunk" adds 1 and "file" adds 0, which keeps the name read at
// little cost.
void XMLCALL BareStart(void* pUserData, const XML_Char* szName, const XML_Char** aszAttributes)
{
    BareState* pState = static_cast<BareState*>(pUserData);
    const char* pLocal = std::strchr(szName, '^');
    pState->nSum += std::strlen(pLocal ? pLocal + 1 : szName) & 1;
    // expat's attribute array holds name and value pointers in turn and ends with a null name.
    for (const XML_Char** pAttr = aszAttributes; *pAttr != nullptr; pAttr += 2)
        pState->nSum += std::strlen(pAttr[0]) + std::strlen(pAttr[1]);
    ++pState->nDepth;
}

void XMLCALL BareEnd(void* pUserData, const XML_Char*)
{
    --static_cast<BareState*>(pUserData)->nDepth;
}

// expat may deliver one text run in several pieces; summing their lengths gives the same total
// either way.
void XMLCALL BareText(void* pUserData, const XML_Char*, int nLen)
{
    static_cast<BareState*>(pUserData)->nSum += static_cast<std::size_t>(nLen);
}

// Bare expat in the framework's namespace mode, with the handlers above.
XML_Parser CreateBareParser(BareState& rBare)
{
    // A null encoding lets the document's own declaration decide. The caller must release the
    // parser with XML_ParserFree.
    XML_Parser pParser = XML_ParserCreateNS(nullptr, '^');
    XML_SetUserData(pParser, &rBare);
    XML_SetElementHandler(pParser, &BareStart, &BareEnd);
    XML_SetCharacterDataHandler(pParser, &BareText);
    return pParser;
}

void ParseBare(benchmark::State& state)
{
    BareState bare;
    for (auto _ : state)
    {
        XML_Parser pParser = CreateBareParser(bare);
        const int nFd = ::open(TestFile().c_str(), O_RDONLY | O_CLOEXEC);
        for (;;)
        {
            // Reads up to 64 KiB straight into expat's buffer. The read that returns 0 is passed
            // as the final piece, after which the loop stops.
            void* pvBuffer = XML_GetBuffer(pParser, 64 * 1024);
            const ssize_t nRead = ::read(nFd, pvBuffer, 64 * 1024);
            if (XML_ParseBuffer(pParser, static_cast<int>(nRead), nRead == 0) != XML_STATUS_OK)
                state.SkipWithError("expat failed");
            if (nRead <= 0)
                break;
        }
        ::close(nFd);
        XML_ParserFree(pParser);
    }
    benchmark::DoNotOptimize(bare.nSum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(TestFile())));
}

// 67,108,864 bytes: the size of the single long comment or text run.
constexpr std::size_t LONG_SIZE = std::size_t(64) << 20;
constexpr std::size_t NETWORK_PIECE = 16 * 1024;

std::string LongLines()
{
    std::string strText;
    // About 1.5 million lines are needed, so numbers stay within seven digits and each line is at
    // most 46 bytes. The 64 spare bytes therefore hold the last overshoot without the string
    // growing.
    strText.reserve(LONG_SIZE + 64);
    for (unsigned int n = 0; strText.size() < LONG_SIZE; ++n)
        strText += "line " + std::to_string(n) + " of the long part of the document\n";
    return strText;
}

// Built on first use. The Token benchmarks pass it as an argument, so it is built before their
// timed loop starts.
const std::string& CommentDocument()
{
    // No line contains "--", which XML forbids inside a comment, so the whole 64 MiB stays one
    // valid comment token.
    static const std::string s_strDoc = "<root><item id=\"a\"><!--" + LongLines() + "--></item></root>";
    return s_strDoc;
}

const std::string& TextDocument()
{
    static const std::string s_strDoc = "<root><item id=\"a\">" + LongLines() + "</item></root>";
    return s_strDoc;
}

void FeedOursInPieces(benchmark::State& state, const std::string& strDoc)
{
    std::size_t nSum = 0;
    for (auto _ : state)
    {
        CTobbleParser parser(std::make_shared<CBenchParser>("", nullptr, nSum));
        bool bParsed = parser.StartParsing("bench");
        // Feeds S bytes in pieces of min(16384, S - nAt), copied into the parser's own buffer, so
        // only the last piece is shorter. The loop stops at the first failure.
        for (std::size_t nAt = 0; bParsed && nAt < strDoc.size(); nAt += NETWORK_PIECE)
        {
            const std::size_t nLen = std::min(NETWORK_PIECE, strDoc.size() - nAt);
            void* pvBuffer = parser.GetParseBuffer(static_cast<int>(nLen));
            bParsed = pvBuffer != nullptr;
            if (bParsed)
            {
                std::memcpy(pvBuffer, strDoc.data() + nAt, nLen);
                bParsed = parser.ParseLastBuffer(static_cast<int>(nLen), false);
            }
        }
        // No piece is marked final. FinishParsing ends the document, and a failure there also
        // marks the benchmark skipped.
        if (!bParsed || !parser.FinishParsing())
            state.SkipWithError("parsing failed");
    }
    benchmark::DoNotOptimize(nSum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * strDoc.size()));
}

void ParseBareWhole(benchmark::State& state, const std::string& strDoc)
{
    BareState bare;
    for (auto _ : state)
    {
        XML_Parser pParser = CreateBareParser(bare);
        // The whole document goes in one call marked final; its roughly 64 MiB fits the int length
        // that XML_Parse takes.
        if (XML_Parse(pParser, strDoc.data(), static_cast<int>(strDoc.size()), 1) != XML_STATUS_OK)
            state.SkipWithError("expat failed");
        XML_ParserFree(pParser);
    }
    benchmark::DoNotOptimize(bare.nSum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * strDoc.size()));
}

void TokenOurs(benchmark::State& state)
{
    FeedOursInPieces(state, CommentDocument());
}

void TokenBare(benchmark::State& state)
{
    ParseBareWhole(state, CommentDocument());
}

void TextOurs(benchmark::State& state)
{
    FeedOursInPieces(state, TextDocument());
}

void TextBare(benchmark::State& state)
{
    ParseBareWhole(state, TextDocument());
}

} // namespace

// At least one second of wall-clock time per repetition, five repetitions, with only the
// aggregates reported.
BENCHMARK(ParseBare)->Name("Parse20MB/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ParseOurs)->Name("Parse20MB/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK(TokenBare)->Name("Token64MiB/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(TokenOurs)->Name("Token64MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(TextBare)->Name("Text64MiB/bare")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(TextOurs)->Name("Text64MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);

BENCH_RATIO_MAIN()
