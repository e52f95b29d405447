/*
 * Tests the start-up checks with doubles. The engine check creates one automation instance and
 * quits it, ignoring a failing Quit; when creation fails it shows a message and returns Missing.
 * The PDF writer check looks for its printer name with an exact comparison; when the name is
 * absent it shows instructions that must match byte for byte. A failure while reading the printer
 * list is passed to the caller, and no message is shown.
 */
#include <gtest/gtest.h>

#include "export/IsInstalled.h"
#include "platform/testing/FakeAutomation.h"
#include "platform/testing/FakePrinters.h"
#include "platform/testing/FakeUi.h"

using namespace vz;
using namespace vz::exporting;
using namespace vz::platform::testing;

TEST(CheckVisioInstalled, StartsAndQuitsOneInstance) {
    FakeUi ui;
    FakeAutomation automation;
    EXPECT_EQ(CheckVisioInstalled(ui, automation), VisioCheck::Installed);
    EXPECT_TRUE(ui.messages.empty());
    ASSERT_EQ(automation.instances.size(), 1u);
    // The one instance the check created has quit.
    EXPECT_EQ(automation.live(), 0);

    FakeAutomation failingQuit;
    failingQuit.onCreate = [](FakeApp& a) { a.quitFailure = Failure(462, "gone"); };
    // A Quit that fails still counts as installed, and no message is shown.
    EXPECT_EQ(CheckVisioInstalled(ui, failingQuit), VisioCheck::Installed) << "failures ignored";
    EXPECT_TRUE(ui.messages.empty());
}

TEST(CheckVisioInstalled, MissingShowsTheMessageAndAsksTheCallerToEnd) {
    FakeUi ui;
    FakeAutomation automation;
    automation.createFailure = Failure(429, "ActiveX component can't create object");
    // A failed creation gives Missing plus one untitled style-0 message; the caller has to end the
    // program.
    EXPECT_EQ(CheckVisioInstalled(ui, automation), VisioCheck::Missing);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text,
              "Visio is not installed on this computer. You need to have it installed to use "
              "this software without error.");
    EXPECT_EQ(ui.messages[0].style, 0);
    EXPECT_FALSE(ui.messages[0].title.has_value());
}

TEST(CheckPdfWriterInstalled, ExactNameOnlyElseTheInstructionsByteForByte) {
    // Written out in full on purpose: CR LF between lines, '' pairs, no final break.
    const std::string instructions =
        "Ombrelyn PDF Writer is not installed. Please follow these instructions:\r\n"
        "\r\n"
        "1) Go to Control Panel -> Printers and Faxes to add a local printer.\r\n"
        "2) Choose ''CPW2: (Ombrelyn PDF Writer)'' on Select a Printer Port dialog box, click "
        "Next.\r\n"
        "3) Choose a Postscript printer (e.g. HP Color LaserJet PS), click Next.\r\n"
        "4) Enter Ombrelyn PDF Writer as Printer name, click Next -> Finish.";
    EXPECT_EQ(PdfWriterInstructions(), instructions);

    struct Row {
        const char* why;
        std::vector<std::string> printers;
        bool warned;
    };
    // Only an exact, case-sensitive match counts: a different case, a trailing blank or a longer
    // name all bring the instructions.
    const Row rows[] = {
        {"installed among others", {"Office Laser", "Ombrelyn PDF Writer", "Fax"}, false},
        {"no printers at all", {}, true},
        {"letter case differs", {"ombrelyn pdf writer"}, true},
        {"a trailing blank", {"Ombrelyn PDF Writer "}, true},
        {"a longer name", {"Ombrelyn PDF Writer (copy 1)"}, true},
    };
    for (const auto& r : rows) {
        FakeUi ui;
        FakePrinters printers;
        printers.names = r.printers;
        CheckPdfWriterInstalled(ui, printers);
        if (!r.warned) {
            EXPECT_TRUE(ui.messages.empty()) << r.why;
            continue;
        }
        ASSERT_EQ(ui.messages.size(), 1u) << r.why;
        EXPECT_EQ(ui.messages[0].text, instructions) << r.why;
        EXPECT_EQ(ui.messages[0].style, 0) << r.why;
        EXPECT_FALSE(ui.messages[0].title.has_value()) << r.why;
    }
}

TEST(CheckPdfWriterInstalled, FailureReadingThePrintersGoesToTheCaller) {
    FakeUi ui;
    FakePrinters printers;
    printers.failure = Failure(70, "Permission denied");
    // The printer-reading failure leaves the check uncaught, and nothing is shown before it is
    // thrown.
    EXPECT_THROW(CheckPdfWriterInstalled(ui, printers), Failure);
    EXPECT_TRUE(ui.messages.empty());
}
