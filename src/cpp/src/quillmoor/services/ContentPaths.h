#pragma once
// The rules for text that becomes part of a path on disk: names that become one folder or
// file name, content hashes that name a folder or file, and file paths inside a layer
// folder. Every reader and writer that turns outside text into a path checks it here.

#include "krcommon/CKRString.h"
#include "krcommon/kr_fs.h"

#include <string>
#include <string_view>

// One path component: not empty, not "." or "..", no "/", "\" or NUL.
bool IsPathComponent(std::string_view strComponent);

// A name that becomes one folder or file name (a product name, for instance): a path
// component that also holds no control character.
bool IsValidPathName(std::string_view strName);

// A product name that may name a folder; false after "Product name '%s' is not a single path
// component." otherwise.
bool IsUsableProductName(const CKRString& strProductName);

// 64 lowercase hexadecimal characters, as a layer, chunk, file or playable hash that names
// a folder or file must be.
bool IsValidContentHash(std::string_view strHash);

// A file path that must stay inside the folder it is joined to. Every "\" becomes "/"; the
// path is refused when it is empty, absolute, starts with a drive prefix (an ASCII letter and
// ":") or has a component that is not a path component. On success the path with "/"
// separators is stored in rStrPath.
bool MakeSafeRelativePath(std::string_view strText, CKRString& rStrPath);

// A file path relative to a layer folder: a safe relative path that is not "chunks.xml"
// itself, the layer's own list of its chunks.
bool MakeRelativeContentPath(std::string_view strText, CKRString& rStrPath);

// The folder's path and a relative path below it as one text, joined as a path object joins
// them, without taking the relative path apart into components as a path object would.
std::string JoinedPathText(const krpath& pathFolder, std::string_view strRelativePath);

// True when some folder between the base folder and the last component of the relative
// path is a symbolic link, so that creating or removing that entry would reach outside the
// base folder. The base folder itself may be a link. Entries that do not exist yet are no
// links.
bool HasLinkBelow(const krpath& pathBase, std::string_view strRelativePath);

// Whether the entry is a real folder, seen as it is: a symbolic link is no folder, whatever it
// leads to.
bool IsRealFolder(const krpath& path);

// A folder the librarian makes and manages below the content folder (a product folder, a layer
// folder, the downloads beside a layer, the save folders) must be the folder itself: through a
// symbolic link the librarian would read, write and remove what lies elsewhere. True when the
// entry is a real folder or is not there; false after a level-1 line naming it otherwise. Only
// the entry itself is looked at, so the content folder above it may lie behind a link.
bool IsUsableManagedFolder(const krpath& path);
