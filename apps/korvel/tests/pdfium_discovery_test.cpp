// Finding the PDF page helper beside the library: the two places of the helper, the command that
// starts helpers, and the status object agents are given, in temporary installations.
#include <gtest/gtest.h>

#include <filesystem>

#include "korvel_base/json_write.hpp"
#include "korvel_testkit/testkit.hpp"
#include "platform/pdfium.hpp"

namespace pdfium_discovery_test {
namespace {

using korvel_content::pdf::HelperCommand;
using korvel_testkit::TempDir;
using korvel_testkit::write_file;
namespace pdfium = platform::pdfium;
namespace fs = std::filesystem;

// An installation: bin/tavlix with its library, and a helper in either place.
struct Install {
    // The folder is declared before the program path because members are initialised in this order
    // and the path is built from the folder.
    TempDir dir;
    fs::path program = dir / "bin" / "tavlix";
    // The library and its version file are written in every case; the flags add the helpers. The
    // files hold plain words, yet the cases below reach Ready with them, so discovery judges by
    // the paths and the version text and does not load the library.
    Install(bool beside, bool below, std::string_view version = "BUILD=8166\n") {
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "lib" / "tavlix");
        write_file(dir / "bin" / "libpdfium.so", "library");
        write_file(dir / "bin" / "PDFIUM_VERSION", version);
        if (beside) write_file(dir / "bin" / "tavlix-pdf", "helper");
        if (below) write_file(dir / "lib" / "tavlix" / "tavlix-pdf", "helper");
    }
    fs::path beside() const { return dir / "bin" / "tavlix-pdf"; }
    fs::path below() const { return dir / "lib" / "tavlix" / "tavlix-pdf"; }
    fs::path library() const { return dir / "bin" / "libpdfium.so"; }
};

// Turns the whole status object into text, so that one comparison covers the keys that must be
// there and also those that must not.
std::string status_text(const pdfium::PdfiumLibrary& library, const std::optional<fs::path>& helper) {
    return korvel_base::json::to_text(korvel_base::json::Value(pdfium::status_object(library, helper)));
}

TEST(PdfDiscovery, HelperPlaces) {
    // The first place is the program's own folder, the second is lib/tavlix next to that folder:
    // from /opt/tavlix/bin one step up and then down into lib/tavlix.
    EXPECT_EQ(pdfium::helper_candidates("/opt/tavlix/bin/tavlix"),
              (std::array<fs::path, 2>{"/opt/tavlix/bin/tavlix-pdf", "/opt/tavlix/lib/tavlix/tavlix-pdf"}));
    // The program lies in the root folder, whose parent is the root again, so the second place
    // also starts there.
    EXPECT_EQ(pdfium::helper_candidates("/tavlix"), (std::array<fs::path, 2>{"/tavlix-pdf", "/lib/tavlix/tavlix-pdf"}));
    // No program path: the working folder.
    EXPECT_EQ(pdfium::helper_candidates(""), (std::array<fs::path, 2>{"./tavlix-pdf", "./lib/tavlix/tavlix-pdf"}));

    struct Case {
        std::string_view name;
        bool beside, below;
        int found;  // 0 none, 1 beside, 2 below
    };
    const Case cases[] = {
        {"beside the program", true, false, 1},
        {"in the second place only", false, true, 2},
        {"in both places", true, true, 1},
        {"in neither", false, false, 0},
    };
    for (const Case& c : cases) {
        Install install(c.beside, c.below);
        // The places are tried in order, so with a helper in both the one beside the program wins.
        const auto helper = pdfium::find_helper(install.program);
        const std::optional<fs::path> expected =
            c.found == 0 ? std::nullopt : std::optional(c.found == 1 ? install.beside() : install.below());
        EXPECT_EQ(helper, expected) << c.name;
        // nullopt says that no variable names a library, which leaves the one beside the program.
        const auto library = pdfium::find_library(std::nullopt, install.program);
        const auto command = pdfium::command_for(library, helper);
        if (c.found == 0) {
            // The library is ready in this case too; a missing helper alone is enough for there to
            // be no command.
            EXPECT_EQ(command, std::nullopt) << c.name;
        } else {
            // The command runs the helper that was found with the library's path as its single
            // argument, and carries the build number, the same 8166 that the version file states.
            EXPECT_EQ(command, (HelperCommand{HelperCommand::Process{*expected, {install.library().string()}}, 8166}))
                << c.name;
        }
    }
    // A folder where the helper would be is no helper.
    Install folder(false, false);
    // A folder takes the helper's exact path, so a test for mere existence would find it; only a
    // file counts.
    fs::create_directories(folder.beside());
    EXPECT_EQ(pdfium::find_helper(folder.program), std::nullopt);
}

TEST(PdfDiscovery, CommandOnlyForAReadyLibraryAndAHelper) {
    struct Case {
        std::string_view name;
        std::string_view version;
        std::optional<std::string> variable;
        pdfium::PdfiumLibrary::State state;
    };
    // The version text must hold the expected build under the exact key: lower-case build= is not
    // recognised and counts as a mismatch. A variable that is set decides alone: with a path that
    // does not exist, or empty, the result is Missing, although a library lies beside the program.
    const Case cases[] = {
        {"ready", "BUILD=8166\n", std::nullopt, pdfium::PdfiumLibrary::State::Ready},
        {"another build", "BUILD=9000\n", std::nullopt, pdfium::PdfiumLibrary::State::Mismatch},
        {"no build line", "build=8166\n", std::nullopt, pdfium::PdfiumLibrary::State::Mismatch},
        {"library named elsewhere", "BUILD=8166\n", "/nonexistent/libpdfium.so", pdfium::PdfiumLibrary::State::Missing},
        {"empty variable", "BUILD=8166\n", "", pdfium::PdfiumLibrary::State::Missing},
    };
    for (const Case& c : cases) {
        // Each state is tried with and without a helper, as a command needs both: a ready library
        // and a helper to start.
        for (bool with_helper : {true, false}) {
            Install install(with_helper, false, c.version);
            const auto library = pdfium::find_library(c.variable, install.program);
            EXPECT_EQ(library.state, c.state) << c.name;
            const auto command = pdfium::command_for(library, pdfium::find_helper(install.program));
            EXPECT_EQ(command.has_value(), with_helper && c.state == pdfium::PdfiumLibrary::State::Ready) << c.name;
        }
    }
}

TEST(PdfDiscovery, StatusObjects) {
    using State = pdfium::PdfiumLibrary::State;
    // With no library the path is empty, and no found key appears; that key belongs to a mismatch.
    EXPECT_EQ(status_text({State::Missing, "", std::nullopt}, std::nullopt),
              R"({"available":false,"build":8166,"path":"","reason":"missing"})");
    // The helper exists here but is not reported, since the library's mismatch is the reason to
    // give. In the next case no build could be read, and found is written as null instead of being
    // left out.
    EXPECT_EQ(status_text({State::Mismatch, "/opt/t/libpdfium.so", 9000}, "/opt/t/tavlix-pdf"),
              R"({"available":false,"build":8166,"found":9000,"path":"/opt/t/libpdfium.so","reason":"mismatch"})");
    EXPECT_EQ(status_text({State::Mismatch, "/opt/t/libpdfium.so", std::nullopt}, std::nullopt),
              R"({"available":false,"build":8166,"found":null,"path":"/opt/t/libpdfium.so","reason":"mismatch"})");
    // The library is fine, so the reason names the helper. When both are there, as in the case
    // after, the object has the helper's path and no reason at all.
    EXPECT_EQ(status_text({State::Ready, "/opt/t/libpdfium.so", std::nullopt}, std::nullopt),
              R"({"available":false,"build":8166,"path":"/opt/t/libpdfium.so","reason":"helper_missing"})");
    EXPECT_EQ(status_text({State::Ready, "/opt/t/libpdfium.so", std::nullopt}, "/opt/t/tavlix-pdf"),
              R"({"available":true,"build":8166,"helper":"/opt/t/tavlix-pdf","path":"/opt/t/libpdfium.so"})");
    // A byte that is no UTF-8 text is written as U+FFFD.
    EXPECT_EQ(status_text({State::Missing, "/opt/\xff/libpdfium.so", std::nullopt}, std::nullopt),
              "{\"available\":false,\"build\":8166,\"path\":\"/opt/\xEF\xBF\xBD/libpdfium.so\",\"reason\":\"missing\"}");
}

// This test program sits in tavlix's output folder beside tavlix-pdf and the library, as an
// installation has them.
TEST(PdfDiscovery, FoundOncePerProcess) {
    // Kept as a reference so that its address can be compared with that of a second call below:
    // equal addresses show that the search ran once and its result is shared.
    const auto& helper = pdfium::installed_helper();
    const auto command = pdfium::discovery();
    EXPECT_EQ(command, pdfium::command_for(pdfium::configured_library(), helper));
    EXPECT_EQ(&pdfium::installed_helper(), &helper);
    EXPECT_EQ(pdfium::status(), pdfium::status_object(pdfium::configured_library(), helper));
    // The helper may be absent where the test runs, so its path is checked only when one was
    // found.
    if (helper) {
        EXPECT_EQ(helper->filename(), "tavlix-pdf");
        EXPECT_TRUE(helper->is_absolute());
    }
}

}  // namespace
}  // namespace pdfium_discovery_test
