#pragma once
// The pocket server's start-up for a test (the platform library's registries and its commands),
// undone afterwards, whatever state an earlier test left the registries in.

#include "quillmoor/pocketserver/CPocketServerLib.h"

class PocketServerLibraryScope
{
public:
    PocketServerLibraryScope()
    {
        CPocketServerLib::CleanupLibrary();
        CPocketServerLib::InitLibrary();
    }
    ~PocketServerLibraryScope() { CPocketServerLib::CleanupLibrary(); }
    PocketServerLibraryScope(const PocketServerLibraryScope&) = delete;
    PocketServerLibraryScope& operator=(const PocketServerLibraryScope&) = delete;
};
