// platform-probe as a user runs it, with fake desktop programs (zenity, xdg-open) first on PATH.
#include <gtest/gtest.h>

#include "korvel_base/blake3.hpp"
#include "korvel_testkit/fake_program.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "korvel_testkit/testkit.hpp"

namespace platform_probe_test {
namespace {

using korvel_testkit::TempDir;

// Fixture with two temporary folders: bin goes first on PATH and holds the fake programs with the
// notes they leave, while dir holds the documents. Fakes are never written to dir, so a test can
// also use it as a PATH on which no program is found. GoogleTest builds a new fixture for each
// test, so no fake carries over to the next.
class PlatformProbe : public testing::Test {
protected:
    korvel_testkit::ProcessResult probe(const std::vector<std::string>& args,
                                        std::map<std::string, std::optional<std::string>> env = {}) {
        // Only fills in PATH when the caller gave none, so a test that passes its own PATH can
        // hide the fakes.
        if (!env.contains("PATH")) env["PATH"] = korvel_testkit::path_with(bin.path());
        korvel_testkit::ProcessOptions options;
        options.env = std::move(env);
        options.timeout_seconds = 20;
        return korvel_testkit::run_process(korvel_testkit::built_program("tools/platform-probe/platform-probe"), args,
                                           options);
    }
    // A fake chooser that notes its arguments, one per line, then runs `then`.
    void chooser(std::string_view then) {
        // $0 is the fake's own path, so its folder is bin whatever the probe's working directory.
        // The redirect overwrites args on each run, so only the latest call can be read back. The
        // script in then comes last and so decides the output and exit status the probe sees.
        korvel_testkit::write_fake_program(bin.path(), "zenity",
                                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n" +
                                               std::string(then));
    }
    // Needs an earlier probe that got as far as starting the chooser, as the fake is what writes
    // this file.
    std::string chooser_args() { return korvel_testkit::as_string(korvel_testkit::read_file(bin / "args")); }

    TempDir bin;
    TempDir dir;
};

TEST_F(PlatformProbe, OpenDialogAnswers) {
    struct Case {
        const char* name;
        std::string script;
        int exit_code;
        std::string out;
        std::string err;
    };
    // Exit status 1 alone means the user cancelled, which is a success for the probe. Death by a
    // signal, another status, and status 0 with nothing printed all end in the same failure. In
    // the crash case $$ is the fake's own shell, so it dies by the signal instead of returning a
    // status.
    const Case cases[] = {
        {"answer", "printf '%s\\n' '/home/u/Plans/tower b.vuve'", 0, "/home/u/Plans/tower b.vuve\n", ""},
        {"cancel", "exit 1", 0, "cancelled\n", ""},
        {"crash", "kill -SEGV $$", 1, "", "platform-probe: picker.failed: picker closed unexpectedly\n"},
        {"other failure", "exit 5", 1, "", "platform-probe: picker.failed: picker closed unexpectedly\n"},
        {"success without a path", "exit 0", 1, "", "platform-probe: picker.failed: picker closed unexpectedly\n"},
    };
    for (const auto& c : cases) {
        chooser(c.script);
        auto result = probe({"pick-open"});
        EXPECT_EQ(result.exit_code, c.exit_code) << c.name << result.err;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
    // Reads the arguments of the last case; every case ran the same command. The bracket pairs
    // make a pattern match either letter case, so both plan.pdf and PLAN.PDF are offered.
    EXPECT_EQ(chooser_args(),
              "--file-selection\n--title=Open a local VUVe, SketchUp or PDF file\n"
              "--file-filter=VUVe, SketchUp and PDF files | *.[vV][uU][vV][eE] *.[sS][kK][pP] *.[pP][dD][fF]\n");

    // PATH is dir alone here, so zenity cannot be found at all, which has to read differently from
    // a chooser that started and failed.
    auto missing = probe({"pick-open"}, {{"PATH", dir.path().string()}});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "platform-probe: picker.missing: zenity\n");
}

TEST_F(PlatformProbe, SaveDialogProposesASafeNameAndChecksTheAnswer) {
    // Gives the later answers an existing file to meet, which turns "new" into "replace".
    korvel_testkit::write_file(dir / "old.png", "old");
    // The fake reads its answer when it runs, so one script serves the whole test and only the
    // answer file changes between probes.
    chooser("printf '%s\\n' \"$(cat \"$(dirname \"$0\")/answer\")\"");
    auto answer = [&](const std::filesystem::path& path) { korvel_testkit::write_file(bin / "answer", path.string()); };

    // The answer has no extension, so the probe adds the one of the chosen format: "Level 2"
    // becomes "Level 2.png".
    answer(dir / "Level 2");
    auto fresh = probe({"pick-save", "Level 2: north/south?", "--png"});
    EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
    EXPECT_EQ(fresh.out, "new " + (dir / "Level 2.png").string() + "\n");
    // The proposed name has the colon, the slash and the question mark each replaced by an
    // underscore, while spaces stay. The slash matters most, as it would otherwise split the name
    // into a folder and a file.
    EXPECT_EQ(chooser_args(), "--file-selection\n--save\n--title=Export drawings\n--filename=Level 2_ north_south_.png\n"
                              "--file-filter=PNG | *.[pP][nN][gG]\n");

    answer(dir / "old.png");
    EXPECT_EQ(probe({"pick-save", "x", "--png"}).out, "replace " + (dir / "old.png").string() + "\n");
    // Same answer, but without --png the format is PDF. The .png ending does not count as the
    // wanted one, so .pdf is added, and the result is "new" because the check for an existing file
    // looks at old.png.pdf, not old.png.
    answer(dir / "old.png");
    EXPECT_EQ(probe({"pick-save", "x"}).out, "new " + (dir / "old.png.pdf").string() + "\n");
    EXPECT_TRUE(chooser_args().find("--filename=x.pdf\n--file-filter=PDF | *.[pP][dD][fF]\n") != std::string::npos);
    // A folder with a fitting name exists but cannot be replaced by a file, so it must be refused,
    // not reported as "replace".
    std::filesystem::create_directory(dir / "shots.png");
    answer(dir / "shots.png");
    auto folder = probe({"pick-save", "x", "--png"});
    EXPECT_EQ(folder.exit_code, 1);
    EXPECT_EQ(folder.err, "platform-probe: export.destination.unavailable\n");
}

TEST_F(PlatformProbe, LinksReachTheLauncherAsOneUnchangedArgument) {
    // Notes the argument count and the first argument. The text goes to a .part file that is then
    // renamed within the same folder, so a reader waiting for "opened" never finds it half
    // written.
    korvel_testkit::write_fake_program(bin.path(), "xdg-open",
                                       "out=\"$(dirname \"$0\")/opened\"\n"
                                       "printf '%s\\n' \"$#\" \"$1\" > \"$out.part\"; mv \"$out.part\" \"$out\"");
    // Holds quotes, separators and both forms of command substitution. A shell between the probe
    // and the launcher would split or run parts of it, and the noted count of 1 and the equal text
    // would then fail.
    const std::string link = "https://example.com/a?b=\";&|$(id)`id`'";
    auto opened = probe({"link", link});
    EXPECT_EQ(opened.exit_code, 0) << opened.err;
    EXPECT_EQ(opened.out, link + "\n");
    // Waits for the file because the launcher may still be writing when the probe has already
    // returned.
    EXPECT_EQ(korvel_testkit::wait_for_file(bin / "opened"), "1\n" + link + "\n");

    // In order: another scheme, no host, an empty host before a path, a space in the host, and a
    // scheme that is not for the web.
    for (const std::string refused : {"ftp://example.com", "https://", "https:///x", "https://a b", "javascript:alert(1)"}) {
        auto result = probe({"link", refused});
        EXPECT_EQ(result.exit_code, 1) << refused;
        EXPECT_EQ(result.err, "platform-probe: Only web links can be opened\n") << refused;
    }
    auto missing = probe({"link", "https://example.com"}, {{"PATH", dir.path().string()}});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "platform-probe: Cannot open the link: No such file or directory (os error 2)\n");
}

TEST_F(PlatformProbe, FolderLauncher) {
    // Takes its exit status from a file, so the test can turn success into failure without writing
    // the fake again.
    korvel_testkit::write_fake_program(bin.path(), "xdg-open", "printf '%s\\n' \"$1\" > \"$(dirname \"$0\")/shown\"\n"
                                                                "exit \"$(cat \"$(dirname \"$0\")/status\")\"");
    korvel_testkit::write_file(bin / "status", "0");
    // plan.pdf is never created: only its folder has to exist, and the folder is what the launcher
    // receives.
    auto shown = probe({"folder", (dir / "plan.pdf").string()});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, dir.path().string() + "\n");
    // Read without waiting, unlike the link test: the probe's result depends on the launcher's
    // exit status, so the launcher has ended by now.
    EXPECT_EQ(korvel_testkit::as_string(korvel_testkit::read_file(bin / "shown")), dir.path().string() + "\n");

    korvel_testkit::write_file(bin / "status", "1");
    auto failed = probe({"folder", (dir / "plan.pdf").string()});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, "platform-probe: showing the folder of " + (dir / "plan.pdf").string() + " failed\n");
    // The status file still says 1, but the message is "cannot show" instead of "showing ...
    // failed", which tells a folder that does not exist from a launcher that reported failure.
    auto gone = probe({"folder", (dir / "none" / "plan.pdf").string()});
    EXPECT_EQ(gone.exit_code, 1);
    EXPECT_EQ(gone.err, "platform-probe: cannot show the folder of " + (dir / "none" / "plan.pdf").string() + "\n");
}

TEST_F(PlatformProbe, SafeNamesAndThePdfLibrary) {
    EXPECT_EQ(probe({"safe-name", "A: b/c?d e"}).out, "A_ b_c_d e\n");
    // Names are cut at 180 characters, so 200 become 180.
    EXPECT_EQ(probe({"safe-name", std::string(200, 'x')}).out, std::string(180, 'x') + "\n");

    // The file is plain text, not a real library, so "ready" rests on the file being there and on
    // the BUILD number in PDFIUM_VERSION beside it, not on loading it. Build 8166 is accepted, and
    // 9000 below is a mismatch that prints the number found.
    korvel_testkit::write_file(dir / "libpdfium.so", "library");
    korvel_testkit::write_file(dir / "PDFIUM_VERSION", "BUILD=8166\n");
    auto ready = probe({"pdf-library"}, {{"KORVEL_PDFIUM_LIBRARY", (dir / "libpdfium.so").string()}});
    EXPECT_EQ(ready.exit_code, 0);
    EXPECT_EQ(ready.out, "ready " + std::filesystem::canonical(dir / "libpdfium.so").string() + "\n");
    korvel_testkit::write_file(dir / "PDFIUM_VERSION", "BUILD=9000\n");
    auto mismatch = probe({"pdf-library"}, {{"KORVEL_PDFIUM_LIBRARY", (dir / "libpdfium.so").string()}});
    EXPECT_EQ(mismatch.exit_code, 1);
    EXPECT_EQ(mismatch.out, "mismatch " + std::filesystem::canonical(dir / "libpdfium.so").string() + " 9000\n");
    auto empty = probe({"pdf-library"}, {{"KORVEL_PDFIUM_LIBRARY", ""}});
    EXPECT_EQ(empty.out, "missing \n");
    // Without the variable: beside the program.
    auto beside = probe({"pdf-library"}, {{"KORVEL_PDFIUM_LIBRARY", std::nullopt}});
    EXPECT_EQ(beside.exit_code, 1);
    // canonical fails on a path that does not exist, so it is applied to the program and the
    // library's name is appended afterwards. The expectation holds only while no libpdfium.so lies
    // beside the built program.
    EXPECT_EQ(beside.out, "missing " +
                              std::filesystem::canonical(korvel_testkit::built_program("tools/platform-probe/platform-probe"))
                                  .parent_path()
                                  .append("libpdfium.so")
                                  .string() +
                              "\n");

    // Usage errors exit with 2, apart from the 1 of a step that was understood but failed.
    EXPECT_EQ(probe({}).exit_code, 2);
    EXPECT_EQ(probe({"pick-save", "x", "--jpeg"}).exit_code, 2);
}

}  // namespace

// Needs no fake programs, so it runs the probe without the fixture and its PATH.
TEST(PlatformProbeDecode, PrintsTheSizeAndDigestOfAStoredPictureOrItsFailure) {
    TempDir dir;
    // The hand-laid 1×1 grey picture of value 0x80 decodes to one RGB pixel 80 80 80.
    korvel_testkit::write_file(dir / "grey.png", korvel_testkit::from_hex(korvel_testkit::png::grey_1x1_hex));
    // The expected digest covers just these three bytes, so an alpha byte or another channel order
    // of different values would change the printed line.
    const std::uint8_t pixel[] = {0x80, 0x80, 0x80};
    auto run = [](const std::vector<std::string>& args) {
        return korvel_testkit::run_process(korvel_testkit::built_program("tools/platform-probe/platform-probe"), args);
    };
    auto decoded = run({"decode", (dir / "grey.png").string()});
    EXPECT_EQ(decoded.exit_code, 0);
    EXPECT_EQ(decoded.out, "1x1 rgb " + korvel_base::blake3::to_hex(korvel_base::blake3::hash(pixel)) + "\n");

    // The name ends in .png but the content is text, so the refusal has to come from reading the
    // bytes.
    korvel_testkit::write_file(dir / "text.png", std::string_view("not a picture"));
    auto refused = run({"decode", (dir / "text.png").string()});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("PNG"), std::string::npos) << refused.err;

    auto missing = run({"decode", (dir / "none.png").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}
}  // namespace platform_probe_test
