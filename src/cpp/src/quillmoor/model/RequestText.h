#pragma once
// Text that enters the model from a request and is later written into XML documents.

#include "krcommon/CKRString.h"

// Drops the control characters XML cannot carry (codes 1 to 31 other than TAB, LF and CR),
// logging a warning for each, so hashes are computed over what the documents will hold.
void DropUnencodableControlCharacters(CKRString& rStrText);
