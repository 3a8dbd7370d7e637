#pragma once
// Start-up and clean-up of the pocket server: the platform library's (the kit layer, the
// librarian's request and response registries), then the registry of the pocket server's own
// commands; clean-up in reverse order. The commands live here, so only the pocket-server
// program and what drives a pocket server start this; the other programs start the platform
// library alone.

class CPocketServerLib
{
public:
    // Fails when the platform library's start-up fails; the command registry then stays empty.
    static bool InitLibrary();
    // Empties the command registry, then the platform library's. Always true.
    static bool CleanupLibrary();

    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};
