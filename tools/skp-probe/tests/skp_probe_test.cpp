// skp-probe run as a program: over generated files, and over every real .skp file when the
// folder of real files is present, checked against the manifest and the Info-ZIP tools.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_skp/decode.hpp"
#include "korvel_skp/geometry.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_skp/zip.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace skp_probe_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::ProcessResult;
namespace fs = std::filesystem;

// The time limit only catches a probe that hangs: preparing a textured model for a BC device
// takes seconds of encoding, and several times that on a loaded machine or under the sanitizers.
ProcessResult probe(const std::vector<std::string>& args) {
    // Runs the probe from the build tree. Since --prepared needs a second program beside it, tests
    // of that road need both programs built.
    return korvel_testkit::run_process(korvel_testkit::built_program("tools/skp-probe/skp-probe"), args,
                                       {.close_stdin = false, .timeout_seconds = 300});
}

// After the script given to -c, the shell takes the next argument as $0, here the word sh, and
// then file as $1 and extra as $2. The scripts quote "$1", so a name with spaces or other special
// characters stays one word and is never read as part of the command.
ProcessResult shell(const std::string& line, const fs::path& file, const std::string& extra = "") {
    return korvel_testkit::run_process("/bin/sh", {"-c", line, "sh", file.string(), extra},
                                       {.close_stdin = false, .timeout_seconds = 30});
}

// Twenty bytes, too few for a whole picture. GeneratedPackage expects the count 20, the format png
// and the same bytes back, so the thumbnail has to be found and copied without being decoded.
const Bytes png = korvel_testkit::from_hex("89504e470d0a1a0a0000000d4948445200000001");

// One small package serves all the modes tried here: a thumbnail, a folder entry and a compressed
// model.dat that holds no valid records. Header, members and thumbnail must work although the
// model itself cannot be decoded.
TEST(SkpProbe, GeneratedPackage) {
    korvel_testkit::TempDir dir;
    const fs::path file = dir / "model.skp";
    // The 5000 equal bytes make the deflated entry much smaller than its contents, so it has to be
    // inflated before the record walk can find anything wrong in it.
    korvel_testkit::write_file(
        file, korvel_testkit::skp::packaged(korvel_testkit::zip::build(
                  {{.name = "meta/model_thumbnail.png", .data = png},
                   {.name = "styles/", .data = {}},
                   {.name = "model.dat", .data = Bytes(5000, 1), .storage = korvel_testkit::zip::Storage::Deflated}})));
    auto r = probe({"--header", file.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The whole line is compared as text, so the order of the keys counts, and here it is
    // alphabetical. The length is taken from the file on disk because the size of the deflated
    // entry depends on the compressor. The line end is a separate ordinary literal, as a raw
    // string would keep the backslash and the n as two characters.
    EXPECT_EQ(r.out, R"({"header":{"header_length":56,"is_vff":true,"length":)" +
                         std::to_string(fs::file_size(file)) + R"(,"major":21,"version":"21.0.391"}})" "\n");
    r = probe({"--members", file.string()});
    // The folder styles/ is in the archive but not in the answer, and the two remaining names keep
    // the order in which they were added.
    EXPECT_EQ(r.out, R"({"members":["meta/model_thumbnail.png","model.dat"]})" "\n");
    r = probe({"--decoded", file.string()});
    EXPECT_EQ(r.exit_code, 1);
    // The failure comes from the contents of model.dat and not from the ZIP: the message gives the
    // version from the header and the stage tlv_walk, so both the header and the extraction had
    // succeeded by then.
    EXPECT_EQ(r.out, R"({"failure":{"kind":"Malformed","message":"SketchUp 21.0.391: Invalid VFF model records: )"
                     R"(VFF record payload exceeds its container | stage=tlv_walk"}})" "\n");
    // The output path comes before the model path. The picture goes to that file, while standard
    // output carries only the record of its size and format.
    r = probe({"--thumbnail", (dir / "t.png").string(), file.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"thumbnail":{"bytes":20,"format":"png"}})" "\n");
    EXPECT_EQ(korvel_testkit::read_file(dir / "t.png"), png);
    // An existing output file is never replaced.
    r = probe({"--thumbnail", (dir / "t.png").string(), file.string()});
    // The first thumbnail run created t.png, so this one must be refused. It has to stay after
    // that run, and only the kind is compared, which leaves the wording of the message free.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(R"({"failure":{"kind":"Io","message":)"), std::string::npos) << r.out;
}

// Separates the two ways to end without an answer: exit code 1 with a failure record for a file
// that cannot be read as a model, and exit code 2 with the usage text for a wrong command line.
TEST(SkpProbe, FailuresAndUsage) {
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "text.skp", std::string_view("I'm not a SketchUp file"));
    auto r = probe({"--header", (dir / "text.skp").string()});
    EXPECT_EQ(r.exit_code, 1);
    // Standard output carries the failure as JSON and the error stream the same message in plain
    // words after the program's name, which is how finish writes both.
    EXPECT_EQ(r.out, R"({"failure":{"kind":"NotSketchUp","message":"not a SketchUp model: missing Unicode string marker"}})" "\n");
    EXPECT_EQ(r.err, "skp-probe: not a SketchUp model: missing Unicode string marker\n");
    r = probe({"--members", (dir / "missing.skp").string()});
    EXPECT_EQ(r.exit_code, 1);
    // The message for a missing file includes text that can differ from one system to another, so
    // the test looks only for the kind.
    EXPECT_NE(r.out.find(R"("kind":"Io")"), std::string::npos) << r.out;
    // The cases in order: no argument at all, an option without its file, --thumbnail with one of
    // its two paths, an unknown option, and --prepared with an unknown device. In prepared.cpp the
    // last one is rejected before the file f is opened, so it does not matter that there is no
    // such file.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--header"}, {"--thumbnail", "x"}, {"--nope", "f"}, {"--prepared", "f", "--nope"}}) {
        r = probe(args);
        EXPECT_EQ(r.exit_code, 2);
        // With 0 as its second argument rfind looks at position 0 only, so a result of 0 means
        // that the text starts with the usage line. What follows may change without breaking the
        // test.
        EXPECT_EQ(r.err.rfind("usage: skp-probe --header FILE\n", 0), 0u);
    }
}

// `--prepared` is answered by the program beside the probe: its failures come through as its
// own, and a probe with no such program beside it refuses the road with a failure of its own.
TEST(SkpProbe, PreparedByTheProgramBeside) {
    korvel_testkit::TempDir dir;
    // The helper does start here and fails in its own call of open. The probe must pass on both
    // the exit code and the failure line, in which the message begins with the path of the model.
    const auto missing = probe({"--prepared", (dir / "missing.skp").string()});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out.rfind(R"({"failure":{"kind":"Io","message":")", 0), 0u) << missing.out;
    EXPECT_NE(missing.out.find("missing.skp"), std::string::npos) << missing.out;

    const fs::path alone = dir / "skp-probe";
    // Only the probe is copied into the empty folder, so no skp-probe-prepared lies beside the
    // copy although the build tree has one. The copy must therefore look next to itself and not
    // where it was built.
    fs::copy_file(korvel_testkit::built_program("tools/skp-probe/skp-probe"), alone);
    // The model named here does not exist either, but the expected failure is about the helper:
    // starting it comes before anything is done with the file.
    const auto r = korvel_testkit::run_process(alone, {"--prepared", (dir / "missing.skp").string()}, {.close_stdin = false, .timeout_seconds = 30});
    EXPECT_EQ(r.exit_code, 1);
    const std::string helper = (dir / "skp-probe-prepared").string();
    // The message gives the full path of the helper that was tried, and error 2 is the system's
    // number for a file that is not there. The last piece is an ordinary literal, since it has to
    // hold a real line end, and so its quote is escaped.
    EXPECT_EQ(r.out, R"({"failure":{"kind":"Io","message":")" + helper +
                         ": the program of the prepared model could not be started: No such file or directory (os error 2)\"}}\n");
    EXPECT_EQ(r.err, "skp-probe: " + helper + ": the program of the prepared model could not be started: No such file or directory (os error 2)\n");
}

// The first half needs only a generated file and runs everywhere; the second half needs the real
// files. The skip stands between the two, so that a machine without the folder still checks the
// failures.
TEST(SkpProbe, SceneDigests) {
    // A file that gives no scene fails alike with --scene and --scene-digest.
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "text.skp", std::string_view("I'm not a SketchUp file"));
    const auto scene = probe({"--scene", (dir / "text.skp").string()});
    const auto failed = probe({"--scene-digest", (dir / "text.skp").string()});
    EXPECT_EQ(failed.exit_code, 1);
    // Whole lines are compared, so kind and message must both agree, not only the exit code.
    EXPECT_EQ(failed.out, scene.out);
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    // The digest is the same on every reading, and two models (an older and a packaged one) differ
    // in it and in each part of it.
    std::vector<std::string> lines;
    for (const char* name : {"skp-017-cube.skp", "skp-101-missing_material.skp"}) {
        // The failure of a run ends the test here, because a failure line could be equal on both
        // readings and would then look like a stable digest.
        const auto first = probe({"--scene-digest", (*root / "skp" / name).string()});
        ASSERT_EQ(first.exit_code, 0) << first.err;
        EXPECT_EQ(probe({"--scene-digest", (*root / "skp" / name).string()}).out, first.out);
        // Each digest is written as 64 lower-case hexadecimal digits. The pattern is anchored at
        // both ends and fixes the order of the seven parts, so a part that is added, renamed or
        // moved fails here. The comparison by position below relies on this layout.
        EXPECT_TRUE(std::regex_search(first.out, std::regex(R"(^\{"digest":"[0-9a-f]{64}","parts":\{"elements":"[0-9a-f]{64}",)"
                                                              R"("groups":"[0-9a-f]{64}","materials":"[0-9a-f]{64}",)"
                                                              R"("meshes":"[0-9a-f]{64}","placements":"[0-9a-f]{64}",)"
                                                              R"("rest":"[0-9a-f]{64}","textures":"[0-9a-f]{64}"\}\}\n$)")))
            << first.out;
        lines.push_back(first.out);
    }
    // The opening up to the first digit takes 11 characters and the digest 64, which makes 75. The
    // other 5 of the 80 are the same in both lines, so a difference can only come from the digest
    // itself.
    EXPECT_NE(lines[0].substr(0, 80), lines[1].substr(0, 80));
    // Again 80 characters reach past the end of the digest: the key of placements with its quotes
    // and colon takes 14, and 14 + 64 = 78. For meshes it is 10 + 64 = 74, and the remaining 6 are
    // the start of the next key, which is equal in both lines.
    for (const char* part : {"\"meshes\":\"", "\"placements\":\"", "\"materials\":\""})
        EXPECT_NE(lines[0].substr(lines[0].find(part), 80), lines[1].substr(lines[1].find(part), 80)) << part;
}

// What the manifest says of each file: its version text, or that it is not a SketchUp file, and
// for packaged ones the number of ZIP entries.
struct Stated {
    // Empty when the manifest gives the file no version, which check_real_file takes to mean that
    // all modes must answer NotSketchUp.
    std::optional<std::string> version;
    bool packaged = false;
    // Counts folders too, as the archive's own directory does, so it is compared with the full
    // listing and not with the probe's members. It stays 0 for a file that is not packaged.
    std::size_t entries = 0;
};

// Reads the table in MANIFEST.md line by line and keys the facts by file name without the folder
// skp/. Lines of another shape, such as headings or rows for other formats, are passed over. If
// the file cannot be opened the map is simply empty, so the caller has to check for that.
std::map<std::string, Stated> manifest(const fs::path& root) {
    std::map<std::string, Stated> out;
    std::ifstream in(root / "MANIFEST.md");
    // The first group takes the name up to the closing backtick and the second the format column
    // up to the next bar. The column of digits between them must be there but is not kept.
    const std::regex row(R"(^\| skp \| `skp/([^`]+)` \| \d+ \| ([^|]*)\|)");
    // Group 1 is the version inside the braces. Group 3, the number of entries, takes part only
    // when the ZIP alternative matches, and this tells packaged files from older ones.
    const std::regex version(R"(^\{([^}]*)\} (object archive|ZIP \((\d+) entries\)))");
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        Stated stated;
        // The column is copied into a string of its own because the match v keeps iterators into
        // the text it was found in. That text has to live for as long as v is read.
        const std::string format = m[2];
        std::smatch v;
        // A column such as {21.0.391} ZIP (12 entries) gives version 21.0.391, packaged and 12
        // entries, and {8.0.1} object archive gives a version alone. Any other text leaves the
        // version empty, and the file then counts as no SketchUp file.
        if (std::regex_search(format, v, version)) {
            stated.version = v[1];
            stated.packaged = v[3].matched;
            if (stated.packaged) stated.entries = std::stoul(v[3]);
        }
        // Stored even when no version was found, because a file without a row and a file stated to
        // be something else are different cases: check_real_file fails on the first and expects a
        // refusal for the second.
        out[m[1]] = stated;
    }
    return out;
}

// Splits at line ends without keeping them. A line end at the very end opens no further line, so
// "a\nb\n" gives two lines, while an empty line in the middle is kept. Empty text gives no lines
// at all, and at(0) on that result throws.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // When no line end is left, end is npos and the length end - at becomes very large; substr
        // cuts it down to what remains of the text.
        out.push_back(text.substr(at, end - at));
        // Without this break npos + 1 would wrap round to 0 and the loop would start again at the
        // beginning of the text.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// The characters are read as unsigned char because plain char may be signed. A byte such as 0xC3
// would then be negative and would never compare as 0x80 or more.
bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Bad JSON is reported with the line itself, and the caller still receives a default Value. The
// fatal ASSERT macros cannot be used here, since they return without a value and this function has
// to give one.
korvel_base::json::Value parse(const std::string& line) {
    auto value = korvel_base::json::parse(line);
    EXPECT_TRUE(value) << line;
    return value ? *value : korvel_base::json::Value();
}

// Follows one file down one of three roads: not a SketchUp file, an older file without a ZIP, or a
// packaged one compared with the Info-ZIP tools. It returns nothing, so that an ASSERT can leave
// it; this ends the check of this file only and the worker goes on to the next. Several threads
// run it at once, and packaged is the one thing they all change.
void check_real_file(const fs::path& path, const std::map<std::string, Stated>& stated, std::atomic<std::size_t>& packaged) {
    const std::string name = path.filename().string();
    // The trace belongs to the thread that sets it, so a failure names the file of its own worker
    // and not that of another.
    SCOPED_TRACE(name);
    ASSERT_TRUE(stated.contains(name)) << "not in MANIFEST.md";
    const Stated& facts = stated.at(name);
    // Each file gets a folder of its own. The thumbnails are all called thumbnail and the probe
    // refuses to replace an existing file, so with a shared folder every picture after the first
    // would fail.
    korvel_testkit::TempDir dir;

    const auto header = probe({"--header", path.string()});
    const auto members = probe({"--members", path.string()});
    const auto thumbnail = probe({"--thumbnail", (dir / "thumbnail").string(), path.string()});
    for (const auto* r : {&header, &members, &thumbnail}) {
        // A probe that crashed is told apart from one that refused the file: a signal means a
        // crash, and exit codes other than 0 and 1, such as 2 for a wrong command line, are no
        // answer about the file.
        ASSERT_EQ(r->signal, 0) << r->err;
        ASSERT_TRUE(r->exit_code == 0 || r->exit_code == 1) << r->err;
    }
    if (!facts.version) {
        // The marker is missing for all three modes alike, so they must give the same line to the
        // letter, including --thumbnail, which has no picture to offer.
        for (const auto* r : {&header, &members, &thumbnail})
            EXPECT_EQ(r->out, R"({"failure":{"kind":"NotSketchUp","message":"not a SketchUp model: missing Unicode string marker"}})" "\n");
        return;
    }
    const auto h = parse(header.out);
    // Has to come before the fields are read, because a failure line has no header entry for the
    // chained calls below to follow.
    ASSERT_EQ(header.exit_code, 0) << header.err;
    const std::string version = *h.get("header")->get("version")->if_string();
    EXPECT_EQ(version, *facts.version);
    const auto major = h.get("header")->get("major")->if_number()->as_u64().value();
    // The major number must be the version's first part: 21.0.391 goes with 21.
    EXPECT_EQ(std::to_string(major), version.substr(0, version.find('.')));
    // The two properties are not the same. A packaged file is always expected to be VFF, but from
    // version 21 on a file without a ZIP is expected to be marked so as well.
    EXPECT_EQ(*h.get("header")->get("is_vff")->if_bool(), facts.packaged || major >= 21);

    if (!facts.packaged) {
        EXPECT_EQ(members.exit_code, 1);
        // The missing container has a different kind by version: below 27 the file is called
        // Malformed, from 27 on Unsupported. The message is the same for both apart from the
        // version in it.
        EXPECT_EQ(members.out, R"({"failure":{"kind":")" + std::string(major >= 27 ? "Unsupported" : "Malformed") +
                                   R"(","message":"SketchUp )" + version +
                                   R"(: No ZIP container found | stage=zip_extract"}})" "\n");
        // An older file without a picture gives null here and not a failure, although the same
        // missing ZIP is a failure for --members.
        EXPECT_EQ(thumbnail.out, R"({"thumbnail":null})" "\n");
        return;
    }
    // Counted only on the road that is compared with the ZIP tools, so that EveryRealFile can tell
    // that this part ran at all.
    ++packaged;
    // Info-ZIP lists every entry; the reader's members are the ones that are not folders.
    const auto listed = shell("zipinfo -1 -- \"$1\" 2>/dev/null", path);
    std::vector<std::string> expected;
    const auto all = lines_of(listed.out);
    // Compared before the folders are dropped, since the manifest counts them as entries too.
    EXPECT_EQ(all.size(), facts.entries);
    for (const auto& line : all)
        if (!line.ends_with("/")) expected.push_back(line);
    ASSERT_EQ(members.exit_code, 0) << members.err;
    const auto member_line = parse(members.out);
    const auto* listed_members = member_line.get("members")->if_array();
    // The sizes must agree before the loop, which uses the index of the expected names to reach
    // into the probe's list.
    ASSERT_EQ(listed_members->size(), expected.size());
    // Names are compared in archive order. If either of the two is plain ASCII they must be equal,
    // so a name that is ASCII on one side only fails. When both hold other characters their
    // spelling may differ, and the check asks no more than that the probe's name is not ASCII
    // either.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string& ours = *(*listed_members)[i].if_string();
        // Names stored without the UTF-8 flag are shown by zipinfo through a DOS code page.
        if (is_ascii(expected[i]) || is_ascii(ours)) EXPECT_EQ(ours, expected[i]);
        else EXPECT_FALSE(is_ascii(ours));
    }

    // Every member extracts to what unzip -p gives for the whole archive, in directory order.
    const Bytes file = korvel_testkit::read_file(path);
    const auto parsed = korvel_skp::header::read_header(file).value();
    auto container = korvel_skp::zip::find_container(parsed);
    ASSERT_TRUE(container) << container.error()->text();
    // Made once before the loop and passed to the extraction of each entry, so the entries of an
    // archive share one budget.
    korvel_skp::zip::ExtractionBudget budget{{}, std::uint64_t{1} << 30};
    std::string ours;
    // The loop runs over folders as well. unzip -p prints nothing for a folder, so the joined
    // texts can only agree if a folder adds no bytes here either.
    for (std::uint32_t i = 0; i < container->archive.entry_count(); ++i) {
        auto bytes = korvel_skp::zip::extract_entry(container->archive, i, budget);
        ASSERT_TRUE(bytes) << i << ": " << korvel_skp::text_of(bytes.error());
        ours.append(bytes->begin(), bytes->end());
    }
    const auto unzipped = shell("unzip -p -- \"$1\"", path);
    // unzip ends with 1 when it had a warning but still finished its work, so this code is
    // accepted besides 0. The comparison of the bytes below decides.
    EXPECT_TRUE(unzipped.exit_code == 0 || unzipped.exit_code == 1) << unzipped.err;
    // The sizes are compared first because they make a short, readable failure. The contents are
    // compared inside EXPECT_TRUE, since EXPECT_EQ would print both archives in full when they
    // differ.
    EXPECT_EQ(ours.size(), unzipped.out.size());
    EXPECT_TRUE(ours == unzipped.out);

    // The picture is read back from the folder below, so the run that writes it must have
    // succeeded.
    ASSERT_EQ(thumbnail.exit_code, 0) << thumbnail.err;
    const auto picture = shell("unzip -p -- \"$1\" meta/model_thumbnail.png", path);
    EXPECT_EQ(korvel_testkit::as_string(korvel_testkit::read_file(dir / "thumbnail")), picture.out);
}

// Calls each for every item, on the given number of threads, and returns when all calls are done.
// Since it waits, the callbacks may capture local variables of the caller by reference. They run
// at the same time, though, so what they share has to be atomic or left unchanged, and an
// exception that leaves a callback would end the whole test program.
template <class Each>
void for_each_parallel(const std::vector<fs::path>& items, std::size_t threads, Each each) {
    // Shared by all workers: each takes the next free index, so an item is handled exactly once
    // and a slow file holds up only the worker that has it.
    std::atomic<std::size_t> next = 0;
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            // The index is taken and raised in one atomic step and then tested. Each worker draws
            // one index past the end before it stops, so with 5 items and 4 threads the counter
            // ends at 9. An empty list makes no calls.
            for (std::size_t i; (i = next++) < items.size();) each(items[i]);
        });
    // A thread that is destroyed without being joined ends the program, and the workers use items,
    // next and each by reference, so none may outlive this call.
    for (auto& w : workers) w.join();
}

// Every real file, packaged or older, gives the same scene, to the digest, and the same decoded
// model (its dimensions included) read on the probe's thread alone (KORVEL_SKP_THREADS=1) and
// with the threads the reader takes, and a file that fails fails with the same line.
TEST(SkpProbe, RealScenesAlikeOnOneThreadAndMany) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    std::vector<fs::path> files;
    // Counted from the file headers, read here by the library and not by the probe. A file whose
    // header cannot be read stays in the list but is not counted.
    std::size_t packaged = 0;
    for (const auto& entry : fs::directory_iterator(*root / "skp")) {
        if (entry.path().extension() != ".skp") continue;
        files.push_back(entry.path());
        const auto header = korvel_skp::header::read_header(korvel_testkit::read_file(entry.path()));
        if (header && header->vff_marker) ++packaged;
    }
    // Files with the marker and files without it must both be present. Otherwise the test could
    // pass having compared only one of the two kinds.
    ASSERT_GT(packaged, 0u);
    ASSERT_GT(files.size(), packaged);
    // Works like probe but also hands KORVEL_SKP_THREADS to the program. An empty optional carries
    // no number, for the run in which the reader chooses its threads itself.
    const auto run = [](const char* mode, const fs::path& path, std::optional<std::string> threads) {
        return korvel_testkit::run_process(korvel_testkit::built_program("tools/skp-probe/skp-probe"), {mode, path.string()},
                                           {.close_stdin = false, .env = {{"KORVEL_SKP_THREADS", threads}}, .timeout_seconds = 300});
    };
    std::atomic<std::size_t> compared = 0;
    // Each file is read four times, in two modes with two thread settings. The four workers here
    // are separate from the threads inside each probe that the test is about.
    for_each_parallel(files, 4, [&](const fs::path& path) {
        for (const char* mode : {"--scene-digest", "--decoded"}) {
            const auto one = run(mode, path, "1");
            const auto many = run(mode, path, std::nullopt);
            // Nothing is said about success: a file that fails on both settings passes, as long as
            // exit code and output are alike.
            EXPECT_EQ(many.exit_code, one.exit_code) << mode << " " << path;
            EXPECT_EQ(many.out, one.out) << mode << " " << path;
        }
        ++compared;
    });
    // Raised at the end of each file's comparison, so an equal number shows that the loop reached
    // all the files found.
    EXPECT_EQ(compared.load(), files.size());
}

// Goes by what is in the folder: a file without a row in the manifest fails in check_real_file,
// while a row without a file is not looked for.
TEST(SkpProbe, EveryRealFile) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    const auto stated = manifest(*root);
    // An empty map means that the manifest could not be read or that its rows have another shape.
    // Stopping here gives one clear failure instead of one for each file.
    ASSERT_FALSE(stated.empty());
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(*root / "skp"))
        if (entry.path().extension() == ".skp") files.push_back(entry.path());
    // The order in which a directory is listed is not specified, so sorting makes the files start
    // in the same order on each run.
    std::sort(files.begin(), files.end());
    std::atomic<std::size_t> packaged = 0;
    // Each file is checked on its own; four at a time keep the run short.
    for_each_parallel(files, 4, [&](const fs::path& path) { check_real_file(path, stated, packaged); });
    EXPECT_GT(packaged.load(), 0u);
}

// What `--decoded` gives for each real file: a summary of the decoded model (for older files with
// how their archive was read), or the failure. A file missing from this table, or a changed
// outcome, fails the test. skp-094, of version 21, keeps its counts one byte further behind the
// empty string than older versions do.
const std::map<std::string, std::string> decoded_outcomes = {
    {"skp-001-railing.skp", "defs 8 faces 636 instances 28 materials 18/7 layers 1 styles 0 scenes 1 dimensions 0 | base 12 attempts 1 scenes read warnings 0"},
    {"skp-002-skp-v6.skp", "defs 1 faces 6 instances 1 materials 0/0 layers 1 styles 0 scenes 0 dimensions 0 | base 13 attempts 1 scenes read warnings 0"},
    {"skp-004-screentext.skp", "defs 0 faces 0 instances 0 materials 1/0 layers 1 styles 0 scenes 0 dimensions 0 | base 13 attempts 1 scenes read warnings 0"},
    {"skp-006-6.skp", "defs 0 faces 0 instances 0 materials 0/0 layers 1 styles 0 scenes 0 dimensions 0 | base 7 attempts 1 scenes read warnings 0"},
    {"skp-007-phone2.skp", "defs 8 faces 7583 instances 8 materials 7/0 layers 1 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-008-Wall_Raillings.skp", "defs 13 faces 1340 instances 63 materials 6/5 layers 1 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-010-pmb_100_stand_ext.skp", "defs 1 faces 7 instances 1 materials 0/0 layers 2 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-012-2house.skp", "defs 22 faces 13180 instances 23 materials 14/3 layers 1 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-014-Lincoln_Memorial.skp", "defs 17 faces 259 instances 360 materials 4/1 layers 3 styles 0 scenes 0 dimensions 0 | base 18 attempts 1 scenes read warnings 0"},
    {"skp-015-house.skp", "defs 2 faces 23 instances 2 materials 9/1 layers 2 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 1"},
    {"skp-016-house.skp", "defs 38 faces 272 instances 59 materials 8/0 layers 3 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-017-cube.skp", "defs 0 faces 6 instances 0 materials 0/0 layers 1 styles 0 scenes 0 dimensions 0 | base 14 attempts 1 scenes read warnings 0"},
    {"skp-018-Test.skp", "defs 18 faces 1511 instances 33 materials 13/2 layers 1 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-020-floorplan.skp", "defs 31 faces 6067 instances 38 materials 65/20 layers 1 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-022-Super_Awesome_Overengineered_Workbench.skp", "defs 45 faces 716 instances 81 materials 14/5 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-025-test.skp", "defs 0 faces 6 instances 0 materials 0/0 layers 1 styles 0 scenes 0 dimensions 0 | base 13 attempts 1 scenes read warnings 0"},
    {"skp-027-glued_groups.skp", "defs 8 faces 644 instances 10 materials 8/1 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-028-glued_images.skp", "defs 8 faces 639 instances 10 materials 9/2 layers 6 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-029-house.skp", "defs 25 faces 529 instances 24 materials 3/0 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-030-Home_Schematic.skp", "defs 67 faces 1124 instances 110 materials 36/11 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-031-turtle_tank_3.0.skp", "defs 59 faces 1281 instances 115 materials 21/10 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-032-MultipleClassifications.skp", "defs 3 faces 37 instances 3 materials 8/0 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-033-MultipleClassifications.skp", "defs 3 faces 37 instances 3 materials 8/0 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-034-MaterialTests.skp", "defs 0 faces 4 instances 0 materials 4/3 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-036-footballfield_old_sketchup.skp", "defs 21 faces 752 instances 66 materials 22/9 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-037-TestModel.skp", "defs 7 faces 93 instances 2 materials 10/0 layers 3 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-038-Plan_House.skp", "defs 1 faces 37 instances 0 materials 10/1 layers 4 styles 0 scenes 0 dimensions 14 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-040-garage-addition.skp", "defs 19 faces 811 instances 17 materials 40/4 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-041-TestModel~.skp", "defs 7 faces 93 instances 2 materials 9/0 layers 3 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-042-victorian+terace+shop.skp", "defs 42 faces 1966 instances 74 materials 23/17 layers 6 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-044-S-Joint_v3.4.skp", "defs 16 faces 399 instances 8 materials 8/4 layers 3 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 1"},
    {"skp-045-NewFile.skp", "defs 7 faces 93 instances 2 materials 10/0 layers 3 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-046-Überß.skp", "defs 7 faces 93 instances 2 materials 10/0 layers 3 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-048-footballfield.skp", "defs 20 faces 619 instances 66 materials 22/9 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-050-other_face.skp", "defs 0 faces 1 instances 0 materials 0/0 layers 1 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-051-SU17.skp", "defs 1 faces 1 instances 1 materials 0/0 layers 1 styles 0 scenes 0 dimensions 0 | base 14 attempts 1 scenes read warnings 0"},
    {"skp-053-test.skp", "defs 1 faces 32 instances 1 materials 6/0 layers 1 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-054-model.skp", "defs 31 faces 10969 instances 39 materials 8/3 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-055-Geometry.skp", "defs 32 faces 150 instances 31 materials 130/3 layers 4 styles 0 scenes 0 dimensions 2 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-056-CONCEPCION_MODEL.skp", "defs 37 faces 141 instances 37 materials 145/3 layers 4 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-058-technical_enviromental.skp", "defs 97 faces 350 instances 97 materials 133/3 layers 3 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-060-table_2017.skp", "defs 6 faces 36 instances 15 materials 2/1 layers 1 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-061-example.skp", "defs 3 faces 56 instances 31 materials 6/0 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-062-Empty.skp", "defs 1 faces 6 instances 1 materials 6/0 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-064-deleted.skp", "defs 0 faces 5 instances 0 materials 0/0 layers 1 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-065-empty.skp", "defs 1 faces 32 instances 1 materials 6/0 layers 1 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-067-illum_group.skp", "defs 0 faces 4 instances 0 materials 6/3 layers 2 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-068-location.skp", "defs 0 faces 0 instances 0 materials 0/0 layers 2 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-069-location~.skp", "defs 0 faces 0 instances 0 materials 0/0 layers 2 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-071-options.skp", "defs 1 faces 32 instances 1 materials 6/0 layers 1 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-072-options~.skp", "defs 1 faces 32 instances 1 materials 6/0 layers 1 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-073-photosensors.skp", "defs 1 faces 29 instances 3 materials 18/0 layers 1 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-074-photosensors~.skp", "defs 2 faces 66 instances 3 materials 18/0 layers 1 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-076-small_square_illum.skp", "defs 0 faces 1 instances 0 materials 4/2 layers 2 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-077-small_square_window.skp", "defs 0 faces 1 instances 0 materials 6/3 layers 2 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-080-task_udi.skp", "defs 0 faces 2 instances 0 materials 8/1 layers 1 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-081-task_udi~.skp", "defs 0 faces 2 instances 0 materials 8/1 layers 1 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-082-ugly_workplane.skp", "defs 0 faces 7 instances 0 materials 8/1 layers 1 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-085-window_group.skp", "defs 0 faces 4 instances 0 materials 6/3 layers 2 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-086-workplane_group.skp", "defs 0 faces 3 instances 0 materials 2/1 layers 1 styles 0 scenes 0 dimensions 0 | base 17 attempts 1 scenes read warnings 0"},
    {"skp-087-MyHome.skp", "defs 33 faces 691 instances 74 materials 21/6 layers 17 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-089-model.skp", "defs 3 faces 5248 instances 2 materials 7/1 layers 2 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-090-demo.skp", "defs 1 faces 79 instances 1 materials 8/0 layers 2 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-091-2020.skp", "defs 1 faces 63 instances 1 materials 8/0 layers 1 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-092-stakan.skp", "defs 10 faces 430 instances 25 materials 9/0 layers 1 styles 0 scenes 0 dimensions 7 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-094-LiveComponent.skp", "defs 10 faces 534 instances 10 materials 4/0 layers 1 styles 0 scenes 0 dimensions 0 | base 15 attempts 1 scenes read warnings 0"},
    {"skp-095-group60.skp", "defs 11 faces 4265 instances 15 materials 6/3 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-096-skp-vff-hard-block.skp", "defs 1 faces 64 instances 1 materials 9/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-100-circle.skp", "defs 1 faces 628 instances 0 materials 8/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-101-missing_material.skp", "defs 1 faces 1 instances 1 materials 2/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-102-house.skp", "defs 1 faces 1803 instances 0 materials 8/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-105-uv_tile_at_variations.skp", "defs 0 faces 24 instances 0 materials 3/1 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-106-EndOfTheLine.skp", "defs 15 faces 4346 instances 35 materials 48/14 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-107-чертеж_квартира.skp", "defs 54 faces 6205 instances 335 materials 23/9 layers 1 styles 2 scenes 0 dimensions 194"},
    {"skp-108-SKEXT-3298.skp", "defs 0 faces 1 instances 0 materials 3/1 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-110-final.skp", "defs 122 faces 5529 instances 165 materials 84/51 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-111-Untitled.skp", "defs 0 faces 120 instances 0 materials 3/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-113-interior_room.skp", "defs 39 faces 5155 instances 43 materials 40/8 layers 1 styles 3 scenes 4 dimensions 0"},
    {"skp-114-kitchen.skp", "defs 32 faces 27734 instances 36 materials 25/0 layers 2 styles 3 scenes 1 dimensions 0"},
    {"skp-115-Untitled.skp", "defs 0 faces 14 instances 0 materials 2/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-116-Assembly_Manual_Template.skp", "defs 121 faces 18764 instances 210 materials 38/7 layers 1 styles 8 scenes 1 dimensions 0"},
    {"skp-118-test_export.skp", "defs 53 faces 1441 instances 55 materials 1/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-120-playground.skp", "defs 57 faces 1016 instances 101 materials 16/3 layers 5 styles 2 scenes 4 dimensions 0"},
    {"skp-121-busstopv1.skp", "defs 1 faces 30 instances 1 materials 8/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-122-planta_74_furnished.skp", "defs 347 faces 1926 instances 347 materials 114/12 layers 8 styles 2 scenes 0 dimensions 0"},
    {"skp-123-planta_74.skp", "defs 75 faces 417 instances 75 materials 40/0 layers 1 styles 2 scenes 0 dimensions 0"},
    {"skp-125-SU99.skp", "defs 0 faces 1 instances 0 materials 0/0 layers 1 styles 0 scenes 0 dimensions 0 | base 16 attempts 1 scenes read warnings 0"},
    {"skp-126-._dunbar.skp", "NotSketchUp: not a SketchUp model: missing Unicode string marker"},
    {"skp-127-invalid.skp", "NotSketchUp: not a SketchUp model: missing Unicode string marker"},
};

// How an older file's archive was read: slot base, attempts, scenes read or recovered, warnings.
std::string archive_of(const korvel_base::json::Value& d) {
    // A record without an archive entry gives no text. This is why rows such as
    // skp-101-missing_material.skp stop after the dimensions, while skp-017-cube.skp goes on with
    // its slot base and attempts.
    const auto* archive = d.get("archive");
    if (!archive) return "";
    return " | base " + std::to_string(archive->get("slot_base")->if_number()->as_u64().value()) + " attempts " +
           std::to_string(archive->get("attempts")->if_number()->as_u64().value()) + " scenes " +
           *archive->get("scenes")->if_string() + " warnings " + std::to_string(d.get("warnings")->if_array()->size());
}

// Turns one answer of --decoded into the text kept in decoded_outcomes. Words, order and spaces
// must match the table exactly, so a change here means changing its rows as well.
std::string outcome_of(const ProcessResult& r) {
    // The answer is the first line of the output. Empty output makes at(0) throw, so the program
    // has to have printed something.
    const auto value = parse(lines_of(r.out).at(0));
    if (const auto* failure = value.get("failure"))
        return *failure->get("kind")->if_string() + ": " + *failure->get("message")->if_string();
    const auto* d = value.get("decoded");
    std::uint64_t faces = d->get("root")->get("faces")->if_number()->as_u64().value();
    std::uint64_t instances = d->get("root")->get("instances")->if_number()->as_u64().value();
    const auto& definitions = *d->get("definitions")->if_array();
    // Adds what each definition stores, once, however often it is placed. With 2 faces in the root
    // and definitions of 6 and 4 the sum is 12, even if the first one has ten instances.
    for (const auto& definition : definitions) {
        faces += definition.get("faces")->if_number()->as_u64().value();
        instances += definition.get("instances")->if_number()->as_u64().value();
    }
    const auto& materials = *d->get("materials")->if_array();
    std::size_t textured = 0;
    // The comparison is done before the addition, so each material with texture bytes adds 1 and
    // not its size. In a row such as 18/7 there are 18 materials, 7 of them with a texture.
    for (const auto& m : materials) textured += m.get("texture_bytes")->if_number()->as_u64().value() > 0;
    return "defs " + std::to_string(definitions.size()) + " faces " + std::to_string(faces) + " instances " +
           std::to_string(instances) + " materials " + std::to_string(materials.size()) + "/" + std::to_string(textured) +
           " layers " + std::to_string(d->get("layers")->if_array()->size()) + " styles " +
           std::to_string(d->get("styles")->if_array()->size()) + " scenes " +
           std::to_string(d->get("scenes")->if_array()->size()) + " dimensions " +
           std::to_string(d->get("dimensions")->if_number()->as_u64().value()) + archive_of(*d);
}

// Runs `skp-probe OPTION FILE` over every real file and compares each outcome with the table.
void check_every_real_file(const fs::path& root, const char* option, const std::map<std::string, std::string>& outcomes,
                           std::string (*outcome)(const ProcessResult&)) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(root / "skp"))
        if (entry.path().extension() == ".skp") files.push_back(entry.path());
    // Sorted so that the files start in the same order on each run, whatever order the directory
    // gives them in.
    std::sort(files.begin(), files.end());
    // An ASSERT inside this callback leaves the callback alone, so a file that fails does not stop
    // the ones after it.
    for_each_parallel(files, 4, [&](const fs::path& path) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const auto r = probe({option, path.string()});
        // A crash is reported as such before the output is read, because the summary functions
        // need a complete first line.
        ASSERT_EQ(r.signal, 0) << r.err;
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.err;
        // A new file has no row yet; the message then shows its present outcome in the table's
        // form. The check also keeps at() on the next line from throwing inside a worker thread.
        ASSERT_TRUE(outcomes.contains(name)) << "no outcome recorded; now: " << outcome(r);
        EXPECT_EQ(outcome(r), outcomes.at(name));
    });
}

TEST(SkpProbe, EveryRealFileDecoded) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    // Option, table and summary function belong together: outcome_of reads the decoded record, and
    // its text has the form of the rows in decoded_outcomes.
    check_every_real_file(*root, "--decoded", decoded_outcomes, outcome_of);
}

// What `--scene` gives for each real file: counts of the scene, or the failure with its kind
// ("SketchUp VERSION: …" for a file the reader cannot read, "not a SketchUp model: …" for the
// two that are no SketchUp files). A file missing here, or a changed outcome, fails the test.
const std::map<std::string, std::string> scene_outcomes = {
    {"skp-001-railing.skp", "meshes 2 triangles 1342 vertices 1907 placements 9 groups 1 elements 10 materials 5 textures 3 layers 1 camera no warnings 0"},
    {"skp-002-skp-v6.skp", "meshes 1 triangles 24 vertices 42 placements 1 groups 1 elements 2 materials 2 textures 0 layers 1 camera no warnings 0"},
    {"skp-004-screentext.skp", "meshes 0 triangles 0 vertices 0 placements 0 groups 1 elements 1 materials 0 textures 0 layers 1 camera no warnings 0"},
    {"skp-006-6.skp", "meshes 0 triangles 0 vertices 0 placements 0 groups 1 elements 1 materials 0 textures 0 layers 1 camera no warnings 1"},
    {"skp-007-phone2.skp", "meshes 8 triangles 27370 vertices 51230 placements 8 groups 1 elements 9 materials 11 textures 0 layers 1 camera no warnings 1"},
    {"skp-008-Wall_Raillings.skp", "meshes 13 triangles 5656 vertices 10861 placements 63 groups 1 elements 64 materials 8 textures 5 layers 1 camera no warnings 0"},
    {"skp-010-pmb_100_stand_ext.skp", "meshes 1 triangles 32 vertices 54 placements 1 groups 1 elements 2 materials 2 textures 0 layers 2 camera no warnings 0"},
    {"skp-012-2house.skp", "meshes 12 triangles 36163 vertices 63929 placements 15 groups 1 elements 18 materials 8 textures 1 layers 1 camera no warnings 1"},
    {"skp-014-Lincoln_Memorial.skp", "meshes 13 triangles 896 vertices 1365 placements 192 groups 2 elements 193 materials 6 textures 1 layers 3 camera no warnings 1"},
    {"skp-015-house.skp", "meshes 2 triangles 659 vertices 674 placements 2 groups 1 elements 3 materials 9 textures 1 layers 2 camera no warnings 2"},
    {"skp-016-house.skp", "meshes 5 triangles 182 vertices 278 placements 5 groups 2 elements 12 materials 2 textures 0 layers 3 camera no warnings 1"},
    {"skp-017-cube.skp", "meshes 1 triangles 24 vertices 38 placements 1 groups 1 elements 1 materials 2 textures 0 layers 1 camera no warnings 0"},
    {"skp-018-Test.skp", "meshes 9 triangles 6360 vertices 10687 placements 12 groups 1 elements 17 materials 14 textures 1 layers 1 camera no warnings 0"},
    {"skp-020-floorplan.skp", "meshes 18 triangles 12054 vertices 21307 placements 33 groups 1 elements 35 materials 23 textures 7 layers 1 camera no warnings 1"},
    {"skp-022-Super_Awesome_Overengineered_Workbench.skp", "meshes 18 triangles 5190 vertices 7477 placements 54 groups 1 elements 74 materials 7 textures 3 layers 1 camera no warnings 1"},
    {"skp-025-test.skp", "meshes 1 triangles 24 vertices 38 placements 1 groups 1 elements 1 materials 2 textures 0 layers 1 camera no warnings 0"},
    {"skp-027-glued_groups.skp", "meshes 5 triangles 38 vertices 70 placements 9 groups 1 elements 9 materials 3 textures 1 layers 1 camera no warnings 0"},
    {"skp-028-glued_images.skp", "meshes 5 triangles 16 vertices 32 placements 9 groups 6 elements 9 materials 4 textures 2 layers 6 camera no warnings 0"},
    {"skp-029-house.skp", "meshes 1 triangles 736 vertices 1114 placements 1 groups 1 elements 1 materials 2 textures 0 layers 1 camera no warnings 0"},
    {"skp-030-Home_Schematic.skp", "meshes 33 triangles 8264 vertices 11526 placements 129 groups 1 elements 175 materials 29 textures 6 layers 1 camera no warnings 1"},
    {"skp-031-turtle_tank_3.0.skp", "meshes 35 triangles 8798 vertices 13487 placements 126 groups 1 elements 163 materials 17 textures 4 layers 1 camera no warnings 1"},
    {"skp-032-MultipleClassifications.skp", "meshes 3 triangles 661 vertices 737 placements 3 groups 1 elements 4 materials 13 textures 0 layers 1 camera no warnings 1"},
    {"skp-033-MultipleClassifications.skp", "meshes 3 triangles 661 vertices 737 placements 3 groups 1 elements 4 materials 13 textures 0 layers 1 camera no warnings 1"},
    {"skp-034-MaterialTests.skp", "meshes 1 triangles 16 vertices 32 placements 1 groups 1 elements 1 materials 5 textures 2 layers 1 camera no warnings 0"},
    {"skp-036-footballfield_old_sketchup.skp", "meshes 13 triangles 2285 vertices 3454 placements 64 groups 1 elements 67 materials 9 textures 6 layers 1 camera no warnings 1"},
    {"skp-037-TestModel.skp", "meshes 3 triangles 524 vertices 732 placements 3 groups 1 elements 3 materials 3 textures 0 layers 3 camera no warnings 1"},
    {"skp-038-Plan_House.skp", "meshes 2 triangles 216 vertices 244 placements 2 groups 2 elements 2 materials 2 textures 0 layers 4 camera no warnings 1"},
    {"skp-040-garage-addition.skp", "meshes 1 triangles 174 vertices 264 placements 1 groups 1 elements 1 materials 2 textures 0 layers 1 camera no warnings 1"},
    {"skp-041-TestModel~.skp", "meshes 3 triangles 528 vertices 730 placements 3 groups 1 elements 3 materials 2 textures 0 layers 3 camera no warnings 1"},
    {"skp-042-victorian+terace+shop.skp", "meshes 44 triangles 10451 vertices 15898 placements 137 groups 6 elements 149 materials 34 textures 17 layers 6 camera no warnings 1"},
    {"skp-044-S-Joint_v3.4.skp", "meshes 0 triangles 0 vertices 0 placements 0 groups 1 elements 1 materials 0 textures 0 layers 3 camera no warnings 1"},
    {"skp-045-NewFile.skp", "meshes 3 triangles 524 vertices 732 placements 3 groups 1 elements 3 materials 3 textures 0 layers 3 camera no warnings 1"},
    {"skp-046-Überß.skp", "meshes 3 triangles 524 vertices 732 placements 3 groups 1 elements 3 materials 3 textures 0 layers 3 camera no warnings 1"},
    {"skp-048-footballfield.skp", "meshes 13 triangles 2285 vertices 3454 placements 64 groups 1 elements 67 materials 8 textures 6 layers 1 camera no warnings 1"},
    {"skp-050-other_face.skp", "meshes 1 triangles 4 vertices 8 placements 1 groups 1 elements 1 materials 2 textures 0 layers 1 camera no warnings 0"},
    {"skp-051-SU17.skp", "meshes 1 triangles 4 vertices 8 placements 1 groups 1 elements 2 materials 2 textures 0 layers 1 camera no warnings 0"},
    {"skp-053-test.skp", "meshes 1 triangles 974 vertices 899 placements 1 groups 1 elements 2 materials 6 textures 0 layers 1 camera no warnings 0"},
    {"skp-054-model.skp", "meshes 3 triangles 9800 vertices 29058 placements 25 groups 1 elements 49 materials 7 textures 2 layers 1 camera no warnings 0"},
    {"skp-055-Geometry.skp", "meshes 31 triangles 760 vertices 1074 placements 31 groups 4 elements 32 materials 12 textures 0 layers 4 camera no warnings 0"},
    {"skp-056-CONCEPCION_MODEL.skp", "meshes 37 triangles 1812 vertices 2033 placements 37 groups 4 elements 38 materials 18 textures 0 layers 4 camera no warnings 0"},
    {"skp-058-technical_enviromental.skp", "meshes 97 triangles 3552 vertices 4221 placements 97 groups 3 elements 98 materials 16 textures 0 layers 3 camera no warnings 0"},
    {"skp-060-table_2017.skp", "meshes 4 triangles 88 vertices 144 placements 13 groups 1 elements 16 materials 2 textures 1 layers 1 camera no warnings 0"},
    {"skp-061-example.skp", "meshes 3 triangles 1134 vertices 1133 placements 31 groups 1 elements 32 materials 8 textures 0 layers 1 camera no warnings 0"},
    {"skp-062-Empty.skp", "meshes 1 triangles 24 vertices 38 placements 1 groups 1 elements 2 materials 2 textures 0 layers 1 camera no warnings 0"},
    {"skp-064-deleted.skp", "meshes 1 triangles 20 vertices 34 placements 1 groups 1 elements 1 materials 2 textures 0 layers 1 camera no warnings 0"},
    {"skp-065-empty.skp", "meshes 1 triangles 974 vertices 899 placements 1 groups 1 elements 2 materials 6 textures 0 layers 1 camera no warnings 0"},
    {"skp-067-illum_group.skp", "meshes 1 triangles 16 vertices 32 placements 1 groups 1 elements 1 materials 2 textures 1 layers 2 camera no warnings 1"},
    {"skp-068-location.skp", "meshes 0 triangles 0 vertices 0 placements 0 groups 1 elements 1 materials 0 textures 0 layers 2 camera no warnings 1"},
    {"skp-069-location~.skp", "meshes 0 triangles 0 vertices 0 placements 0 groups 1 elements 1 materials 0 textures 0 layers 2 camera no warnings 1"},
    {"skp-071-options.skp", "meshes 1 triangles 974 vertices 899 placements 1 groups 1 elements 2 materials 6 textures 0 layers 1 camera no warnings 0"},
    {"skp-072-options~.skp", "meshes 1 triangles 974 vertices 899 placements 1 groups 1 elements 2 materials 6 textures 0 layers 1 camera no warnings 0"},
    {"skp-073-photosensors.skp", "meshes 1 triangles 188 vertices 295 placements 3 groups 1 elements 4 materials 3 textures 0 layers 1 camera no warnings 0"},
    {"skp-074-photosensors~.skp", "meshes 1 triangles 188 vertices 295 placements 3 groups 1 elements 4 materials 3 textures 0 layers 1 camera no warnings 0"},
    {"skp-076-small_square_illum.skp", "meshes 1 triangles 4 vertices 8 placements 1 groups 1 elements 1 materials 2 textures 1 layers 2 camera no warnings 1"},
    {"skp-077-small_square_window.skp", "meshes 1 triangles 4 vertices 8 placements 1 groups 1 elements 1 materials 2 textures 1 layers 2 camera no warnings 1"},
    {"skp-080-task_udi.skp", "meshes 1 triangles 8 vertices 16 placements 1 groups 1 elements 1 materials 2 textures 1 layers 1 camera no warnings 0"},
    {"skp-081-task_udi~.skp", "meshes 1 triangles 8 vertices 16 placements 1 groups 1 elements 1 materials 2 textures 1 layers 1 camera no warnings 0"},
    {"skp-082-ugly_workplane.skp", "meshes 1 triangles 64 vertices 72 placements 1 groups 1 elements 1 materials 4 textures 1 layers 1 camera no warnings 0"},
    {"skp-085-window_group.skp", "meshes 1 triangles 16 vertices 32 placements 1 groups 1 elements 1 materials 2 textures 1 layers 2 camera no warnings 1"},
    {"skp-086-workplane_group.skp", "meshes 1 triangles 12 vertices 24 placements 1 groups 1 elements 1 materials 2 textures 1 layers 1 camera no warnings 0"},
    {"skp-087-MyHome.skp", "meshes 29 triangles 3375 vertices 5359 placements 74 groups 18 elements 146 materials 9 textures 3 layers 17 camera no warnings 1"},
    {"skp-089-model.skp", "meshes 2 triangles 10408 vertices 31220 placements 2 groups 2 elements 3 materials 2 textures 1 layers 2 camera no warnings 0"},
    {"skp-090-demo.skp", "meshes 1 triangles 1212 vertices 1151 placements 1 groups 2 elements 2 materials 8 textures 0 layers 2 camera no warnings 0"},
    {"skp-091-2020.skp", "meshes 1 triangles 1515 vertices 1336 placements 1 groups 1 elements 2 materials 8 textures 0 layers 1 camera no warnings 0"},
    {"skp-092-stakan.skp", "meshes 10 triangles 4275 vertices 5476 placements 25 groups 1 elements 26 materials 10 textures 0 layers 1 camera no warnings 1"},
    {"skp-094-LiveComponent.skp", "meshes 9 triangles 534 vertices 941 placements 9 groups 1 elements 11 materials 4 textures 0 layers 1 camera no warnings 0"},
    {"skp-095-group60.skp", "meshes 13 triangles 20008 vertices 40680 placements 13 groups 1 elements 16 materials 6 textures 3 layers 1 camera yes warnings 1"},
    {"skp-096-skp-vff-hard-block.skp", "meshes 2 triangles 1519 vertices 1344 placements 2 groups 1 elements 2 materials 10 textures 0 layers 1 camera yes warnings 0"},
    {"skp-100-circle.skp", "meshes 0 triangles 0 vertices 0 placements 0 groups 1 elements 1 materials 0 textures 0 layers 1 camera yes warnings 1"},
    {"skp-101-missing_material.skp", "meshes 1 triangles 2 vertices 4 placements 1 groups 1 elements 2 materials 1 textures 0 layers 1 camera yes warnings 0"},
    {"skp-102-house.skp", "meshes 1 triangles 8528 vertices 12314 placements 1 groups 1 elements 1 materials 2 textures 0 layers 1 camera yes warnings 1"},
    {"skp-105-uv_tile_at_variations.skp", "meshes 1 triangles 96 vertices 192 placements 1 groups 1 elements 1 materials 4 textures 1 layers 1 camera yes warnings 1"},
    {"skp-106-EndOfTheLine.skp", "meshes 1 triangles 298 vertices 410 placements 1 groups 1 elements 1 materials 4 textures 1 layers 1 camera yes warnings 1"},
    {"skp-107-чертеж_квартира.skp", "meshes 56 triangles 45314 vertices 60205 placements 349 groups 1 elements 359 materials 22 textures 6 layers 1 camera yes warnings 1"},
    {"skp-108-SKEXT-3298.skp", "meshes 1 triangles 4 vertices 8 placements 1 groups 1 elements 1 materials 2 textures 1 layers 1 camera yes warnings 1"},
    {"skp-110-final.skp", "meshes 115 triangles 24058 vertices 36294 placements 166 groups 1 elements 166 materials 37 textures 9 layers 1 camera yes warnings 0"},
    {"skp-111-Untitled.skp", "meshes 1 triangles 928 vertices 1338 placements 1 groups 1 elements 1 materials 4 textures 0 layers 1 camera yes warnings 1"},
    {"skp-113-interior_room.skp", "meshes 24 triangles 4353 vertices 5842 placements 30 groups 1 elements 48 materials 40 textures 3 layers 1 camera yes warnings 1"},
    {"skp-114-kitchen.skp", "meshes 29 triangles 58626 vertices 152849 placements 34 groups 2 elements 37 materials 31 textures 0 layers 2 camera yes warnings 1"},
    {"skp-115-Untitled.skp", "meshes 1 triangles 84 vertices 124 placements 1 groups 1 elements 1 materials 2 textures 0 layers 1 camera yes warnings 0"},
    {"skp-116-Assembly_Manual_Template.skp", "meshes 89 triangles 95233 vertices 137860 placements 204 groups 1 elements 259 materials 38 textures 6 layers 1 camera yes warnings 1"},
    {"skp-118-test_export.skp", "meshes 44 triangles 10126 vertices 15162 placements 47 groups 1 elements 56 materials 2 textures 0 layers 1 camera yes warnings 1"},
    {"skp-120-playground.skp", "meshes 39 triangles 3864 vertices 5977 placements 170 groups 5 elements 220 materials 14 textures 3 layers 5 camera yes warnings 1"},
    {"skp-121-busstopv1.skp", "meshes 2 triangles 6234 vertices 5418 placements 2 groups 1 elements 2 materials 9 textures 0 layers 1 camera yes warnings 1"},
    {"skp-122-planta_74_furnished.skp", "meshes 296 triangles 4347 vertices 8159 placements 296 groups 8 elements 348 materials 64 textures 4 layers 8 camera yes warnings 0"},
    {"skp-123-planta_74.skp", "meshes 66 triangles 1135 vertices 1953 placements 66 groups 1 elements 76 materials 14 textures 0 layers 1 camera yes warnings 0"},
    {"skp-125-SU99.skp", "meshes 1 triangles 2 vertices 4 placements 1 groups 1 elements 1 materials 1 textures 0 layers 1 camera no warnings 0"},
    {"skp-126-._dunbar.skp", "NotSketchUp: not a SketchUp model: missing Unicode string marker"},
    {"skp-127-invalid.skp", "NotSketchUp: not a SketchUp model: missing Unicode string marker"},
};

// The counterpart of outcome_of for --scene. A failure is written in the same form, kind and then
// message, so the rows of both tables read alike for the files that are refused.
std::string scene_outcome_of(const ProcessResult& r) {
    const auto value = parse(lines_of(r.out).at(0));
    if (const auto* failure = value.get("failure"))
        return *failure->get("kind")->if_string() + ": " + *failure->get("message")->if_string();
    const auto* s = value.get("scene");
    // The record gives some amounts as numbers and others as lists. count reads a number and size
    // takes the length of a list, so an entry that changes from one to the other must also change
    // its helper below.
    auto count = [&](const char* key) { return std::to_string(s->get(key)->if_number()->as_u64().value()); };
    auto size = [&](const char* key) { return std::to_string(s->get(key)->if_array()->size()); };
    // The word groups in the table is the count of visibility_groups. The camera is yes only when
    // the record holds an object for it, so null counts as no.
    return "meshes " + count("meshes") + " triangles " + count("triangles") + " vertices " + count("vertices") + " placements " +
           count("placements") + " groups " + count("visibility_groups") + " elements " + count("elements") + " materials " +
           count("materials") + " textures " + size("textures") + " layers " + size("layers") + " camera " +
           (s->get("camera")->if_object() ? "yes" : "no") + " warnings " + size("warnings");
}

TEST(SkpProbe, EveryRealFileAsAScene) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    // Uses the same walk as the decoded test, but with the scene's own table and summary, since
    // the two records have different fields.
    check_every_real_file(*root, "--scene", scene_outcomes, scene_outcome_of);
}

// `--prepared` over every real file, once for each kind of device (no compression, BC, ASTC): a
// file whose scene builds is prepared, its resident model with the scene's bounds, a definition per
// mesh and an instance per placement, and no section plane or environment (no real file has one);
// a file whose scene fails fails with the same text. Never a crash.
class SkpProbeDevices : public ::testing::TestWithParam<const char*> {};

// Runs once for each device in the list below. For each file the answer of --scene is what
// --prepared is measured against, so no table of outcomes is needed here.
TEST_P(SkpProbeDevices, EveryRealFilePrepared) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(*root / "skp"))
        if (entry.path().extension() == ".skp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    // Counts only the files prepared to the end. Those that fail as expected return earlier, so
    // the total at the end also shows how many scenes were built.
    std::atomic<std::size_t> prepared = 0;
    for_each_parallel(files, 4, [&](const fs::path& path) {
        SCOPED_TRACE(path.filename().string());
        const auto scene = probe({"--scene", path.string()});
        const auto s = parse(lines_of(scene.out).at(0));
        // The empty parameter stands for a device without compressed textures. It becomes a null
        // pointer here, and the option is then left off the command line instead of being passed
        // as an empty argument, which the program would refuse.
        const char* const device = *GetParam() ? GetParam() : nullptr;
        {
            std::vector<std::string> args = {"--prepared", path.string()};
            if (device) args.push_back(device);
            const auto r = probe(args);
            ASSERT_EQ(r.signal, 0) << r.err;
            ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.err;
            const auto p = parse(lines_of(r.out).at(0));
            // Decided by the scene's answer: if the scene failed, preparing must fail too, and a
            // preparation that succeeds anyway is an error.
            if (const auto* failure = s.get("failure")) {
                ASSERT_EQ(r.exit_code, 1) << r.out;
                const std::string message = *failure->get("message")->if_string();
                // For these files the two texts differ by design of the calls: the prepared
                // program stops as soon as the file is not recognised as a model and says only
                // that, while --scene adds the reason about the missing marker. Other failures
                // must carry the same message.
                if (*failure->get("kind")->if_string() == "NotSketchUp")
                    EXPECT_EQ(*p.get("failure")->get("message")->if_string(), "not a SketchUp model");
                else
                    EXPECT_EQ(*p.get("failure")->get("message")->if_string(), message);
                // Leaves the callback before the counter is raised, and before the fields of a
                // prepared record, which a failure does not have, are read.
                return;
            }
            ASSERT_EQ(r.exit_code, 0) << r.out;
            const auto* out = p.get("prepared");
            const auto* resident = out->get("resident");
            // Both bounds are written out by the same function and compared as text, so the six
            // numbers have to be exactly equal and not merely close.
            EXPECT_EQ(korvel_base::json::to_text(*resident->get("bounds")),
                      korvel_base::json::to_text(*s.get("scene")->get("bounds")));
            // Meshes become definitions and placements become instances, one for one. A
            // preparation that merged or dropped any of them would show in these counts.
            EXPECT_EQ(resident->get("definitions")->if_number()->as_u64(), s.get("scene")->get("meshes")->if_number()->as_u64());
            EXPECT_EQ(resident->get("instances")->if_number()->as_u64(),
                      s.get("scene")->get("placements")->if_number()->as_u64());
            EXPECT_EQ(resident->get("materials")->if_number()->as_u64(), s.get("scene")->get("materials")->if_number()->as_u64());
            EXPECT_TRUE(out->get("section")->is_null());
            EXPECT_TRUE(out->get("environment_warnings")->if_array()->empty());
            // Every texture ends in the device's encoding or as plain pixels.
            for (const auto& texture : *out->get("textures")->if_array()) {
                // Plain Rgba8 is accepted for any device, so a texture that was left uncompressed
                // passes. An encoded one must fit the device: Encoded(Bc7) for --bc and
                // Encoded(Astc) for --astc. Without a device nothing but Rgba8 will do.
                const std::string encoding = *texture.get("encoding")->if_string();
                if (!device) EXPECT_EQ(encoding, "Rgba8");
                else EXPECT_TRUE(encoding == "Rgba8" || encoding == (std::string(device) == "--bc" ? "Encoded(Bc7)" : "Encoded(Astc)"))
                    << encoding;
            }
            ++prepared;
        }
    });
    // The number of rows in scene_outcomes that give a scene; the two other rows are the files
    // that are refused. A real file added to the folder whose scene builds raises this number by
    // one, for each of the three devices.
    EXPECT_EQ(prepared.load(), 87u);
}

// The third argument makes the test names. The first two characters are skipped because a name may
// not contain dashes, so --bc becomes bc, and the empty parameter, which would leave no name,
// becomes plain.
INSTANTIATE_TEST_SUITE_P(Kinds, SkpProbeDevices, ::testing::Values("", "--bc", "--astc"), [](const auto& info) {
    return std::string(*info.param ? info.param + 2 : "plain");
});

// The facts the manifest states of older files, as the summary shows them.
TEST(SkpProbe, OlderFilesAsTheManifestStates) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    // Returns the parsed record, so it can only use EXPECT: a fatal check would have to return
    // without a value. A file that fails is thus reported but does not stop the test here.
    auto decoded = [&](const char* name) {
        const auto r = probe({"--decoded", (*root / "skp" / name).string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return parse(lines_of(r.out).at(0));
    };
    // Collects one text from each item: the given field of an object, or the item itself when
    // field is null and the list holds plain strings. The result is sorted, so the tests below
    // state which names are there and not their order.
    auto names = [](const korvel_base::json::Value& list, const char* field) {
        std::vector<std::string> out;
        for (const auto& item : *list.if_array())
            out.push_back(field ? *item.get(field)->if_string() : *item.if_string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto deleted = decoded("skp-064-deleted.skp");
    // The five faces lie in the root itself; the table's row for this file has no definitions.
    EXPECT_EQ(deleted.get("decoded")->get("root")->get("faces")->if_number()->as_u64(), 5u);
    const auto empty = decoded("skp-065-empty.skp");
    const auto* definitions = empty.get("decoded")->get("definitions")->if_array();
    // Must hold before the first element is read on the next line.
    ASSERT_EQ(definitions->size(), 1u);
    EXPECT_EQ((*definitions)[0].get("faces")->if_number()->as_u64(), 32u);
    // The record is a temporary that lives until this statement is done. That is enough, because
    // names returns copies of the texts and no pointers into the record.
    EXPECT_EQ(names(*decoded("skp-076-small_square_illum.skp").get("decoded")->get("layers"), "name"),
              (std::vector<std::string>{"Layer0", "Layer1"}));
    EXPECT_EQ(names(*decoded("skp-034-MaterialTests.skp").get("decoded")->get("materials"), "name"),
              (std::vector<std::string>{"Solid", "Textured", "TexturedShifted", "TexturedTinted"}));
    // These names are a list of plain strings, hence the null field. They must be exactly five, in
    // sorted order.
    EXPECT_EQ(names(*decoded("skp-027-glued_groups.skp").get("decoded")->get("root_instance_names"), nullptr),
              (std::vector<std::string>{"Glued to component", "Glued to face", "Glued to group", "Glued to image", "Not glued"}));
}

// The facts the manifest states of skp-123: eight groups Floor_Group_r000 to r007, whose
// definitions hold one face each.
TEST(SkpProbe, PlantaFloorGroups) {
    // Reads the file with the library instead of the probe, because the test has to follow each
    // instance to its definition and count the faces there.
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    const Bytes file = korvel_testkit::read_file(*root / "skp" / "skp-123-planta_74.skp");
    const auto header = korvel_skp::header::read_header(file).value();
    // The decoder works on the header read just above, and a failure stops the test with its
    // message before the model is used.
    const auto model = korvel_skp::geometry::decode_checked(header, std::uint64_t{1} << 28, {});
    ASSERT_TRUE(model) << model.error().message;
    std::map<std::string, std::size_t> floor_faces;
    // Looks at the instances of one set and notes the face count of the definition each points to.
    // Only names that begin with Floor_Group_r count. An instance without a definition is passed
    // over, so its name would be missing from the map and the comparison at the end would fail.
    auto visit = [&](const korvel_skp::decode::EntitySet& set) {
        for (const auto& instance : set.instances)
            if (instance.name.starts_with("Floor_Group_r") && instance.definition_ref)
                floor_faces[instance.name] = model->definitions.at(*instance.definition_ref).entities.faces.size();
    };
    // A group can lie in the root or inside another definition, so both are visited. Each
    // definition is visited once, directly, so there is no need to follow the nesting.
    visit(model->root.entities);
    for (const auto& [id, definition] : model->definitions) visit(definition.entities);
    std::map<std::string, std::size_t> expected;
    // The numbers 0 to 7 have one digit, so two fixed zeros before them give r000 to r007.
    for (int i = 0; i < 8; ++i) expected["Floor_Group_r00" + std::to_string(i)] = 1;
    // Whole maps are compared, so the test fails for a missing group, for an extra one with the
    // same beginning, and for one whose definition does not hold exactly one face.
    EXPECT_EQ(floor_faces, expected);
}

}  // namespace
}  // namespace skp_probe_test
