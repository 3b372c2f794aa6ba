// skp-probe run as a program: over generated files, and over every real .skp file when the
// folder of real files is present, checked against the manifest and the Info-ZIP tools.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "korvel_base/json_reader.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_skp/zip.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace {

using korvel_testkit::Bytes;
using korvel_testkit::ProcessResult;
namespace fs = std::filesystem;

ProcessResult probe(const std::vector<std::string>& args) {
    return korvel_testkit::run_process(korvel_testkit::built_program("tools/skp-probe/skp-probe"), args,
                                       {.close_stdin = false, .timeout_seconds = 30});
}

ProcessResult shell(const std::string& line, const fs::path& file, const std::string& extra = "") {
    return korvel_testkit::run_process("/bin/sh", {"-c", line, "sh", file.string(), extra},
                                       {.close_stdin = false, .timeout_seconds = 30});
}

const Bytes png = korvel_testkit::from_hex("89504e470d0a1a0a0000000d4948445200000001");

TEST(SkpProbe, GeneratedPackage) {
    korvel_testkit::TempDir dir;
    const fs::path file = dir / "model.skp";
    korvel_testkit::write_file(
        file, korvel_testkit::skp::packaged(korvel_testkit::zip::build(
                  {{.name = "meta/model_thumbnail.png", .data = png},
                   {.name = "styles/", .data = {}},
                   {.name = "model.dat", .data = Bytes(5000, 1), .storage = korvel_testkit::zip::Storage::Deflated}})));
    auto r = probe({"--header", file.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"header":{"header_length":56,"is_vff":true,"length":)" +
                         std::to_string(fs::file_size(file)) + R"(,"major":21,"version":"21.0.391"}})" "\n");
    r = probe({"--members", file.string()});
    EXPECT_EQ(r.out, R"({"members":["meta/model_thumbnail.png","model.dat"]})" "\n");
    r = probe({"--thumbnail", (dir / "t.png").string(), file.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"thumbnail":{"bytes":20,"format":"png"}})" "\n");
    EXPECT_EQ(korvel_testkit::read_file(dir / "t.png"), png);
    // An existing output file is never replaced.
    r = probe({"--thumbnail", (dir / "t.png").string(), file.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(R"({"failure":{"kind":"Io","message":)"), std::string::npos) << r.out;
}

TEST(SkpProbe, FailuresAndUsage) {
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "text.skp", std::string_view("I'm not a SketchUp file"));
    auto r = probe({"--header", (dir / "text.skp").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, R"({"failure":{"kind":"NotSketchUp","message":"not a SketchUp model: missing Unicode string marker"}})" "\n");
    EXPECT_EQ(r.err, "skp-probe: not a SketchUp model: missing Unicode string marker\n");
    r = probe({"--members", (dir / "missing.skp").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(R"("kind":"Io")"), std::string::npos) << r.out;
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--header"}, {"--thumbnail", "x"}, {"--nope", "f"}}) {
        r = probe(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err.rfind("usage: skp-probe --header FILE\n", 0), 0u);
    }
}

// What the manifest says of each file: its version text, or that it is not a SketchUp file, and
// for packaged ones the number of ZIP entries.
struct Stated {
    std::optional<std::string> version;
    bool packaged = false;
    std::size_t entries = 0;
};

std::map<std::string, Stated> manifest(const fs::path& root) {
    std::map<std::string, Stated> out;
    std::ifstream in(root / "MANIFEST.md");
    const std::regex row(R"(^\| skp \| `skp/([^`]+)` \| \d+ \| ([^|]*)\|)");
    const std::regex version(R"(^\{([^}]*)\} (object archive|ZIP \((\d+) entries\)))");
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        Stated stated;
        const std::string format = m[2];
        std::smatch v;
        if (std::regex_search(format, v, version)) {
            stated.version = v[1];
            stated.packaged = v[3].matched;
            if (stated.packaged) stated.entries = std::stoul(v[3]);
        }
        out[m[1]] = stated;
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

korvel_base::json::Value parse(const std::string& line) {
    auto value = korvel_base::json::parse(line);
    EXPECT_TRUE(value) << line;
    return value ? *value : korvel_base::json::Value();
}

void check_real_file(const fs::path& path, const std::map<std::string, Stated>& stated, std::atomic<std::size_t>& packaged) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    ASSERT_TRUE(stated.contains(name)) << "not in MANIFEST.md";
    const Stated& facts = stated.at(name);
    korvel_testkit::TempDir dir;

    const auto header = probe({"--header", path.string()});
    const auto members = probe({"--members", path.string()});
    const auto thumbnail = probe({"--thumbnail", (dir / "thumbnail").string(), path.string()});
    for (const auto* r : {&header, &members, &thumbnail}) {
        ASSERT_EQ(r->signal, 0) << r->err;
        ASSERT_TRUE(r->exit_code == 0 || r->exit_code == 1) << r->err;
    }
    if (!facts.version) {
        for (const auto* r : {&header, &members, &thumbnail})
            EXPECT_EQ(r->out, R"({"failure":{"kind":"NotSketchUp","message":"not a SketchUp model: missing Unicode string marker"}})" "\n");
        return;
    }
    const auto h = parse(header.out);
    ASSERT_EQ(header.exit_code, 0) << header.err;
    const std::string version = *h.get("header")->get("version")->if_string();
    EXPECT_EQ(version, *facts.version);
    const auto major = h.get("header")->get("major")->if_number()->as_u64().value();
    EXPECT_EQ(std::to_string(major), version.substr(0, version.find('.')));
    EXPECT_EQ(*h.get("header")->get("is_vff")->if_bool(), facts.packaged || major >= 21);

    if (!facts.packaged) {
        EXPECT_EQ(members.exit_code, 1);
        EXPECT_EQ(members.out, R"({"failure":{"kind":")" + std::string(major >= 27 ? "Unsupported" : "Malformed") +
                                   R"(","message":"SketchUp )" + version +
                                   R"(: No ZIP container found | stage=zip_extract"}})" "\n");
        if (major < 21) EXPECT_EQ(thumbnail.out, R"({"thumbnail":null})" "\n");
        else EXPECT_EQ(thumbnail.out, R"({"failure":{"kind":"Malformed","message":"SketchUp thumbnail: no ZIP container found"}})" "\n");
        return;
    }
    ++packaged;
    // Info-ZIP lists every entry; the reader's members are the ones that are not folders.
    const auto listed = shell("zipinfo -1 -- \"$1\" 2>/dev/null", path);
    std::vector<std::string> expected;
    const auto all = lines_of(listed.out);
    EXPECT_EQ(all.size(), facts.entries);
    for (const auto& line : all)
        if (!line.ends_with("/")) expected.push_back(line);
    ASSERT_EQ(members.exit_code, 0) << members.err;
    const auto member_line = parse(members.out);
    const auto* listed_members = member_line.get("members")->if_array();
    ASSERT_EQ(listed_members->size(), expected.size());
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
    korvel_skp::zip::ExtractionBudget budget{{}, std::uint64_t{1} << 30};
    std::string ours;
    for (std::uint32_t i = 0; i < container->archive.entry_count(); ++i) {
        auto bytes = korvel_skp::zip::extract_entry(container->archive, i, budget);
        ASSERT_TRUE(bytes) << i << ": " << korvel_skp::text_of(bytes.error());
        ours.append(bytes->begin(), bytes->end());
    }
    const auto unzipped = shell("unzip -p -- \"$1\"", path);
    EXPECT_TRUE(unzipped.exit_code == 0 || unzipped.exit_code == 1) << unzipped.err;
    EXPECT_EQ(ours.size(), unzipped.out.size());
    EXPECT_TRUE(ours == unzipped.out);

    ASSERT_EQ(thumbnail.exit_code, 0) << thumbnail.err;
    const auto picture = shell("unzip -p -- \"$1\" meta/model_thumbnail.png", path);
    EXPECT_EQ(korvel_testkit::as_string(korvel_testkit::read_file(dir / "thumbnail")), picture.out);
}

template <class Each>
void for_each_parallel(const std::vector<fs::path>& items, std::size_t threads, Each each) {
    std::atomic<std::size_t> next = 0;
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < items.size();) each(items[i]);
        });
    for (auto& w : workers) w.join();
}

TEST(SkpProbe, EveryRealFile) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    const auto stated = manifest(*root);
    ASSERT_FALSE(stated.empty());
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(*root / "skp"))
        if (entry.path().extension() == ".skp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::atomic<std::size_t> packaged = 0;
    // Each file is checked on its own; four at a time keep the run short.
    for_each_parallel(files, 4, [&](const fs::path& path) { check_real_file(path, stated, packaged); });
    EXPECT_GT(packaged.load(), 0u);
}

}  // namespace
