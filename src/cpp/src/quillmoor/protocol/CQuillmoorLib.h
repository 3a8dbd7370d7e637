#pragma once
// Start-up and clean-up of the platform library: the kit layer, then the librarian's request and
// response registries. A program wraps its run in a Scope; the plug-in calls the two functions
// itself. The pocket server's commands are registered by its own start-up (CPocketServerLib).

class CQuillmoorLib
{
public:
    // Fails only when the kit layer cannot be initialised; the registries then stay empty.
    static bool InitLibrary();
    // Empties the registries in reverse order. Always true.
    static bool CleanupLibrary();

    // The check that the kit layer is up, for a host that brings its own (null puts the real one back).
    static void SetKitCheck(bool (*pfKitCheck)());

    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
};
