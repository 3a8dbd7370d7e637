#pragma once
// Every description file is written as a new file: an existing one is never replaced here
// (a finished file replaces the old one by a rename, elsewhere).

#include "krcommon/CDataConsumer.h"
#include "krcommon/CXMLWriter.h"

#include <functional>

// Creates the file exclusively (never an existing one, nor through a link lying there), lets
// fnWrite write the document into it through the XML writer and reports the XML writer's
// errors as "Error writing to %s: %s". True when all of it worked; a file left by a failure
// stays.
bool WriteNewXMLDocument(CXMLWriter& rXMLWriter, const CKRString& rStrFilename,
                         const std::function<bool(CDataConsumer*)>& fnWrite);

// True when no file is at the name; otherwise logs "File '%s' already exists." and answers false.
bool IsFileNameFree(const CKRString& rStrFilename);
