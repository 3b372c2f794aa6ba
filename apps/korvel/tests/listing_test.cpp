// The listing mode end to end: `tavlix --list FILE` run as a process on generated projects and
// on files it must refuse, checking both streams and the exit code byte for byte.
#include <gtest/gtest.h>

#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace {

using korvel_testkit::run_process;
using korvel_testkit::TempDir;

korvel_testkit::ProcessResult tavlix(const std::vector<std::string>& args,
                                     const std::map<std::string, std::optional<std::string>>& env = {}) {
    korvel_testkit::ProcessOptions options;
    options.env = env;
    return run_process(korvel_testkit::built_program("apps/korvel/tavlix"), args, options);
}

TEST(Listing, ProjectWithAFolderAThreePageSheetAndAModel) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.open_folder("Plans");
    project.add_sheet({.title = "Ground floor", .pages = 3});
    project.close_folder();
    project.add_model({.title = "Building \"B\""});
    TempDir dir;
    korvel_testkit::write_file(dir / "project.vuve", project.build());

    const std::string sheet = R"({"format":null,"index":N,"kind":"sheet","parent":0,"title":"Ground floor"})";
    auto page = [&](char n) {
        std::string row = sheet;
        row[row.find('N')] = n;
        return row;
    };
    const std::string expected = R"({"entries":[{"format":null,"index":0,"kind":"folder","parent":null,"title":"Plans"},)" +
                                 page('1') + "," + page('2') + "," + page('3') +
                                 R"(,{"format":"sda","index":4,"kind":"model","parent":null,"title":"Building \"B\""}],"event":"catalog"})"
                                 "\n";
    for (const auto& args : {std::vector<std::string>{"--list", (dir / "project.vuve").string()},
                             std::vector<std::string>{(dir / "project.vuve").string(), "--list", "--json-events"}}) {
        auto r = tavlix(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Listing, LegacyModelFile) {
    TempDir dir;
    korvel_testkit::write_file(dir / "old.vuve", korvel_testkit::ascii("legacy bytes ZRES"));
    auto r = tavlix({"--list", (dir / "old.vuve").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              R"({"entries":[{"format":"legacy","index":0,"kind":"model","parent":null,"title":"Standalone model"}],"event":"catalog"})"
              "\n");
}

TEST(Listing, Refusals) {
    TempDir dir;
    korvel_testkit::write_file(dir / "notes.txt", "plain text that is no project");
    korvel_testkit::write_file(dir / "drawing.pdf", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n");
    korvel_testkit::write_file(dir / "empty.vuve", "");
    const struct {
        std::string name;
        std::string path;
        std::string text;
    } cases[] = {
        {"missing file", (dir / "missing.vuve").string(),
         "source.unavailable: missing.vuve: No such file or directory (os error 2)"},
        {"folder", dir.path().string() + "/", "source.unavailable: " + dir.path().filename().string() +
                                                  ": Is a directory (os error 21)"},
        {"device", "/dev/null", "source.unavailable: null: Choose a regular local file"},
        {"unrecognised file", (dir / "notes.txt").string(),
         "content.unsupported: Unsupported: unsupported VUVe container signature"},
        {"empty file", (dir / "empty.vuve").string(), "content.damaged: Malformed: truncated VUVe container marker"},
        {"PDF without a PDF engine", (dir / "drawing.pdf").string(),
         "content.reader_unavailable: EngineUnavailable: PDF rendering is not available"},
    };
    // The PDF library is named where there is none.
    const std::map<std::string, std::optional<std::string>> env = {
        {"KORVEL_PDFIUM_LIBRARY", (dir / "missing" / "libpdfium.so").string()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto with_events = tavlix({"--list", c.path, "--json-events"}, env);
        EXPECT_EQ(with_events.exit_code, 1);
        EXPECT_EQ(with_events.out, "{\"detail\":\"" + c.text + "\",\"event\":\"error\"}\n");
        EXPECT_EQ(with_events.err, "Tavlix: cannot list project: " + c.text + "\n");

        auto quiet = tavlix({"--list", c.path}, env);
        EXPECT_EQ(quiet.exit_code, 1);
        EXPECT_EQ(quiet.out, "");
        EXPECT_EQ(quiet.err, with_events.err);
    }
}

TEST(Listing, LineThatCannotBeWrittenIsAFailure) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet({.title = "S"});
    TempDir dir;
    korvel_testkit::write_file(dir / "p.vuve", project.build());
    const std::string program = korvel_testkit::built_program("apps/korvel/tavlix").string();
    auto r = run_process("/bin/sh", {"-c", "exec \"$0\" --list \"$1\" >/dev/full", program, (dir / "p.vuve").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Tavlix: cannot list project: No space left on device (os error 28)\n");
}

}  // namespace
