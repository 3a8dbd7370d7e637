/*
 * Reads a QPD file into a caller's descriptor. The parser's root element handler is built around
 * that descriptor, and ParseQPDFile runs one short-lived parser over the file. It answers false
 * for a null descriptor or a failed parse.
 */
#include "quillmoor/pocket/CPocketDescXMLParser.h"

#include "krcommon/Verify.h"
#include "quillmoor/pocket/internal/CPocketDescXMLParser_Handlers.h"

CPocketDescXMLParser::CPocketDescXMLParser(CPocketDesc* pPocketDesc)
    : CTobbleParser(CXMLEltParse_DocQPD::Create(pPocketDesc))
{
}

CPocketDescXMLParser::~CPocketDescXMLParser() = default;

bool CPocketDescXMLParser::ParseQPDFile(const CKRString& rStrFilename, CPocketDesc* pPocketDesc)
{
    if (KR_HANDED_IN_NULL(pPocketDesc))
        return false;
    CPocketDescXMLParser objParser(pPocketDesc);
    if (KR_CALL_FAILED(objParser.ParseFile(rStrFilename)))
        return false;
    return true;
}
