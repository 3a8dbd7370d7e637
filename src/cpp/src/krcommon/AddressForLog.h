#pragma once
// Log lines show an object by its full address: KR_ADDRESS_FORMAT with AddressForLog(pObject).

#include <cinttypes>
#include <cstdint>

#define KR_ADDRESS_FORMAT "0x%016" PRIXPTR

inline std::uintptr_t AddressForLog(const void* pObject)
{
    return reinterpret_cast<std::uintptr_t>(pObject);
}
