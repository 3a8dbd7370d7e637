#pragma once
// The rules for text that becomes part of a path on disk: names that become one folder or
// file name, content hashes that name a folder or file, and file paths inside a layer
// folder. Every reader and writer that turns outside text into a path checks it here.

#include "krcommon/CKRString.h"
#include "krcommon/kr_fs.h"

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

// A file path relative to a layer folder. Every "\" becomes "/"; the path is refused when
// it is empty, absolute, starts with a drive prefix (an ASCII letter and ":"), has a
// component that is not a path component, or is "chunks.xml" itself, the layer's own list of
// its chunks. On success the path with "/" separators is stored in rStrPath.
bool MakeRelativeContentPath(std::string_view strText, CKRString& rStrPath);

// True when some folder between the base folder and the last component of the relative
// path is a symbolic link, so that creating or removing that entry would reach outside the
// base folder. The base folder itself may be a link. Entries that do not exist yet are no
// links.
bool HasLinkBelow(const krpath& pathBase, std::string_view strRelativePath);
