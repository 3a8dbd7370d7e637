#pragma once
// Byte counts in documents: unsigned 64-bit decimal text, written whole and read back the same.

#include "krcommon/CKRString.h"

#include <cstdint>

// "%llu" of the size.
CKRString SizeToText(std::uint64_t uSize);
// Only decimal digits, at least one, within 64 bits; no sign, blank or other character.
bool SizeFromText(const CKRString& strText, std::uint64_t& ruSize);
