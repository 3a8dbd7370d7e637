#pragma once
// Saves and mods each lie in a folder of their own with one description document in it. The
// readers of such a folder of folders take its first-level sub-folders in listing order and
// look at nothing deeper.

#include "krcommon/CKRString.h"

#include <functional>

// Calls fnParse with "<sub-folder>/<szDocumentName>" for each first-level sub-folder of the
// folder that holds a regular file of that name; other entries are passed over. A folder that
// does not exist has no items. fnParse logs its own failures; the walk always goes on.
void ForEachItemDocument(const CKRString& rStrDirectory, const char* szDocumentName,
                         const std::function<void(const CKRString& rStrFilename)>& fnParse);
