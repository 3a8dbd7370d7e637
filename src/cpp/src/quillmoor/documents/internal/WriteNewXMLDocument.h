#pragma once
// Every description file is written as a new file: an existing one is never replaced here
// (a finished file replaces the old one by a rename, elsewhere). A file that replaces another is
// first the empty temporary its CFileReplacer created, which the document fills.

#include "krcommon/CDataConsumer.h"
#include "krcommon/CXMLWriter.h"

#include <functional>

// The file a document goes to.
enum DocumentFile
{
    // Created here exclusively: never an existing one, nor through a link lying there.
    DOCUMENT_NEW_FILE = 0,
    // The empty temporary file a CFileReplacer created, opened for writing as it is.
    DOCUMENT_REPLACER_TEMPORARY = 1,
};

// Opens the file as eFile says, lets fnWrite write the document into it through the XML writer
// and reports the XML writer's errors as "Error writing to %s: %s". True when all of it worked;
// a file left by a failure stays.
bool WriteNewXMLDocument(CXMLWriter& rXMLWriter, const CKRString& rStrFilename,
                         const std::function<bool(CDataConsumer*)>& fnWrite, DocumentFile eFile = DOCUMENT_NEW_FILE);

// True when no file is at the name; otherwise logs "File '%s' already exists." and answers false.
bool IsFileNameFree(const CKRString& rStrFilename);
