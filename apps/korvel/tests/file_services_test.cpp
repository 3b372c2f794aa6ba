// The file services: bounded whole-file reads, safe export names and destinations, and where the
// PDF library is.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "korvel_testkit/testkit.hpp"
#include "platform/export_destination.hpp"
#include "platform/file_io.hpp"
#include "platform/pdfium.hpp"

namespace file_services_test {
namespace {

using korvel_testkit::TempDir;
using korvel_testkit::write_file;
namespace destination = platform::export_destination;
namespace pdfium = platform::pdfium;
using State = pdfium::PdfiumLibrary::State;

// The reader is stricter than open_regular_file: it refuses links and folders with the same
// message as pipes and devices. A file over the limit is an error and is never cut short to fit.
TEST(ReadBounded, LimitsAndRefusals) {
    TempDir dir;
    write_file(dir / "ten", std::string(10, 'x'));
    std::filesystem::create_symlink(dir / "ten", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    // The limit is inclusive: ten bytes pass a limit of 10, while the first refusal below reads
    // the same file with a limit of 9.
    auto whole = platform::file_io::read_bounded(dir / "ten", 10);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 10u);
    struct Case {
        std::filesystem::path path;
        std::uint64_t limit;
        std::string expected;
    };
    const Case refusals[] = {
        {dir / "ten", 9, "File exceeds 9 byte input limit"},
        {dir.path(), 100, "Choose a regular local file"},
        {dir / "link", 100, "Choose a regular local file"},
        {dir / "pipe", 100, "Choose a regular local file"},  // refused at once, not waiting for a writer
        {"/dev/zero", 100, "Choose a regular local file"},
        {dir / "none", 100, "Cannot open " + (dir / "none").string() + ": No such file or directory (os error 2)"},
    };
    // For /dev/zero the expected text is the one about the kind of file, not the one about the
    // limit, so the kind is judged first. The message for a missing file is the one that names the
    // path.
    for (const auto& c : refusals) {
        auto read = platform::file_io::read_bounded(c.path, c.limit);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error(), c.expected) << c.path;
    }
}

TEST(ExportNames, SafeNamesAndDefaults) {
    // The name is appended to what the string already holds. The leading "<" shows that earlier
    // text survives and that it does not count towards the limit: 200 letters leave 180 behind it.
    auto safe = [](std::string_view text) {
        std::string out = "<";
        destination::append_safe_name(text, out);
        return out;
    };
    std::string two_byte;
    // 100 letters of two bytes make 200 bytes, 20 over the limit of 180, so 90 letters remain.
    for (int i = 0; i < 100; ++i) two_byte += "é";
    std::string three_byte;
    // 61 characters of three bytes make 183 bytes, so exactly one whole character has to go.
    for (int i = 0; i < 61; ++i) three_byte += "€";
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"Plan: A/B?", "<Plan_ A_B_"},
        {"\"*<>\\|", "<______"},
        {"tab\there", "<tab_here"},
        {std::string(200, 'a'), "<" + std::string(180, 'a')},
        {two_byte, "<" + two_byte.substr(0, 180)},          // 90 two-byte letters
        {three_byte, "<" + three_byte.substr(0, 180)},      // 60 three-byte characters
        {std::string(179, 'a') + "é", "<" + std::string(179, 'a')},  // no partial character
        {std::string(178, 'a') + "\u0085", "<" + std::string(178, 'a') + "_"},  // a C1 control uses 2 bytes
        {"bad\xFFname", "<bad_name"},
        {"", "<"},
    };
    // Each forbidden character, control character or undecodable byte turns into one underscore.
    // The limit counts bytes but cuts between characters: after 179 letters an "é" would end at
    // byte 181, so it is dropped whole and the result stays at 179.
    for (const auto& c : cases) EXPECT_EQ(safe(c.text), c.expected) << c.text;

    // The last argument chooses the extension, false for .pdf and true for .png.
    EXPECT_EQ(destination::default_file_name("Ground floor: plan", "Sheet", false), "Ground floor_ plan.pdf");
    EXPECT_EQ(destination::default_file_name("Ground floor", "Sheet", true), "Ground floor.png");
    // Trimming spaces and dots leaves nothing of this title, so the second argument supplies the
    // name.
    EXPECT_EQ(destination::default_file_name(" . . ", "Sheet", false), "Sheet.pdf");
    // Trimming works on both ends, mixes dots with white space and knows Unicode spaces, here the
    // ideographic and the no-break space.
    EXPECT_EQ(destination::default_file_name("\u3000.Plan.\u00A0", "Sheet", false), "Plan.pdf");
    EXPECT_EQ(destination::default_file_name("\tPlan", "Sheet", false), "_Plan.pdf");  // replaced before trimming
    // The extension is added after the cut, so the complete name may be 184 bytes long.
    EXPECT_EQ(destination::default_file_name(std::string(200, 'a'), "Sheet", false), std::string(180, 'a') + ".pdf");
}

// A chosen path first gets its extension and is then looked up on disk. The result is a NewFile,
// an ExistingFile with its identity, or a failure.
TEST(ExportNames, ResolvedDestinations) {
    TempDir dir;
    write_file(dir / "Plan.PDF", "old");
    std::filesystem::create_directory(dir / "folder.pdf");
    std::filesystem::create_symlink(dir / "Plan.PDF", dir / "link.pdf");

    auto fresh = destination::resolve(dir / "Plan.txt", false);
    ASSERT_TRUE(fresh);
    // A different extension is kept and the right one added behind it. Replacing it would turn
    // Plan.txt into Plan.pdf, a name the user did not choose.
    EXPECT_EQ(std::get<destination::NewFile>(*fresh).path, dir / "Plan.txt.pdf");
    auto bare = destination::resolve(dir / "Plan", true);
    ASSERT_TRUE(bare);
    EXPECT_EQ(std::get<destination::NewFile>(*bare).path, dir / "Plan.png");

    // The extension is matched without regard to case. Otherwise the path would become
    // Plan.PDF.pdf and count as a new file.
    auto existing = destination::resolve(dir / "Plan.PDF", false);
    ASSERT_TRUE(existing);
    const auto& file = std::get<destination::ExistingFile>(*existing);
    EXPECT_EQ(file.path, dir / "Plan.PDF");
    // The identity belongs to the file now on disk, so a caller can check later that the same file
    // is still there before replacing it.
    EXPECT_TRUE(platform::file_io::is_same_file(file.path, file.identity));

    struct Case {
        std::filesystem::path chosen;
        std::string failure;
    };
    const Case failures[] = {
        {dir / "folder.pdf", "export.destination.unavailable"},
        {dir / "folder", "export.destination.unavailable"},  // becomes folder.pdf
        {dir / "link.pdf", "export.not_saved: Choose a regular file as the export destination"},
        {dir / "none" / "a.pdf", "export.not_saved: Not a directory (os error 20)"},
        {dir.path() / "", "export.destination.extension: pdf"},
    };
    // The table above holds only paths, so this file can still be made before the loop resolves
    // them. With a file in the place of a folder, the lookup below it fails with "Not a directory"
    // instead of "No such file".
    write_file(dir / "none", "a file where a folder is expected");
    for (const auto& c : failures) {
        auto resolved = destination::resolve(c.chosen, false);
        ASSERT_FALSE(resolved) << c.chosen;
        EXPECT_EQ(resolved.error().fmt(), c.failure) << c.chosen;
    }
}

TEST(PdfLibrary, PathsAndVersionFiles) {
    // Without an override both files are expected in the folder of the running program.
    EXPECT_EQ(pdfium::library_paths(std::nullopt, "/opt/tavlix/bin/tavlix"),
              (pdfium::LibraryPaths{"/opt/tavlix/bin/libpdfium.so", "/opt/tavlix/bin/PDFIUM_VERSION"}));
    // A program name without a folder gives "./" and so a path with a slash; a bare library name
    // would send the system's loader through its search path.
    EXPECT_EQ(pdfium::library_paths(std::nullopt, "tavlix"), (pdfium::LibraryPaths{"./libpdfium.so", "./PDFIUM_VERSION"}));
    // An override also moves the version file: it is looked for beside the named library and no
    // longer beside the program.
    EXPECT_EQ(pdfium::library_paths("/x/y/custom.so", "/bin/tavlix"),
              (pdfium::LibraryPaths{"/x/y/custom.so", "/x/y/PDFIUM_VERSION"}));

    struct Case {
        const char* name;
        std::string text;
        std::optional<std::uint32_t> build;
    };
    const Case cases[] = {
        {"third line, spaces around", "NAME=pdf\nOTHER=1\n  BUILD=  8166  \n", 8166},
        {"plus sign", "BUILD=+8166", 8166},
        {"leading zeros", "BUILD=0008166\r\n", 8166},
        {"another build", "BUILD=9000\n", 9000},
        {"space before the equals sign", "BUILD =8166\n", std::nullopt},
        {"lower-case prefix", "build=8166\n", std::nullopt},
        {"the first build line decides", "BUILD=abc\nBUILD=8166\n", std::nullopt},
        {"empty rest", "BUILD=\n", std::nullopt},
        {"lone sign", "BUILD=+\n", std::nullopt},
        {"negative", "BUILD=-1\n", std::nullopt},
        {"above 32 bits", "BUILD=4294967296\n", std::nullopt},
        {"largest", "BUILD=4294967295\n", 4294967295u},
        {"no build line", "VERSION=1\n", std::nullopt},
        {"not UTF-8", "BUILD=8166\n\xFF", std::nullopt},
        {"Unicode white space", "\u00A0BUILD=8166\u3000", 8166},
    };
    // The first line that starts with BUILD= once trimmed decides, and its rest has to be a whole
    // number of at most 32 bits: 4294967295 passes and 4294967296 does not. The text is judged as
    // a whole too, so one byte that is not UTF-8 spoils a correct line before it.
    for (const auto& c : cases) EXPECT_EQ(pdfium::version_file_build(c.text), c.build) << c.name;
}

// The libraries here are plain text files, so a finding of Ready can rest only on the paths and
// the version file and not on loading anything.
TEST(PdfLibrary, Findings) {
    TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    write_file(dir / "bin" / "libpdfium.so", "library");
    write_file(dir / "bin" / "PDFIUM_VERSION", "BUILD=8166\n");
    std::filesystem::create_directories(dir / "other");
    write_file(dir / "other" / "libpdfium.so", "library");
    write_file(dir / "other" / "PDFIUM_VERSION", "BUILD=9000\n");
    std::filesystem::create_directories(dir / "folder" / "libpdfium.so");
    write_file(dir / "unversioned.so", "library");

    const auto program = dir / "bin" / "tavlix";
    EXPECT_EQ(pdfium::find_library(std::nullopt, program),
              (pdfium::PdfiumLibrary{State::Ready, dir / "bin" / "libpdfium.so", std::nullopt}));
    // The build that was found is reported with a mismatch, while Ready carries none.
    EXPECT_EQ(pdfium::find_library((dir / "other" / "libpdfium.so").string(), program),
              (pdfium::PdfiumLibrary{State::Mismatch, dir / "other" / "libpdfium.so", 9000}));
    // No version file lies beside this library. An unknown build counts as a mismatch and not as a
    // missing library, since the library itself is there.
    EXPECT_EQ(pdfium::find_library((dir / "unversioned.so").string(), program).state, State::Mismatch);
    EXPECT_EQ(pdfium::find_library((dir / "folder" / "libpdfium.so").string(), program).state, State::Missing);
    EXPECT_EQ(pdfium::find_library("", program), (pdfium::PdfiumLibrary{State::Missing, "", std::nullopt}));
    // The folder "elsewhere" does not exist, so the default place beside the program holds
    // nothing.
    EXPECT_EQ(pdfium::find_library(std::nullopt, dir / "elsewhere" / "tavlix").state, State::Missing);

    // A relative or linked name is settled to the very file that was checked, so the loader is
    // never left to search for a bare name.
    const auto cwd = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is put back right after the one
    // call that needs it.
    std::filesystem::current_path(dir / "bin");
    const auto bare = pdfium::find_library("libpdfium.so", program);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(bare, (pdfium::PdfiumLibrary{State::Ready, std::filesystem::canonical(dir / "bin" / "libpdfium.so"), std::nullopt}));
    std::filesystem::create_directories(dir / "links");
    std::filesystem::create_symlink(dir / "bin" / "libpdfium.so", dir / "links" / "libpdfium.so");
    write_file(dir / "links" / "PDFIUM_VERSION", "BUILD=8166\n");
    EXPECT_EQ(pdfium::find_library((dir / "links" / "libpdfium.so").string(), program).path,
              std::filesystem::canonical(dir / "bin" / "libpdfium.so"));
}

// The first call settles the answer for the life of the process. The variable therefore has to be
// set before that call, and a call made earlier in the same process would already have fixed
// another answer.
TEST(PdfLibrary, FoundOncePerProcess) {
    TempDir dir;
    write_file(dir / "libpdfium.so", "library");
    write_file(dir / "PDFIUM_VERSION", "BUILD=8166\n");
    korvel_testkit::ScopedEnv first("KORVEL_PDFIUM_LIBRARY", (dir / "libpdfium.so").string());
    const auto& found = pdfium::configured_library();
    EXPECT_EQ(found.state, State::Ready);
    korvel_testkit::ScopedEnv changed("KORVEL_PDFIUM_LIBRARY", (dir / "none.so").string());
    std::filesystem::remove(dir / "libpdfium.so");
    // Equal addresses show that the same stored object comes back. The variable has changed and
    // the file is gone by now, so a second search could not have answered Ready.
    EXPECT_EQ(&pdfium::configured_library(), &found);
    EXPECT_EQ(pdfium::configured_library().state, State::Ready);
}

}  // namespace
}  // namespace file_services_test
