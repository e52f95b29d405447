// Where the program finds its engine, its data and the shared printer list,
// in the build tree and in an installed (or moved) tree; and the printer list
// read from the user's store and the installation's together.
#include <gtest/gtest.h>

#include <set>

#include "platform/Failure.h"
#include "platform/posix/PosixPrinters.h"
#include "platform/posix/ProgramFiles.h"
#include "tests/support/TempDir.h"

namespace vz::platform::posix {
namespace {

// joinResolved appends the relative path and resolves "." and ".." by name alone, dropping
// repeated and trailing slashes. ".." above the root stays at the root, and an empty relative path
// gives the folder itself.
TEST(ProgramFiles, RelativePathsResolveByName) {
    struct Row {
        const char* from;
        const char* relative;
        const char* result;
    } rows[] = {
        {"/usr/bin", "../share/vellumizer", "/usr/share/vellumizer"},
        {"/opt/vz/bin", "./../share//vellumizer/", "/opt/vz/share/vellumizer"},
        {"/bin", "../../share/x", "/share/x"},
        {"/usr/bin", "", "/usr/bin"},
        {"/home/ann/.local/bin", "../libexec/vellumizer", "/home/ann/.local/libexec/vellumizer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.from) + " + " + row.relative);
        EXPECT_EQ(joinResolved(row.from, row.relative), row.result);
    }
}

// dataFolderFor takes a predicate that says whether a path is a folder, so the test decides what
// exists. Without the installed data folder it falls back to the binary's own folder.
TEST(ProgramFiles, DataLiesInTheInstalledFolderWhenThereElseBesideTheBinary) {
    const std::string installed = joinResolved("/staging/usr/bin", InstalledDataFromBin);
    // rfind from position 0 checks only for a prefix.
    EXPECT_EQ(installed.rfind("/staging/usr/", 0), 0u) << "found from the binary, not from a fixed prefix";
    std::set<std::string> folders;
    const auto isFolder = [&folders](const std::string& path) { return folders.count(path) != 0; };
    EXPECT_EQ(dataFolderFor("/staging/usr/bin", isFolder), "/staging/usr/bin") << "the build tree";
    folders.insert(installed);
    EXPECT_EQ(dataFolderFor("/staging/usr/bin", isFolder), installed) << "an installed tree";
}

TEST(ProgramFiles, TheEngineIsBesideTheProgramUnlessNamed) {
    {
        // With VZ_ENGINE empty, the engine is looked for beside the running program.
        vz::testing::ScopedEnv unset("VZ_ENGINE", "");
        EXPECT_EQ(enginePath(), runningProgramFolder() + "/vellumizer-engine");
    }
    vz::testing::ScopedEnv named("VZ_ENGINE", "/elsewhere/engine");
    EXPECT_EQ(enginePath(), "/elsewhere/engine");
    // The test binary lies in the build tree, whose data is beside it.
    EXPECT_EQ(programDataFolder(), runningProgramFolder());
    // The shared printer list lies in the data folder, which is the build tree here.
    EXPECT_EQ(systemPrinterList(), runningProgramFolder() + "/printers.conf");
}

// A user's own list and the installation's, as the two stores hold them.
struct TwoPrinterLists : ::testing::Test {
    // tmp is declared before system and printers, so the folder exists when both are built from
    // it.
    vz::testing::TempDir tmp;
    const std::string system = tmp / "share/vellumizer/printers.conf";
    // printers reads the user's store under config and the installation's list at system.
    PosixPrinters printers{tmp.mkdir("config"), system};

    void installSystemWide(const std::string& name, const std::string& driver) {
        // Using share as this instance's user folder makes its install land in the file the
        // fixture reads as the installation's list.
        PosixPrinters(tmp.mkdir("share"), tmp / "none").install(name, driver);  // writes share/vellumizer/printers.conf
    }
};

TEST_F(TwoPrinterLists, ANewUserSeesTheInstallationsPrinters) {
    // With neither file present the list is empty rather than an error.
    EXPECT_TRUE(printers.installed().empty()) << "neither list exists yet";
    installSystemWide("Ombrelyn PDF Writer", PdfWriterDriver);
    EXPECT_EQ(printers.installed(), std::vector<std::string>{"Ombrelyn PDF Writer"});
    EXPECT_EQ(printers.driverOf("Ombrelyn PDF Writer"), std::optional<std::string>(PdfWriterDriver));
    EXPECT_EQ(printers.driverOf("ombrelyn pdf writer"), std::nullopt) << "names are exact";
}

TEST_F(TwoPrinterLists, BothListsTogetherTheUsersOwnEntryFirst) {
    installSystemWide("Ombrelyn PDF Writer", PdfWriterDriver);
    installSystemWide("Plotter", "none");
    // The user's Plotter entry overrides the installation's entry of the same name. The lower-case
    // "ombrelyn pdf writer" below is a separate printer, because names compare exactly.
    printers.install("Plotter", "plot-driver");
    printers.install("another printer", "none");
    printers.install("ombrelyn pdf writer", "none");
    EXPECT_EQ(printers.installed(),
              (std::vector<std::string>{"another printer", "ombrelyn pdf writer", "Ombrelyn PDF Writer", "Plotter"}))
        << "sorted without regard to case; a name in both lists once";
    EXPECT_EQ(printers.driverOf("Plotter"), std::optional<std::string>("plot-driver"));
    EXPECT_EQ(printers.driverOf("Ombrelyn PDF Writer"), std::optional<std::string>(PdfWriterDriver));

    // remove acts on the user's store only, so lookups fall back to the installation's driver.
    printers.remove("Plotter");
    EXPECT_EQ(printers.driverOf("Plotter"), std::optional<std::string>("none")) << "the installation's entry stays";
    EXPECT_EQ(vz::testing::readFile(system).find("plot-driver"), std::string::npos) << "the user's never lands there";
}

TEST_F(TwoPrinterLists, ADamagedSharedListIsReportedNotIgnored) {
    // A shared list that cannot be read as a store makes installed throw, even though the user's
    // own store is fine.
    tmp.write("share/vellumizer/printers.conf", "not a store\n");
    printers.install("Mine", "none");
    EXPECT_THROW(printers.installed(), Failure);
}

} // namespace
} // namespace vz::platform::posix
