#pragma once
// The parser of an update descriptor: <update> with its <product>, <playable>,
// <content_warehouse> and <pointer> children, filling a CQUDDesc that the caller owns and
// keeps alive longer than the parser.

#include "krcommon/CTobbleParser.h"

class CQUDDesc;

class CQUDXMLParser : public CTobbleParser
{
public:
    explicit CQUDXMLParser(CQUDDesc* pQUDDesc);
    ~CQUDXMLParser() override;
};
