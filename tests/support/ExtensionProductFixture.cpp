/*
 * Writes a product file for "Alpha" into the fixture's temporary folder, copies the named
 * extension library to Alpha/Bin/game.so, then loads that copy and resets it through
 * QMTestExt_Reset. Control looks the copy's control record up on each call, and the destructor
 * releases the copy. Removing and restoring the extension file touch only the file on disk, so the
 * loaded copy keeps running. ProductElement and WriteDescriptor build the QPD text that points
 * pocket tests at the product file.
 */
#include "support/ExtensionProductFixture.h"

#include <dlfcn.h>

#include <system_error>

// Two distinct 64-character hashes, so the product file and the tests can tell Main from Hosted.
const std::string ExtensionProductFixture::MAIN_HASH(64, 'a');
const std::string ExtensionProductFixture::HOSTED_HASH(64, 'b');

ExtensionProductFixture::ExtensionProductFixture(const std::string& strExtensionLibrary)
    : m_strExtensionLibrary(strExtensionLibrary)
{
    // The product file is written first, so it exists even when the library copy below fails.
    m_dir.WriteFile("Alpha/product.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<product name=\"Alpha\">\n"
                    " <release version=\"1.0\">\n"
                    "  <extension-path>game.so</extension-path>\n"
                    "  <layer name=\"Bin\" directory=\"Bin\"/>\n"
                    "  <locale name=\"lang\" value=\"fr\"/>\n"
                    "  <playable hash=\"" + MAIN_HASH +
                        "\" owner=\"me\" type=\"standard\" name=\"Main\" version=\"1\">\n"
                    "   <parameters>-main</parameters>\n"
                    "   <layer name=\"Bin\"/>\n"
                    "  </playable>\n"
                    "  <playable hash=\"" + HOSTED_HASH +
                        "\" owner=\"me\" type=\"standard\" name=\"Hosted\" version=\"2\">\n"
                    "   <client-playable hash=\"" + MAIN_HASH + "\"/>\n"
                    "   <layer name=\"Bin\"/>\n"
                    "  </playable>\n"
                    " </release>\n"
                    "</product>\n");
    // copy_file does not create parent folders, so Bin must exist before it.
    std::filesystem::create_directories(ExtensionFile().parent_path());
    std::error_code ec;
    // When the copy fails, no library is loaded and Control answers null.
    if (!std::filesystem::copy_file(strExtensionLibrary, ExtensionFile(), ec))
        return;
    // RTLD_NOW binds every symbol at load, so an unresolved one makes dlopen fail here rather than
    // later.
    m_pvLibrary = dlopen(ExtensionFile().c_str(), RTLD_NOW | RTLD_LOCAL);
    // The result of dlsym is called unchecked, so the library must export QMTestExt_Reset.
    if (m_pvLibrary)
        reinterpret_cast<PFN_QMTestExt_Reset>(dlsym(m_pvLibrary, "QMTestExt_Reset"))();
}

ExtensionProductFixture::~ExtensionProductFixture()
{
    // Only a loaded copy is closed; a pointer from Control is not to be used once the fixture is
    // gone.
    if (m_pvLibrary)
        dlclose(m_pvLibrary);
}

QMTestExtControl* ExtensionProductFixture::Control() const
{
    // Without a loaded copy there is no record to look up.
    if (!m_pvLibrary)
        return nullptr;
    return reinterpret_cast<PFN_QMTestExt_Control>(dlsym(m_pvLibrary, "QMTestExt_Control"))();
}

void ExtensionProductFixture::RemoveExtensionFile() const
{
    std::filesystem::remove(ExtensionFile());
}

void ExtensionProductFixture::RestoreExtensionFile() const
{
    // Never written over: writing into the file would change the pages of the loaded copy.
    std::error_code ec;
    if (!std::filesystem::exists(ExtensionFile()))
        std::filesystem::copy_file(m_strExtensionLibrary, ExtensionFile(), ec);
}

std::string ExtensionProductFixture::ProductElement() const
{
    return "<product file=\"" + ProductFile().string() + "\" name=\"Alpha\" release=\"1.0\"/>";
}

std::filesystem::path ExtensionProductFixture::WriteDescriptor(const std::string& strName,
                                                               const std::string& strInside,
                                                               const std::string& strPocketAttributes) const
{
    // Empty attributes give a bare <pocket> with no trailing space; id="x" gives <pocket id="x">.
    const std::string strOpen = strPocketAttributes.empty() ? "<pocket>" : "<pocket " + strPocketAttributes + ">";
    return m_dir.WriteFile(strName, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + strOpen + strInside +
                                        "</pocket>\n");
}
