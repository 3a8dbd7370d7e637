#pragma once
// A product in a temporary folder whose release runs a game extension from its "Bin" layer, and
// pocket descriptors (QPD documents) that name it: where pocket tests start from a descriptor.
// The extension is a copy of the library the test names, so each fixture steers a library of
// its own through the copy's control record.

#include "support/TempDir.h"
#include "support/extension/TestExtensionControl.h"

#include <filesystem>
#include <string>

class ExtensionProductFixture
{
public:
    // The product "Alpha" has one release "1.0" with the extension path "game.so", the layer
    // "Bin" and the locale "lang" = "fr". Its playables, both by owner "me": "Main" (standard,
    // version 1, parameters "-main") runs as its own client; "Hosted" (standard, version 2)
    // has "Main" as its client playable.
    static const std::string MAIN_HASH;
    static const std::string HOSTED_HASH;

    // strExtensionLibrary: the file of the test extension variant to copy to Bin/game.so.
    explicit ExtensionProductFixture(const std::string& strExtensionLibrary);
    ~ExtensionProductFixture();
    ExtensionProductFixture(const ExtensionProductFixture&) = delete;
    ExtensionProductFixture& operator=(const ExtensionProductFixture&) = delete;

    const TempDir& Dir() const { return m_dir; }
    std::filesystem::path ProductFile() const { return m_dir / "Alpha/product.xml"; }
    std::filesystem::path ExtensionFile() const { return m_dir / "Alpha/Bin/game.so"; }
    // The copy's control record, reset to a working game's defaults; null when it did not load.
    QMTestExtControl* Control() const;

    // Removes the extension file; the loaded copy stays, so the test can still steer it. (A file
    // written at the same path would not be loaded: the loader gives the copy loaded by that name.)
    void RemoveExtensionFile() const;
    // Puts the copy back after RemoveExtensionFile.
    void RestoreExtensionFile() const;

    // The product element that names the product file: <product file=... name="Alpha" release="1.0"/>.
    std::string ProductElement() const;
    // Writes name as a QPD document, <pocket strPocketAttributes> followed by strInside, and
    // returns its path.
    std::filesystem::path WriteDescriptor(const std::string& strName, const std::string& strInside,
                                          const std::string& strPocketAttributes = "") const;

private:
    TempDir m_dir;
    std::string m_strExtensionLibrary;
    void* m_pvLibrary = nullptr;
};
