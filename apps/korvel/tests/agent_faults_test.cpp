// Faults met by an agent's headless session: its parent closing the reply stream part-way
// through the replies, an export whose target disk fills up, and the project file truncated,
// replaced or deleted while it is open.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "agent_process.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"

namespace agent_faults_test {
namespace {

using korvel_base::json::Value;
using korvel_testkit::TempDir;
using namespace agent_process;
using namespace std::chrono_literals;
namespace writer = korvel_testkit::raster_sheet;

std::filesystem::path tavlix() { return korvel_testkit::built_program("apps/korvel/tavlix"); }

// Two raster sheets at 100 dpi, each of two colours.
korvel_testkit::Bytes two_sheets(std::uint8_t shade = 200) {
    using Rgb = std::array<std::uint8_t, 3>;
    std::vector<writer::Sheet> sheets{
        writer::Sheet{.title = "Kitchen", .paper_width = 3, .paper_height = 2, .levels = {{100}},
                      .halves = std::array<Rgb, 2>{Rgb{shade, 30, 30}, Rgb{30, 160, 30}}},
        writer::Sheet{.title = "Roof", .paper_width = 5, .paper_height = 4, .levels = {{100}},
                      .halves = std::array<Rgb, 2>{Rgb{30, 30, shade}, Rgb{220, 200, 40}}},
    };
    return writer::bxpk_project(sheets);
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

std::string export_command(std::uint64_t session, std::string_view sheets, std::string_view format,
                           const std::filesystem::path& path) {
    return R"({"op":"export_sheets","session":)" + std::to_string(session) + R"(,"sheets":)" + std::string(sheets) +
           R"(,"format":")" + std::string(format) + R"(","path":)" + korvel_base::json::to_text(Value(path.string())) +
           R"(,"measurements":false})";
}

// Opens the project and waits for it to settle; the document session's number, or 0.
std::uint64_t open_settled(Session& s, const std::filesystem::path& project) {
    auto ack = s.open(project.string());
    if (!ack || !ack->result()) {
        ADD_FAILURE() << (ack ? ack->line : "no reply");
        return 0;
    }
    auto settled = s.outcome(std::stoull(ack->at("operation")));
    if (!settled || settled->at("status") != R"("settled")") {
        ADD_FAILURE() << (settled ? settled->line : "no reply");
        return 0;
    }
    auto state = s.state();
    return state ? std::stoull(state->at("session")) : 0;
}

}  // namespace

// The parent reads the start of the first reply and closes standard output while many replies
// are still to be written (each capabilities reply is large, so the session is blocked part-way
// through one). Its standard input stays open: the failed write alone must end the session, with
// an ordinary exit rather than a signal or a loop that never ends.
TEST(AgentFaults, StandardOutputClosedMidReplyEndsTheSession) {
    korvel_testkit::TempDir state;
    korvel_testkit::Child child(tavlix(), {"--agent-stdio"}, {{"LOCALAPPDATA", state.path().string()}});
    std::string requests;
    for (int i = 0; i < 64; ++i) requests += R"({"api":1,"command":{"op":"capabilities"}})" "\n";
    ASSERT_TRUE(child.write(requests));
    char start[16];
    ASSERT_EQ(::read(child.output_fd(), start, sizeof start), static_cast<ssize_t>(sizeof start));
    EXPECT_EQ(std::string(start, 8), R"({"api":1)");
    child.close_output();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(child.wait(20s), 0) << child.err();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

// The session runs with a file size limit, as on a disk with only a little room left (a write
// past it fails, as on a full disk): the export answers a failure that says it was not saved,
// and leaves no file, whole or partial, in the target folder. The session goes on serving.
TEST(AgentFaults, ExportOnAFullDiskIsNotSavedAndLeavesNothing) {
    TempDir dir, state;
    korvel_testkit::write_file(dir / "house.vuve", two_sheets());
    const std::map<std::string, std::optional<std::string>> env{{"LOCALAPPDATA", state.path().string()},
                                                                {"KORVEL_PROGRAM", tavlix().string()}};
    // An ignored SIGXFSZ is kept across exec, so a write past the limit fails instead of ending the
    // program; the limit is in blocks of at least 512 bytes.
    Session s(env, {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 2 && exec \"$KORVEL_PROGRAM\" --agent-stdio"});
    const std::uint64_t session = open_settled(s, dir / "house.vuve");
    ASSERT_NE(session, 0u);
    for (const std::string format : {"pdf", "png"}) {
        SCOPED_TRACE(format);
        const auto target = dir / ("sheets." + format);
        const auto reply = s.until_ready(export_command(session, format == "pdf" ? "[0,1]" : "[1]", format, target));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->error(), error_text("rejected", "export.not_saved: File too large (os error 27)"));
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"house.vuve"});
    }
    EXPECT_EQ(korvel_testkit::read_file(dir / "house.vuve"), two_sheets());
    const auto alive = s.state();
    ASSERT_TRUE(alive);
    EXPECT_EQ(alive->at("session"), std::to_string(session));
    s.finish_and_validate();
}

// The open project file truncated, replaced by another (a rename over it), or deleted: the next
// export that reads it answers that the file changed and asks for a reopen; it writes nothing and
// leaves whatever now stands at the project's path as it is.
TEST(AgentFaults, ProjectFileChangedWhileOpenFailsTheNextExport) {
    const struct {
        const char* name;
        void (*change)(const std::filesystem::path& project);
        bool remains;
    } changes[] = {
        {"truncated", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 100); }, true},
        {"replaced",
         [](const std::filesystem::path& p) {
             korvel_testkit::write_file(p.parent_path() / "other", two_sheets(90));
             std::filesystem::rename(p.parent_path() / "other", p);
         },
         true},
        {"deleted", [](const std::filesystem::path& p) { std::filesystem::remove(p); }, false},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        TempDir dir, state;
        const auto project = dir / "house.vuve";
        korvel_testkit::write_file(project, two_sheets());
        Session s({{"LOCALAPPDATA", state.path().string()}});
        const std::uint64_t session = open_settled(s, project);
        ASSERT_NE(session, 0u);
        c.change(project);
        const korvel_testkit::Bytes after = c.remains ? korvel_testkit::read_file(project) : korvel_testkit::Bytes{};
        const auto target = dir / "sheets.pdf";
        const auto reply = s.until_ready(export_command(session, "[0,1]", "pdf", target));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->error(),
                  error_text("rejected", "source.changed: Kitchen: SourceChanged: Project file changed while open; reopen the project"));
        EXPECT_FALSE(std::filesystem::exists(target));
        if (c.remains) EXPECT_EQ(korvel_testkit::read_file(project), after);
        s.finish_and_validate();
    }
}

// The session's own child processes (its page helpers), from every thread's list.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task")) {
        std::ifstream in(task.path() / "children");
        for (pid_t child; in >> child;) children.push_back(child);
    }
    return children;
}

// A real PDF is shown; its page helpers are killed between cut-outs, twice over: the cut-out
// after each loss reads parts of the page not read before, so new helpers must serve it; it is
// ready, and the lost helpers are reaped.
TEST(AgentFaults, PageHelpersKilledBetweenCutOutsAreReplaced) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    const auto pdf = *root / "pdf" / "pdf-019-drawings.pdf";
    if (!std::filesystem::exists(pdf)) GTEST_SKIP() << "no " << pdf;
    TempDir state;
    Session s({{"LOCALAPPDATA", state.path().string()}});
    const std::uint64_t session = open_settled(s, pdf);
    ASSERT_NE(session, 0u);
    const std::string cut = R"({"op":"cutout","session":)" + std::to_string(session) + R"(,"occurrence":0,"size":[64,64],"rect":)";
    auto cut_out = [&](const char* rect) {
        const auto reply = s.until_ready(cut + rect + "}");
        if (!reply) return std::string("no reply");
        if (reply->error() != "(none)") return reply->line.substr(0, 400);
        const Value* png = member(reply->result(), "png_base64");
        return png && png->if_string() && !png->if_string()->empty() ? std::string("picture") : reply->line.substr(0, 400);
    };
    ASSERT_EQ(cut_out("[0,0,300,300]"), "picture");
    for (const char* rect : {"[1200,1200,1500,1500]", "[2400,600,2700,900]"}) {
        SCOPED_TRACE(rect);
        const auto helpers = children_of(s.pid());
        ASSERT_FALSE(helpers.empty());
        for (pid_t helper : helpers) EXPECT_EQ(::kill(helper, SIGKILL), 0);
        EXPECT_EQ(cut_out(rect), "picture");
        const auto now = children_of(s.pid());
        EXPECT_FALSE(now.empty());
        for (pid_t helper : helpers) EXPECT_EQ(std::count(now.begin(), now.end(), helper), 0) << helper << " not reaped";
    }
    s.finish_and_validate();
}

}  // namespace agent_faults_test
