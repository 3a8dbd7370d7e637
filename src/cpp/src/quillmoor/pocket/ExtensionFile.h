#pragma once
// Where a playable's game extension may be loaded from. The extension text comes from the
// warehouse's product document, so it is trusted only as far as it stays inside the layers.

#include "krcommon/CKRString.h"

class CPlayable;

// The real path of the release's extension file, when the extension text is a relative path
// without empty, "." or ".." parts and the file found for it is a regular file inside one of
// the playable's layer folders, reached from that folder through real folders alone and itself
// no symbolic link (the layer folder itself may lie behind one). Anything else fails with a
// level-1 line naming the text; nothing is loaded here.
bool GetExtensionFileInLayers(const CPlayable& rPlayable, CKRString& rStrRealPath);
