#pragma once
// Layers, lock states and locks for the tests of layer locks and lock sets.

#include "quillmoor/librarian/layers/CLibrarianLayerLock.h"
#include "support/AddressText.h"
#include "quillmoor/librarian/layers/CLibrarianLayerLockState.h"
#include "quillmoor/model/CLayer.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

inline std::shared_ptr<CLayer> LockedLayer(char chHash)
{
    return CLayer::Create(CKRString("/layers/") + CKRString(std::string(1, chHash)),
                          CKRString(std::string(64, chHash)));
}

// A lock of that type on the layer, asked for at once from the lock state.
inline std::shared_ptr<CLibrarianLayerLock> Acquired(const std::shared_ptr<CLibrarianLayerLockState>& spState,
                                                     const std::shared_ptr<CLayer>& spLayer, LayerLockType eType)
{
    auto spLock = CLibrarianLayerLock::Create(spLayer, eType);
    if (!spState->AcquireLock(spLock.get()))
        return nullptr;
    return spLock;
}

