#pragma once
// JSON text in and out of the tree, for tests.

#include "quillmoor/json/CJSONReader.h"
#include "quillmoor/json/CJSONWriter.h"

#include <string>

inline CJSONObject ParseJSON(const std::string& strText)
{
    CJSONObject obj;
    CJSONReader::Read(strText, obj);
    return obj;
}

inline std::string JSONText(const CJSONObject& obj)
{
    std::string strText;
    CJSONWriter::Write(obj, strText);
    return strText;
}
