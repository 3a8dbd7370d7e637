#pragma once
// The folders Windows names by CSIDL, on Linux (XDG base directories).

#include "krcommon/kr_fs.h"

// ${XDG_CONFIG_HOME:-$HOME/.config}
bool GetRoamingAppDataFolder(krpath& rPath);
// ${XDG_DATA_HOME:-$HOME/.local/share}
bool GetLocalAppDataFolder(krpath& rPath);
// $XDG_DOCUMENTS_DIR, else $HOME/Documents
bool GetDocumentsFolder(krpath& rPath);
// The folder of the running program (/proc/self/exe; in the plug-in, the host program).
bool GetProgramFolder(krpath& rPath);
