#pragma once
// One string value of the system's configuration that may be set per user, for the default
// user or for the machine; reading gives the most specific one that exists.
//
// On Linux a key below "Software" is a folder and its values live in the file "registry"
// inside it, one "Name=Value" a line. The three roots stand for HKEY_CURRENT_USER,
// HKEY_USERS\.DEFAULT and HKEY_LOCAL_MACHINE.

#include "krcommon/CKRString.h"
#include "krcommon/kr_fs.h"

#include <memory>
#include <vector>

class CKRRegistryValue
{
public:
    enum RootKey
    {
        ROOT_CURRENT_USER = 1,
        ROOT_USERS_DEFAULT = 2,
        ROOT_LOCAL_MACHINE = 4,
    };

    // The value below the maker's key: machine, default user, then current user locations.
    CKRRegistryValue(const CKRString& strSubKey, const CKRString& strValueName);
    // Only the roots whose bits are set in nRootMask, the third part being the value name.
    CKRRegistryValue(const CKRString& strPart1, const CKRString& strPart2, const CKRString& strValueName,
                     int nRootMask);
    ~CKRRegistryValue();
    CKRRegistryValue(const CKRRegistryValue&) = delete;
    CKRRegistryValue& operator=(const CKRRegistryValue&) = delete;

    // The current user's text, else the default user's, else the machine's; false (text
    // unchanged) when none is set.
    bool ReadValue(CKRString& rStrValue) const;
    // Writes at the first location that can be written, the machine's first.
    bool WriteValue(const CKRString& strValue) const;

    // The folders standing for the three roots. Tests point them at temporary folders.
    struct RootFolders
    {
        krpath pathCurrentUser;  // ${XDG_CONFIG_HOME:-$HOME/.config}
        krpath pathUsersDefault; // /etc/xdg
        krpath pathLocalMachine; // /etc
    };
    static void SetRootFolders(const RootFolders& roots);
    static RootFolders GetRootFolders();

    struct Location
    {
        RootKey eRoot;
        // Key names below the root, then the value name.
        std::vector<CKRString> vecParts;
    };

private:
    void AddLocation(RootKey eRoot, std::vector<CKRString> vecParts);

    std::vector<std::unique_ptr<Location>> m_vecLocations;
};
