// The listing mode end to end: `tavlix --list FILE` run as a process on generated projects and
// on files it must refuse, checking both streams and the exit code byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "control/drawings.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace listing_test {
namespace {

using korvel_testkit::run_process;
using korvel_testkit::TempDir;

// `env` applies to the started program only, so the test process keeps its own environment.
korvel_testkit::ProcessResult tavlix(const std::vector<std::string>& args,
                                     const std::map<std::string, std::optional<std::string>>& env = {}) {
    korvel_testkit::ProcessOptions options;
    options.env = env;
    return run_process(korvel_testkit::built_program("apps/korvel/tavlix"), args, options);
}

// A sheet of three pages takes three rows with the same title, so the folder is row 0, the pages
// are rows 1 to 3 and the model is row 4. `parent` holds the row index of the folder; the model is
// added after the folder is closed and has none.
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
        // The first capital N in the row is the placeholder. One character is replaced by one
        // character, so this works for indices up to 9.
        row[row.find('N')] = n;
        return row;
    };
    const std::string expected = R"({"entries":[{"format":null,"index":0,"kind":"folder","parent":null,"title":"Plans"},)" +
                                 page('1') + "," + page('2') + "," + page('3') +
                                 R"(,{"format":"sda","index":4,"kind":"model","parent":null,"title":"Building \"B\""}],"event":"catalog"})"
                                 "\n";
    // The options are accepted before and after the file, and asking for events leaves a
    // successful listing unchanged.
    for (const auto& args : {std::vector<std::string>{"--list", (dir / "project.vuve").string()},
                             std::vector<std::string>{(dir / "project.vuve").string(), "--list", "--json-events"}}) {
        auto r = tavlix(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err, "");
    }
}

// Every real SketchUp file lists as one model, whatever its version or road; the two files that
// are no SketchUp files fail with the listing's failure line.
TEST(Listing, RealSketchUpFiles) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root || !std::filesystem::is_directory(*root / "skp"))
        GTEST_SKIP() << "no real SketchUp files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    const std::string model =
        R"({"entries":[{"format":"skp","index":0,"kind":"model","parent":null,"title":"SketchUp"}],"event":"catalog"})" "\n";
    // Files are sorted by outcome and counted, as the loop itself does not know which ones should
    // fail.
    std::size_t listed = 0, refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(*root / "skp")) {
        // Other files in the folder are passed over and do not enter the counts.
        if (entry.path().extension() != ".skp") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const auto r = tavlix({"--list", entry.path().string()});
        if (r.exit_code == 0) {
            ++listed;
            EXPECT_EQ(r.out, model);
            EXPECT_EQ(r.err, "");
        } else {
            ++refused;
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.out, "");
            // Only the start of the line is fixed here, since the reason depends on the file.
            EXPECT_TRUE(r.err.starts_with("Tavlix: cannot list project: ")) << r.err;
        }
    }
    // Exact counts catch a file that moves from one outcome to the other, and an empty folder as
    // well. They belong to this set of fixtures and have to change with it.
    EXPECT_EQ(listed, 87u);
    EXPECT_EQ(refused, 2u);
}

// A short file with no container around it is accepted as one model of format `legacy`, under a
// fixed title because it brings none of its own.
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
    // `text` is what follows the common prefix on the error stream. Source failures name the file
    // by its last path component only: the folder is passed with a slash at the end but reported
    // without it, and `/dev/null` appears as `null`.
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
        // Each file is run twice. With events the failure goes to both streams; without them
        // standard output stays empty and the error stream must not change.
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
    // Every write to `/dev/full` fails with ENOSPC, error 28, while the error stream still reaches
    // the test. The shell gets program and file as `$0` and `$1`, so their paths need no escaping,
    // and `exec` makes the exit code the program's own.
    auto r = run_process("/bin/sh", {"-c", "exec \"$0\" --list \"$1\" >/dev/full", program, (dir / "p.vuve").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Tavlix: cannot list project: No space left on device (os error 28)\n");
}

// A package of many megabytes is listed with the heap laid out for a large opened form; its
// listing and its failures read exactly as a small package's.
TEST(Listing, LargePackageListsAndFailsAsASmallOne) {
    const std::string program = korvel_testkit::built_program("apps/korvel/tavlix").string();
    const std::string expected =
        R"({"entries":[{"format":null,"index":0,"kind":"sheet","parent":null,"title":"S"},)"
        R"({"format":"sda","index":1,"kind":"model","parent":null,"title":"M"}],"event":"catalog"})"
        "\n";
    TempDir dir;
    // Payloads of 16 bytes and of 20 MiB (20 << 20 = 20971520 bytes) go through the same checks,
    // so a difference can come only from the size.
    for (std::size_t payload : {std::size_t{16}, std::size_t{20} << 20}) {
        SCOPED_TRACE(payload);
        korvel_testkit::vuve::ProjectBuilder project;
        project.add_sheet({.title = "S"});
        project.add_model({.title = "M", .sda_payload = korvel_testkit::Bytes(payload, 0x5a)});
        // The second round overwrites the first package, and both runs of a round read the same
        // file.
        const std::string path = (dir / "p.vuve").string();
        korvel_testkit::write_file(dir / "p.vuve", project.build());
        auto listed = tavlix({"--list", path});
        EXPECT_EQ(listed.exit_code, 0) << listed.err;
        EXPECT_EQ(listed.out, expected);
        // The large package must also fail properly when its line can't be written, with the same
        // exit code and message as the small one.
        auto full = run_process("/bin/sh", {"-c", "exec \"$0\" --list \"$1\" >/dev/full", program, path});
        EXPECT_EQ(full.exit_code, 1);
        EXPECT_EQ(full.err, "Tavlix: cannot list project: No space left on device (os error 28)\n");
    }
}

// The line is written row by row; it must read exactly as the whole object written at once.
TEST(Listing, LineWrittenRowByRowIsTheWholeObject) {
    using Item = korvel_content::lib::CatalogItem;
    std::vector<Item> items(5);
    // The title holds what a JSON writer has to treat with care: quotes, a line break, a control
    // character and a two-byte UTF-8 letter.
    items[0] = {.kind = Item::Kind::Folder, .title = "Plans \"east\"\n\x01 \xc3\xa9", .available = true};
    // Between them the items set and leave out the optional fields: parent, page, number, format
    // and title. The writer must therefore handle a missing value in the same way as `entry_value`
    // does.
    items[1] = {.kind = Item::Kind::Sheet, .parent = 0, .title = "A", .page = std::pair{2, 3}, .number = "A-1"};
    items[2] = {.kind = Item::Kind::Model, .parent = 0, .format = "legacy"};
    items[3] = {.kind = Item::Kind::Unsupported, .title = "", .format = "sda"};
    items[4] = {.kind = Item::Kind::Model, .title = "M"};
    // No rows, one row and several rows cover the places where a writer working row by row can go
    // wrong: an empty list, a row without a comma, and commas between rows.
    for (std::size_t count : {0, 1, 5}) {
        SCOPED_TRACE(count);
        // A view of the first `count` items; the vector outlives it and is not changed in the
        // loop.
        const std::span<const Item> listed(items.data(), count);
        korvel_base::json::Array entries;
        for (std::size_t i = 0; i < listed.size(); ++i) entries.push_back(control::drawings::entry_value(listed[i], i));
        korvel_base::json::Object line;
        line.insert_or_assign("event", "catalog");
        line.insert_or_assign("entries", std::move(entries));
        // The line is compared without a line break at its end; the one seen in the program's
        // output is not part of `catalog_line`.
        EXPECT_EQ(control::drawings::catalog_line(listed), korvel_base::json::to_text(line));
    }
}

}  // namespace
}  // namespace listing_test
