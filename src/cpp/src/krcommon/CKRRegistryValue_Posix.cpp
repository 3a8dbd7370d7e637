// Registry values as "registry" files in configuration folders: one "Name=Value" a line, the
// name being everything before the first "=", the value the rest without a trailing CR; lines
// without "=" and lines starting with "#" are skipped; the first line of a name wins.

#include "krcommon/CKRRegistryValue.h"

#include "krcommon/CFileReplacer.h"
#include "krcommon/Verify.h"
#include "krcommon/platform/Disk.h"
#include "krcommon/platform/KnownFolders.h"
#include "krcommon/platform/RetryOnEintr.h"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// The file inside each key folder that holds that key's values.
const char* const VALUES_FILE_NAME = "registry";

// When set, it replaces the system folders for every later read and write.
std::optional<CKRRegistryValue::RootFolders> g_optRootsOverride;

krpath RootFolder(CKRRegistryValue::RootKey eRoot)
{
    // Read anew on each call, so SetRootFolders also applies to locations made before it.
    const CKRRegistryValue::RootFolders roots = CKRRegistryValue::GetRootFolders();
    switch (eRoot)
    {
    case CKRRegistryValue::ROOT_CURRENT_USER: return roots.pathCurrentUser;
    case CKRRegistryValue::ROOT_USERS_DEFAULT: return roots.pathUsersDefault;
    case CKRRegistryValue::ROOT_LOCAL_MACHINE: return roots.pathLocalMachine;
    }
    // A root outside the three gives an empty path, which LocateValue refuses.
    return krpath();
}

// The values file of a location's key and the value's name; false when the location cannot
// name one (no root folder, no value name).
bool LocateValue(const CKRRegistryValue::Location& location, krpath& rPathFile, std::string& rStrName)
{
    const std::vector<CKRString>& vecParts = location.vecParts;
    if (vecParts.empty())
        return false;
    krpath pathFolder = RootFolder(location.eRoot);
    if (pathFolder.empty())
        return false;
    // The checks against size() - 1 keep the last part, the value name, from being taken as a key,
    // and the empty list was refused above, so size() - 1 cannot wrap. Example: root /etc/xdg and
    // parts {".DEFAULT", "Software", "M", "Sub", "Name"} give /etc/xdg/M/Sub/registry and the name
    // "Name".
    std::size_t nFirstKey = 0;
    // The root folders stand for HKEY_USERS\.DEFAULT and for the "Software" key themselves.
    if (location.eRoot == CKRRegistryValue::ROOT_USERS_DEFAULT && nFirstKey < vecParts.size() - 1 &&
        vecParts[nFirstKey] == ".DEFAULT")
        ++nFirstKey;
    if (nFirstKey < vecParts.size() - 1 && vecParts[nFirstKey] == "Software")
        ++nFirstKey;
    for (std::size_t i = nFirstKey; i + 1 < vecParts.size(); ++i)
        pathFolder /= vecParts[i].ToStdString();
    rPathFile = pathFolder / VALUES_FILE_NAME;
    rStrName = vecParts.back().ToStdString();
    return true;
}

// A FIFO or device where the file should be is refused at once rather than waited on.
bool ReadWholeFile(const krpath& pathFile, std::string& rStrContents)
{
    const int nFd = OpenRegularFileToRead(pathFile.c_str());
    if (nFd < 0)
    {
        if (errno == EINVAL)
            KR_LOG(KRCOMMON, LVL_ERROR, "'%s' is not a regular file.", pathFile.c_str());
        return false;
    }
    rStrContents.clear();
    char aBuffer[4096];
    ssize_t nRead = 0;
    // Reads 4 KiB at a time until read returns 0. A negative result stops the loop and makes the
    // result false, with the text holding whatever came before. The descriptor is closed on both
    // paths.
    while ((nRead = RetryOnEintr([&] { return ::read(nFd, aBuffer, sizeof(aBuffer)); })) != 0)
    {
        if (nRead < 0)
            break;
        rStrContents.append(aBuffer, static_cast<std::size_t>(nRead));
    }
    ::close(nFd);
    return nRead == 0;
}

// Calls visit(name, value, line start, line end) for each value line until it returns true.
template <typename Visit>
void ForEachValueLine(std::string_view svContents, Visit visit)
{
    std::size_t nStart = 0;
    while (nStart < svContents.size())
    {
        // A last line without '\n' ends at the end of the text; nStart then passes the size and
        // the loop stops.
        std::size_t nEnd = svContents.find('\n', nStart);
        if (nEnd == std::string_view::npos)
            nEnd = svContents.size();
        std::string_view svLine = svContents.substr(nStart, nEnd - nStart);
        // The CR is dropped from the parsed line only. nEnd still points at the '\n', so a
        // replaced line loses its CR and keeps its LF.
        if (!svLine.empty() && svLine.back() == '\r')
            svLine.remove_suffix(1);
        // Only the first '=' splits: "a=b=c" gives the name "a" and the value "b=c".
        const std::size_t nEquals = svLine.find('=');
        if (!svLine.starts_with('#') && nEquals != std::string_view::npos &&
            visit(svLine.substr(0, nEquals), svLine.substr(nEquals + 1), nStart, nEnd))
            return;
        nStart = nEnd + 1;
    }
}

bool ReadLocation(const CKRRegistryValue::Location& location, CKRString& rStrValue)
{
    krpath pathFile;
    std::string strName;
    std::string strContents;
    if (!LocateValue(location, pathFile, strName) || !ReadWholeFile(pathFile, strContents))
        return false;
    bool bFound = false;
    ForEachValueLine(strContents, [&](std::string_view svName, std::string_view svValue, std::size_t, std::size_t) {
        // Returning true at the first match makes the first line of a name win, and leaves
        // rStrValue untouched when no line matches.
        if (svName != strName)
            return false;
        rStrValue = CKRString(svValue);
        bFound = true;
        return true;
    });
    return bFound;
}

// A name or value the file format could not give back unchanged.
bool CanBeStored(std::string_view svName, std::string_view svValue)
{
    const auto hasLineBreakOrNul = [](std::string_view sv) {
        return sv.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos;
    };
    // A '#' or '=' in the name, or a line break in either part, would parse back differently, and
    // a value ending in CR would lose that CR on reading.
    return !svName.empty() && !svName.starts_with('#') && svName.find('=') == std::string_view::npos &&
           !svName.ends_with('\r') && !hasLineBreakOrNul(svName) && !hasLineBreakOrNul(svValue) &&
           !svValue.ends_with('\r');
}

bool WriteLocation(const CKRRegistryValue::Location& location, const CKRString& strValue)
{
    krpath pathFile;
    std::string strName;
    if (!LocateValue(location, pathFile, strName) || !CanBeStored(strName, strValue.View()))
        return false;
    // The key's folders are made when they are missing.
    if (!fs_is_directory(pathFile.parent_path()) && !fs_create_directories(pathFile.parent_path()))
        return false;
    std::string strContents;
    // A values file that does not exist yet counts as empty text.
    if (fs_exists(pathFile) && !ReadWholeFile(pathFile, strContents))
        return false;

    const std::string strLine = strName + "=" + strValue.ToStdString();
    bool bReplaced = false;
    ForEachValueLine(strContents, [&](std::string_view svName, std::string_view, std::size_t nStart, std::size_t nEnd) {
        if (svName != strName)
            return false;
        // Only the first line of the name is rewritten, the one reading sees; later lines of the
        // same name stay.
        strContents.replace(nStart, nEnd - nStart, strLine);
        bReplaced = true;
        return true;
    });
    if (!bReplaced)
    {
        // A last line without '\n' gets one, so the new line does not join it.
        if (!strContents.empty() && strContents.back() != '\n')
            strContents += '\n';
        strContents += strLine + "\n";
    }
    CFileReplacer replacer(pathFile, ".registry-%lld");
    // Both the write and the commit must succeed for this location to count as written.
    return replacer.Write(strContents) && replacer.Commit();
}

} // namespace

void CKRRegistryValue::SetRootFolders(const RootFolders& roots)
{
    g_optRootsOverride = roots;
}

CKRRegistryValue::RootFolders CKRRegistryValue::GetRootFolders()
{
    if (g_optRootsOverride)
        return *g_optRootsOverride;
    RootFolders roots {krpath(), "/etc/xdg", "/etc"};
    // A current-user folder that cannot be found stays empty, so LocateValue skips that root.
    if (!GetRoamingAppDataFolder(roots.pathCurrentUser))
        roots.pathCurrentUser.clear();
    return roots;
}

bool CKRRegistryValue::ReadValue(CKRString& rStrValue) const
{
    // The constructors add the current user last, so walking backwards reads it first, then the
    // default user, then the machine.
    for (auto it = m_vecLocations.rbegin(); it != m_vecLocations.rend(); ++it)
    {
        const Location* pLocation = it->get();
        // A null entry ends the search with false instead of trying the rest.
        if (KR_IS_NULL(pLocation))
            return false;
        if (ReadLocation(*pLocation, rStrValue))
            return true;
    }
    return false;
}

bool CKRRegistryValue::WriteValue(const CKRString& strValue) const
{
    for (const std::unique_ptr<Location>& spLocation : m_vecLocations)
    {
        const Location* pLocation = spLocation.get();
        if (KR_IS_NULL(pLocation))
            return false;
        // A failure at any step moves on to the next location, in the order the constructors added
        // them, so the machine's folder is tried first.
        if (WriteLocation(*pLocation, strValue))
            return true;
    }
    return false;
}
