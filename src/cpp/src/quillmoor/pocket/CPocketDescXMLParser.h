#pragma once
// The reader of a pocket descriptor document (a QPD file): fills the caller's descriptor
// element by element. A refused element fails the document; what earlier elements set stays,
// and the caller is expected to drop the descriptor.

#include "krcommon/CTobbleParser.h"

class CPocketDesc;

class CPocketDescXMLParser : public CTobbleParser
{
public:
    // A relative product file in the document is taken from the folder of rStrFilename as given.
    static bool ParseQPDFile(const CKRString& rStrFilename, CPocketDesc* pPocketDesc);

    explicit CPocketDescXMLParser(CPocketDesc* pPocketDesc);
    ~CPocketDescXMLParser() override;
};
