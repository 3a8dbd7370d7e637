#pragma once
// Writes a pocket descriptor as a QPD document (the subset its reader takes back, without the
// pocket id, the connect address and the extra layer path). An existing file is replaced; a
// file once created stays whatever happens after.

#include "krcommon/CDataConsumer.h"
#include "krcommon/CRefPtr.h"
#include "krcommon/CXMLWriter.h"
#include "quillmoor/pocket/CPocketDesc.h"

class CPocketDescXMLWriter
{
public:
    static bool WritePocketDescFile(CPocketDesc* pPocketDesc, const CKRString& rStrFilename);

    explicit CPocketDescXMLWriter(CPocketDesc* pPocketDesc);
    CPocketDescXMLWriter(const CPocketDescXMLWriter&) = delete;
    CPocketDescXMLWriter& operator=(const CPocketDescXMLWriter&) = delete;

    // The steps of the static form, in this order.
    bool WritePocketDescFile(const CKRString& rStrFilename);
    bool StartPocketDescDoc(CDataConsumer* pOutputConsumer);
    bool WritePocketDesc();
    bool EndPocketDescDoc();

private:
    void WriteServerDesc(const CPD_Server& rServerDesc);
    void WriteClientDesc(const CPD_Client& rClientDesc);

    CRefPtr<CPocketDesc> m_spPocketDesc;
    CXMLWriter m_objXMLWriter;
};
