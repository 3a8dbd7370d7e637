// A pocket made from a pocket descriptor read from its document, on a product whose "Bin"
// layer holds the test extension.
#include "quillmoor/pocket/CPocket.h"

#include "TestExtensionLibrary.h"
#include "krcommon/CRandom.h"
#include "quillmoor/model/CPlayable.h"
#include "quillmoor/model/CProduct.h"
#include "quillmoor/pocket/CPocketDesc.h"
#include "quillmoor/pocket/CPocketDescXMLParser.h"
#include "quillmoor/pocket/CPocketLaunchData.h"
#include "quillmoor/services/CQuillmoorOperationQueue.h"
#include "support/ExtensionProductFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Tests CPocket::Create on a temporary product whose layer holds the gen2 test extension. Each
// pocket is built from a QPD descriptor that is written to disk and then parsed. The failure cases
// break one thing in the fixture, or pass a null queue or descriptor, and expect a null pocket,
// their own level-1 log lines, and no creation banner. The success tests check the level-7 block
// logged under CPocket::Create, the values the pocket keeps, how server and connect addresses are
// chosen, and which launch data the server and client share.
const std::string MAIN_BY_NAME = "<playable owner='me' type='standard' name='Main' version='1'/>";
// The fixture's release maps the locale key lang to the value fr, as the logged block below shows.
// A key it lacks, such as de, makes creation fail.
const std::string OPTIONS = "<options locale='lang'/>";

class PocketCreateFromDescriptor : public ::testing::Test
{
public:
    // gtest builds a new fixture for each test, so every test starts from an untouched product
    // directory and extension file.
    ExtensionProductFixture m_product{TestExtensionPath("gen2")};
    // The pocket keeps this exact queue, and GetOperationQueue must return the same pointer.
    std::shared_ptr<CQuillmoorOperationQueue> m_spQueue = CQuillmoorOperationQueue::Create();

    // The descriptor of a QPD document holding the product element and then strInside.
    CRefPtr<CPocketDesc> Read(const std::string& strInside, const std::string& strPocketAttributes = "") const
    {
        CRefPtr<CPocketDesc> spDesc = CPocketDesc::Create();
        // strPocketAttributes is passed through for the descriptor's own attributes, such as
        // id='pocket-7' in the logging test.
        const auto path = m_product.WriteDescriptor("game.qpd", m_product.ProductElement() + strInside,
                                                    strPocketAttributes);
        // This is EXPECT, not ASSERT, so a parse failure is recorded but the descriptor is still
        // returned and used.
        EXPECT_TRUE(CPocketDescXMLParser::ParseQPDFile(CKRString(path.string()), spDesc.Get()));
        return spDesc;
    }
    CRefPtr<CPocket> Create(const std::string& strInside) const { return CPocket::Create(m_spQueue, Read(strInside)); }
};

struct BrokenCase
{
    // Names the case in every failure message so a broken loop iteration can be identified.
    const char* szStep;
    // Breaks the fixture and gives the descriptor to create from.
    std::function<CRefPtr<CPocketDesc>(PocketCreateFromDescriptor&)> fnDescriptor;
    // When false, Create gets a null queue instead of m_spQueue.
    bool bQueue;
    // Each line must appear in the capture at level 1. Order is not checked.
    std::vector<std::string> vecLines;
};

// Each step refuses its own fault with its own lines, and no pocket is made.
TEST_F(PocketCreateFromDescriptor, EachStepRefusesItsFault)
{
    using F = PocketCreateFromDescriptor;
    // The product directory itself is used as the product's file attribute, and a folder is
    // refused as an invalid filename.
    const std::string strFolder = (m_product.Dir() / "Alpha").string();
    // The untouched product.xml text. It is written back before each case and is the base for the
    // edited copies.
    const std::string strProduct = TempDir::ReadFile(m_product.ProductFile());
    const BrokenCase aCases[] = {
        {"no queue", [](F& f) { return f.Read(MAIN_BY_NAME + OPTIONS); }, false, {"Handed in NULL spQueue"}},
        {"no descriptor", [](F&) { return CRefPtr<CPocketDesc>(); }, true, {"Handed in NULL spDesc"}},
        {"product file is a folder",
         [&](F& f) {
             CRefPtr<CPocketDesc> spDesc = CPocketDesc::Create();
             const auto path = f.m_product.WriteDescriptor(
                 "folder.qpd", "<product file='" + strFolder + "' name='Alpha' release='1.0'/>" + MAIN_BY_NAME);
             EXPECT_TRUE(CPocketDescXMLParser::ParseQPDFile(CKRString(path.string()), spDesc.Get()));
             return spDesc;
         },
         true,
         {"Invalid filename '" + strFolder + "'", "Creation of spProduct failed"}},
        {"product file does not load",
         [](F& f) {
             // A release element with no attributes makes LoadProduct fail after the product
             // object itself was created.
             f.m_product.Dir().WriteFile("Alpha/product.xml", "<product name='Alpha'><release/></product>");
             return f.Read(MAIN_BY_NAME + OPTIONS);
         },
         true,
         {"Call spProduct->LoadProduct(CProduct::LOAD_MODS | CProduct::LOAD_SAVES) failed"}},
        {"no playable in the descriptor", [](F& f) { return f.Read(""); }, true, {"spPlayableRef is NULL"}},
        {"playable not in the product",
         [](F& f) { return f.Read("<playable owner='me' type='standard' name='Nope' version='1'/>" + OPTIONS); },
         true,
         {"Couldn't find playable:", "Product: Alpha", "Release: 1.0", "Owner:   me", "Type:    standard",
          "Name:    Nope", "Version: 1"}},
        {"locale key missing",
         [](F& f) { return f.Read(MAIN_BY_NAME + "<options locale='de'/>"); },
         true,
         {"Call spRelease->GetLocale(rStrLocaleName, strLocaleValue) failed"}},
        {"no extension in the layers",
         [](F& f) {
             // Undone by RestoreExtensionFile at the top of the next iteration.
             f.m_product.RemoveExtensionFile();
             return f.Read(MAIN_BY_NAME + OPTIONS);
         },
         true,
         {"Call spPlayable->GetExtensionPath(strExtPath) failed"}},
        {"extension outside the layers",
         [&](F& f) {
             // With skip_existing, an existing copy is left in place instead of raising an error.
             std::filesystem::copy_file(TestExtensionPath("gen2"), f.m_product.Dir() / "Alpha/outside.so",
                                        std::filesystem::copy_options::skip_existing);
             std::string strOutside = strProduct;
             // 7 is the length of "game.so". The replacement climbs out of the layer, so the path
             // check refuses it before any load.
             strOutside.replace(strOutside.find("game.so"), 7, "../outside.so");
             f.m_product.Dir().WriteFile("Alpha/product.xml", strOutside);
             return f.Read(MAIN_BY_NAME + OPTIONS);
         },
         true,
         {"Refusing extension '../outside.so': not a relative path inside a layer",
          "Call spPlayable->GetExtensionPath(strExtPath) failed"}},
        {"extension does not load",
         [&](F& f) {
             // The path resolves inside the layer, but the file is not a loadable library, so the
             // extension comes back null.
             f.m_product.Dir().WriteFile("Alpha/Bin/broken.so", "not a library");
             std::string strBroken = strProduct;
             strBroken.replace(strBroken.find("game.so"), 7, "broken.so");
             f.m_product.Dir().WriteFile("Alpha/product.xml", strBroken);
             return f.Read(MAIN_BY_NAME + OPTIONS);
         },
         true,
         {"spExtension is NULL"}},
    };
    for (const auto& rCase : aCases)
    {
        // Restoring both the product file and the extension first keeps one case's damage from
        // leaking into the next.
        m_product.Dir().WriteFile("Alpha/product.xml", strProduct);
        m_product.RestoreExtensionFile();
        CRefPtr<CPocketDesc> spDesc = rCase.fnDescriptor(*this);
        // The capture starts after the descriptor is built, so only lines logged by Create itself
        // are searched.
        LogCapture capture;
        EXPECT_FALSE(CPocket::Create(rCase.bQueue ? m_spQueue : nullptr, spDesc)) << rCase.szStep;
        for (const std::string& strLine : rCase.vecLines)
        {
            const CapturedLogLine* pLine = capture.Find(strLine);
            // ASSERT ends the whole test on the first missing line and dumps everything captured.
            ASSERT_NE(nullptr, pLine) << rCase.szStep << ": " << strLine << "\n" << capture.Dump();
            EXPECT_EQ(1, pLine->nLevel) << strLine;
        }
        // The banner's absence shows that every refusal happens before the creation block is
        // logged.
        EXPECT_FALSE(capture.Has("----- Creating Pocket -----")) << rCase.szStep;
    }
}

// The block of level-7 lines, the pocket's values, and a server that runs on them.
TEST_F(PocketCreateFromDescriptor, LogsTheCreationAndKeepsTheDescriptorsValues)
{
    CRefPtr<CPocketDesc> spDesc =
        Read(MAIN_BY_NAME + "<options locale='lang' server-address='10.1.2.3' server-port='4000'/><server/>",
             "id='pocket-7'");
    LogCapture capture;
    CRefPtr<CPocket> spPocket = CPocket::Create(m_spQueue, spDesc);
    ASSERT_TRUE(spPocket) << capture.Dump();

    // The logged extension path is canonical, so the expected text resolves the fixture's path the
    // same way.
    const std::string strExtension = std::filesystem::canonical(m_product.ExtensionFile()).string();
    const std::vector<std::string> vecBlock = {
        "----- Creating Pocket -----",
        "Pocket ID:        pocket-7",
        "Product:          Alpha",
        "Release:          1.0",
        "Playable Owner:   me",
        "Playable Type:    standard",
        "Playable Name:    Main",
        "Playable Version: 1",
        "Playable Params:  -main",
        "Locale Name:      lang",
        "Locale Value:     fr",
        "Server Address:   10.1.2.3:4000",
        "Extension Path:   " + strExtension,
        "Extra Layer Path: ",
        "---------------------------",
    };
    std::vector<std::string> vecLogged;
    // Only lines from CPocket::Create are compared, and they must match the block exactly and in
    // order.
    for (const CapturedLogLine& rLine : capture.Lines())
    {
        if (rLine.strFunction != "CPocket::Create")
            continue;
        EXPECT_EQ("Quillmoor", rLine.strChannel);
        EXPECT_EQ(7, rLine.nLevel) << rLine.strText;
        vecLogged.push_back(rLine.strText);
    }
    EXPECT_EQ(vecBlock, vecLogged);

    EXPECT_EQ("pocket-7", spPocket->GetPocketId().ToStdString());
    EXPECT_EQ("10.1.2.3:4000", spPocket->GetServerAddress().ToStdString());
    // An explicit server address leaves the connect address empty.
    EXPECT_EQ("", spPocket->GetConnectAddress().ToStdString());
    EXPECT_EQ(m_product.ProductFile().string(), spPocket->GetProductFile().ToStdString());
    EXPECT_EQ("Main", spPocket->GetPlayableDesc().GetName().ToStdString());
    EXPECT_EQ("lang", spPocket->GetLocaleName().ToStdString());
    EXPECT_EQ(m_spQueue, spPocket->GetOperationQueue());
    EXPECT_FALSE(spPocket->GetLibrarian());
    ASSERT_TRUE(spPocket->GetExtension());
    EXPECT_EQ(strExtension, spPocket->GetExtension()->GetName().ToStdString());

    // StartServer hands the address, pocket ID, playable parameters and resolved locale to the
    // extension, which records the last values in its control block.
    ASSERT_TRUE(spPocket->StartServer());
    EXPECT_STREQ("10.1.2.3:4000", m_product.Control()->szLastAddress);
    EXPECT_STREQ("pocket-7", m_product.Control()->szLastPocketId);
    EXPECT_STREQ("-main", m_product.Control()->szLastParameters);
    EXPECT_STREQ("fr", m_product.Control()->szLastLocale);
}

// The pocket finds its playable again by its own reference (by hash), not the descriptor's
// (by name): a product where the playable was renamed still gives it.
TEST_F(PocketCreateFromDescriptor, KeepsItsOwnPlayableReference)
{
    CRefPtr<CPocket> spPocket = Create(MAIN_BY_NAME + OPTIONS);
    ASSERT_TRUE(spPocket);
    std::string strProduct = TempDir::ReadFile(m_product.ProductFile());
    // 11 is the length of name="Main". The renamed copy goes into a separate Renamed folder, so
    // the pocket's own product stays unchanged.
    strProduct.replace(strProduct.find("name=\"Main\""), 11, "name=\"Renamed\"");
    const auto pathRenamed = m_product.Dir().WriteFile("Renamed/product.xml", strProduct);
    std::shared_ptr<CProduct> spRenamed = CProduct::CreateFromFile(CKRString(pathRenamed.string()));
    ASSERT_TRUE(spRenamed->LoadProduct(0));

    // The pocket still finds the playable because it looks it up by hash, even though the name no
    // longer matches the descriptor.
    std::shared_ptr<CPlayable> spPlayable = spPocket->GetPlayable(spRenamed.get());
    ASSERT_TRUE(spPlayable);
    EXPECT_EQ("Renamed", spPlayable->GetName().ToStdString());
    EXPECT_EQ(ExtensionProductFixture::MAIN_HASH, spPlayable->GetHash().ToStdString());

    LogCapture capture;
    // A null product gives a null playable and a log line rather than a crash.
    EXPECT_FALSE(spPocket->GetPlayable(nullptr));
    EXPECT_TRUE(capture.Has("Handed in NULL pProduct"));
}

// One expected outcome for a pocket built from MAIN_BY_NAME plus strInside.
struct AddressCase
{
    std::string strInside;
    bool bLocal; // one new local address for both
    // The expected server address when bLocal is false.
    std::string strServer;
};

TEST_F(PocketCreateFromDescriptor, Addresses)
{
    // An explicit address and port win whether or not a server element is present. A bare server
    // element gets a fresh LOCAL address. Without a server element, both addresses stay empty,
    // even when a client element is present.
    const AddressCase aCases[] = {
        {"<options locale='lang' server-address='10.1.2.3' server-port='4000'/><server/>", false, "10.1.2.3:4000"},
        {"<options locale='lang' server-address='10.1.2.3' server-port='4000'/>", false, "10.1.2.3:4000"},
        {OPTIONS + "<server/>", true, ""},
        {OPTIONS + "<server/><client width='8' height='6' fullscreen='false'/>", true, ""},
        {OPTIONS, false, ""},
        {OPTIONS + "<client width='8' height='6' fullscreen='false'/>", false, ""},
    };
    // Two pockets made one after the other get successive draws of the one generator.
    CPocket::ResetLocalAddressGenerator([] { return 5u; });
    // Seeded like the overridden generator, so it predicts the same sequence. It is drawn from
    // only in the local cases, matching the pockets that consume a draw. For example, the third
    // case gets the first draw and the fourth case gets the second.
    CRandom objExpected;
    objExpected.Seed(5);
    for (const auto& rCase : aCases)
    {
        // The draw covers 0 to INT64_MAX inclusive, appended to the LOCAL: prefix.
        const std::string strServer =
            rCase.bLocal ? "LOCAL:" + std::to_string(objExpected.NextInt64InRange(0, 9223372036854775807LL))
                         : rCase.strServer;
        CRefPtr<CPocket> spPocket = Create(MAIN_BY_NAME + rCase.strInside);
        ASSERT_TRUE(spPocket) << rCase.strInside;
        EXPECT_EQ(strServer, spPocket->GetServerAddress().ToStdString()) << rCase.strInside;
        // In local cases, server and connect share the same address. Otherwise the connect address
        // is empty.
        EXPECT_EQ(rCase.bLocal ? strServer : "", spPocket->GetConnectAddress().ToStdString()) << rCase.strInside;
    }
    // Undoes the override so the fixed seed does not carry over to later tests.
    CPocket::ResetLocalAddressGenerator(nullptr);
}

// A playable that is its own client shares its launch data; another client playable gets its own.
TEST_F(PocketCreateFromDescriptor, ClientLaunchData)
{
    // Main is its own client, so its server and client launch data are one object.
    CRefPtr<CPocket> spMain = Create(MAIN_BY_NAME + OPTIONS);
    ASSERT_TRUE(spMain);
    ASSERT_TRUE(spMain->GetServerLaunchData());
    // Compares pointers, not contents.
    EXPECT_EQ(spMain->GetServerLaunchData(), spMain->GetClientLaunchData());

    // The playable is chosen by hash instead of owner, type, name and version.
    CRefPtr<CPocket> spHosted = Create("<playable hash='" + ExtensionProductFixture::HOSTED_HASH + "'/>" + OPTIONS);
    ASSERT_TRUE(spHosted);
    ASSERT_TRUE(spHosted->GetServerLaunchData());
    ASSERT_TRUE(spHosted->GetClientLaunchData());
    // Hosted gets separate client launch data built from the client playable. That data carries
    // -main and the resolved locale fr, while the server's own parameters stay empty.
    EXPECT_NE(spHosted->GetServerLaunchData(), spHosted->GetClientLaunchData());
    EXPECT_EQ("", spHosted->GetServerLaunchData()->GetParameters().ToStdString());
    EXPECT_EQ("-main", spHosted->GetClientLaunchData()->GetParameters().ToStdString());
    EXPECT_EQ("fr", spHosted->GetClientLaunchData()->GetLocale().ToStdString());
    EXPECT_EQ("Hosted", spHosted->GetPlayableDesc().GetName().ToStdString());
}

} // namespace
