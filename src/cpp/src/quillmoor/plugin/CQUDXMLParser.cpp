/*
 * Builds the descriptor parser on a document-level handler that writes into pQUDDesc.
 */
#include "quillmoor/plugin/CQUDXMLParser.h"

#include "quillmoor/plugin/internal/CQUDXMLParser_Handlers.h"

CQUDXMLParser::CQUDXMLParser(CQUDDesc* pQUDDesc) : CTobbleParser(CXMLEltParse_DocQUD::Create(pQUDDesc))
{
}

CQUDXMLParser::~CQUDXMLParser() = default;
