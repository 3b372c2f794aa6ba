// Agents exporting sheets to new files through the real program's standard streams: the refusals
// before anything is written, a PDF of sheets in the agent's order checked with qpdf, pdfinfo and
// pdftoppm, a PNG read back with libpng, the kept outcome, a running export replaced by another,
// and the real files' exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent_process.hpp"
#include "control/control.hpp"
#include "control/exports.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/png_pixels.hpp"
#include "korvel_testkit/raster_sheet.hpp"

namespace agent_exports_test {
namespace {

using korvel_base::json::Value;
using korvel_testkit::TempDir;
using namespace agent_process;
using namespace std::chrono_literals;
namespace writer = korvel_testkit::raster_sheet;

using Rgb = std::array<std::uint8_t, 3>;
// The project writer and the pixel checks both use these values, so changing a colour here changes
// the sheet and what is expected of it together. The PNG is compared exactly, the rendered PDF
// page within 3 per channel.
constexpr Rgb red{200, 30, 30}, green{30, 160, 30}, blue{30, 30, 200}, yellow{220, 200, 40}, grey{90, 90, 90};

// Takes the JSON text of a number, so "12" gives 12. Text that doesn't begin with a number, such
// as "null" or "(none)", makes stoull throw, which gtest reports as a failure of the running test.
std::uint64_t number(const std::string& text) { return std::stoull(text); }

// Keeps a path with spaces, such as "two sheets.pdf", as one shell argument. It holds for paths
// that contain no single quote themselves.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Gathers the command's standard output until end of file. A pipe that can't be opened gives an
// empty string, and the exit status is not passed on, so callers judge by the text.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Lets a test leave out the checks that need an outside program where it isn't installed, instead
// of failing there.
bool have(const char* program) { return std::system(("command -v " + std::string(program) + " > /dev/null 2>&1").c_str()) == 0; }

// `sheets` is JSON text put in as it stands, for example "[2,0]", and `format` goes between quotes
// unescaped. The path goes through the JSON writer, so quotes and backslashes in it are escaped.
std::string export_command(std::uint64_t session, std::string_view sheets, std::string_view format,
                           const std::filesystem::path& path, bool measurements = false) {
    return R"({"op":"export_sheets","session":)" + std::to_string(session) + R"(,"sheets":)" + std::string(sheets) +
           R"(,"format":")" + std::string(format) + R"(","path":)" + korvel_base::json::to_text(Value(path.string())) +
           R"(,"measurements":)" + (measurements ? "true" : "false") + "}";
}

// Three raster sheets at 100 dpi: "Kitchen" 300 × 200 pixels, red left of column 150 and green
// from there; "Site" 6000 × 4000 pixels of grey, long enough to export that a second request
// meets it running; "Roof" 500 × 400, blue and yellow.
korvel_testkit::Bytes three_sheets() {
    // A sheet's place in this list is the number that requests use: Kitchen is 0, Site 1 and Roof
    // 2. Its pixel size is the paper size in inches times 100, so 3 × 2 becomes 300 × 200.
    std::vector<writer::Sheet> sheets{
        writer::Sheet{.title = "Kitchen", .paper_width = 3, .paper_height = 2, .levels = {{100}},
                      .halves = std::array<Rgb, 2>{red, green}},
        writer::Sheet{.title = "Site", .paper_width = 60, .paper_height = 40, .levels = {{100}}, .flat = grey},
        writer::Sheet{.title = "Roof", .paper_width = 5, .paper_height = 4, .levels = {{100}},
                      .halves = std::array<Rgb, 2>{blue, yellow}},
    };
    return writer::bxpk_project(sheets);
}

// The names in the folder.
std::set<std::string> names_in(const std::filesystem::path& folder) {
    // Comparing the whole set of names also catches files nobody asked for, such as a temporary
    // file left behind, and doesn't depend on the order in which the folder is listed.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// The RGB pixels of a binary PPM file as pdftoppm writes it.
std::optional<std::vector<std::uint8_t>> read_ppm(const std::filesystem::path& path, std::uint32_t& width,
                                                  std::uint32_t& height) {
    // Gives nullopt for a file that is absent, has another format or ends too early; `width` and
    // `height` are meaningful only when pixels are returned.
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    std::uint32_t depth = 0;
    in >> magic >> width >> height >> depth;
    // A depth of 255 means one byte per channel, which the size computed below relies on.
    if (magic != "P6" || depth != 255) return std::nullopt;
    // Exactly one whitespace byte stands between the header and the pixels. Left unread, it would
    // become the first red value and shift every channel by one.
    in.get();
    // The cast comes first so that the product is computed in size_t rather than 32 bits. A 100 ×
    // 80 page needs 24000 bytes.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    // A read that ends before the buffer is full sets the stream's fail state, so a cut-off
    // picture is refused rather than padded with zeros.
    if (!in) return std::nullopt;
    return rgb;
}

// gtest builds a new fixture for each test, so each has its own folder, its own session and no
// kept export from another test.
class AgentExports : public ::testing::Test {
protected:
    // Opening is answered at once with an operation number; the document can be used when that
    // operation's outcome is "settled". If an assertion here fails, gtest doesn't run the test
    // body.
    void SetUp() override {
        korvel_testkit::write_file(dir_ / "house.vuve", three_sheets());
        auto ack = s_.open((dir_ / "house.vuve").string());
        ASSERT_TRUE(ack && ack->result()) << (ack ? ack->line : "no reply");
        auto settled = s_.outcome(number(ack->at("operation")));
        ASSERT_TRUE(settled);
        // `at` gives a member's JSON text, so strings are compared with their quotes while numbers
        // appear bare, as in "2".
        ASSERT_EQ(settled->at("status"), R"("settled")") << settled->line;
        auto state = s_.state();
        ASSERT_TRUE(state);
        // Every export request has to carry this number; one that differs is refused as stale.
        session_ = number(state->at("session"));
    }
    // Asks once and returns that first answer, which may still be "loading". Tests that need the
    // finished file use until_ready instead.
    std::optional<Exchange> ask_export(std::string_view sheets, std::string_view format, const std::filesystem::path& path,
                                       bool measurements = false) {
        return s_.query(export_command(session_, sheets, format, path, measurements));
    }

    // Declared before the session, so it is destroyed after it: the folder outlives the session
    // that reads and writes in it.
    TempDir dir_;
    Session s_;
    std::uint64_t session_ = 0;
};

TEST_F(AgentExports, RefusalsBeforeAnythingIsWritten) {
    // One text serves three cases, since png takes exactly one sheet and pdf at least one.
    const std::string count = error_text("rejected", "Name one sheet for png, or one or more for pdf");
    const std::string taken = (dir_ / "taken.pdf").string();
    korvel_testkit::write_file(dir_ / "taken.pdf", std::string_view("keep"));
    // The first case is wrong twice: its session is stale and its list is empty. Getting the
    // session's error shows that the session is checked first. In "[0,7]" sheet 0 exists, so a
    // single bad entry refuses the whole request.
    const struct {
        std::string_view name;
        std::string command;
        std::string error;
    } cases[] = {
        {"a stale session, before the sheets", export_command(session_ + 1, "[]", "png", dir_ / "a.png"),
         error_text("rejected", "Stale document session")},
        {"png of two sheets", export_command(session_, "[0,2]", "png", dir_ / "a.png"), count},
        {"png of none", export_command(session_, "[]", "png", dir_ / "a.png"), count},
        {"pdf of none", export_command(session_, "[]", "pdf", dir_ / "a.pdf"), count},
        {"an entry past the catalog", export_command(session_, "[0,7]", "pdf", dir_ / "a.pdf"),
         error_text("rejected", "export.nothing")},
        {"a relative path", export_command(session_, "[0]", "pdf", "out.pdf"),
         error_text("rejected", "export.destination.unavailable: Use an absolute path; out.pdf is relative")},
        {"an existing file", export_command(session_, "[0]", "pdf", taken),
         error_text("rejected", "export.destination.unavailable: " + taken +
                                    " already exists; Tavlix never overwrites files, choose another name")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A single query without waiting, because a refusal has to be the immediate answer and not
        // the end of a started export.
        const auto reply = s_.query(c.command);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->error(), c.error) << reply->line;
        // "(none)" stands for an absent member: a refused request reports neither "loading" nor
        // "ready".
        EXPECT_EQ(reply->at("status"), "(none)");
    }
    // The headless session has no window to capture.
    const auto capture = s_.query(R"({"op":"capture","operation":1})");
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->error(), error_text("unavailable", "capture needs a window; this headless session has none. Use the "
                                                          "running Tavlix app instead."));
    EXPECT_EQ(korvel_testkit::read_file(dir_ / "taken.pdf"), korvel_testkit::Bytes({'k', 'e', 'e', 'p'}));
    // Compares the whole folder, so a partial or temporary file from any refused case fails here
    // too.
    EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"house.vuve", "taken.pdf"}));
    s_.finish_and_validate();
}

TEST_F(AgentExports, APdfOfSheetsInTheAgentsOrderIsKeptOnceReady) {
    // The space in the name also tests the quoting in the shell commands below.
    const auto path = dir_ / "two sheets.pdf";
    // Roof is named before Kitchen, against their order in the project, so sorting the sheets
    // would show up as a wrong first page.
    const auto first = ask_export("[2,0]", "pdf", path);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->error(), "(none)") << first->line;
    EXPECT_EQ(first->at("status"), R"("loading")");
    EXPECT_EQ(first->at("pages"), "2");
    const Value* progress = member(first->result(), "progress");
    ASSERT_TRUE(progress && progress->is_object()) << first->line;
    // Only the presence of the counts is checked; their values depend on how far the worker has
    // got.
    EXPECT_NE(member(progress, "done"), nullptr);
    EXPECT_NE(member(progress, "total"), nullptr);

    // Every value must match the first request. A request that differs in any of them would
    // replace the running export instead of following it.
    const auto ready = s_.until_ready(export_command(session_, "[2,0]", "pdf", path));
    ASSERT_TRUE(ready);
    // The whole result is compared as text, so an additional member, such as leftover progress,
    // would fail as well.
    const std::string expected = R"({"pages":2,"path":)" + korvel_base::json::to_text(Value(path.string())) + R"(,"status":"ready"})";
    ASSERT_EQ(text_of(ready->result()), expected) << ready->line;

    if (have("qpdf")) EXPECT_EQ(std::system(("qpdf --check " + quoted(path) + " > /dev/null 2>&1").c_str()), 0);
    if (have("pdfinfo")) {
        const std::string info = output_of("pdfinfo " + quoted(path));
        // The line breaks on both sides tie the match to a complete line, so a count such as 20
        // doesn't pass for 2.
        EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +2\n"))) << info;
    }
    // At 20 dots per inch the 5 × 4 inch page becomes 100 × 80 pixels. With -singlefile the output
    // is named page.ppm, without a page number.
    if (have("pdftoppm")) {
        // Page 1 is Roof's 5 × 4 inch page: blue on the left, yellow on the right.
        ASSERT_EQ(std::system(("pdftoppm -f 1 -l 1 -singlefile -r 20 " + quoted(path) + " " + quoted(dir_ / "page") +
                               " 2> /dev/null").c_str()),
                  0);
        std::uint32_t w = 0, h = 0;
        const auto page = read_ppm(dir_ / "page.ppm", w, h);
        ASSERT_TRUE(page);
        EXPECT_EQ(w, 100u);
        EXPECT_EQ(h, 80u);
        // Three bytes per pixel, row by row: (10, 40) at width 100 starts at byte (40 × 100 + 10)
        // × 3 = 12030. A difference of up to 3 per channel is accepted, as the page has gone
        // through a renderer.
        const auto near = [&](std::uint32_t x, std::uint32_t y, Rgb colour) {
            const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 3;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int((*page)[at + c]) - int(colour[c])) > 3) return false;
            return true;
        };
        // Columns 10 and 90 lie far from the middle, where the two colours meet and may blend.
        EXPECT_TRUE(near(10, 40, blue));
        EXPECT_TRUE(near(90, 40, yellow));
        std::filesystem::remove(dir_ / "page.ppm");
    }

    // The same request is the same answer, though the file exists now; one that differs only in
    // its measurements is a new export, which the existing file refuses.
    const auto again = ask_export("[2,0]", "pdf", path);
    ASSERT_TRUE(again);
    EXPECT_EQ(text_of(again->result()), expected) << again->line;
    const auto measured = ask_export("[2,0]", "pdf", path, true);
    ASSERT_TRUE(measured);
    EXPECT_EQ(measured->error(),
              error_text("rejected", "export.destination.unavailable: " + path.string() +
                                         " already exists; Tavlix never overwrites files, choose another name"));
    // That refusal emptied the kept export: the first request now starts anew, and meets the file.
    const auto anew = ask_export("[2,0]", "pdf", path);
    ASSERT_TRUE(anew);
    EXPECT_NE(anew->error(), "(none)") << anew->line;
    s_.finish_and_validate();
}

TEST_F(AgentExports, APngOfOneSheetHoldsItsRaster) {
    const auto path = dir_ / "kitchen.png";
    const auto ready = s_.until_ready(export_command(session_, "[0]", "png", path));
    ASSERT_TRUE(ready);
    ASSERT_EQ(text_of(ready->result()),
              R"({"pages":1,"path":)" + korvel_base::json::to_text(Value(path.string())) + R"(,"status":"ready"})")
        << ready->line;
    const auto image = korvel_testkit::png::read_rgba(path);
    ASSERT_TRUE(image) << image.error();
    // The size must be asserted before the loop, which computes its offsets from 300 × 200.
    ASSERT_EQ(image->width, 300u);
    ASSERT_EQ(image->height, 200u);
    // Counting the mismatches gives one failure with a total, where a check per pixel could print
    // 60000 of them.
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x = 0; x < 300; ++x) {
            // Column 149 is the last red one and 150 the first green one, so an image shifted by a
            // single column is noticed.
            const Rgb want = x < 150 ? red : green;
            // Four bytes per pixel; the fourth is alpha, which must be 255, fully opaque.
            const std::uint8_t* p = &image->rgba[(static_cast<std::size_t>(y) * 300 + x) * 4];
            if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2] || p[3] != 255) ++wrong;
        }
    EXPECT_EQ(wrong, 0u);
    s_.finish_and_validate();
}

TEST_F(AgentExports, ARequestForAnotherPathCancelsTheRunningExport) {
    const auto site = dir_ / "site.pdf";
    const auto kitchen = dir_ / "kitchen.pdf";
    // Asserting "loading" here matters: had Site already finished, the next request would have
    // nothing to cancel and the test would prove nothing.
    const auto started = ask_export("[1]", "pdf", site);
    ASSERT_TRUE(started);
    ASSERT_EQ(started->at("status"), R"("loading")") << started->line;
    const auto ready = s_.until_ready(export_command(session_, "[0]", "pdf", kitchen));
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->at("status"), R"("ready")") << ready->line;
    EXPECT_EQ(ready->at("path"), korvel_base::json::to_text(Value(kitchen.string())));
    // The canceled export stops at its next step and takes its temporary file with it.
    const std::set<std::string> expected{"house.vuve", "kitchen.pdf"};
    // Kitchen can be ready while the canceled worker is still on its way to stopping, so the
    // folder is polled for up to 30 seconds instead of being checked once.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (names_in(dir_.path()) != expected && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    // Repeats the comparison after the loop, so that a timeout fails and prints the names that
    // were found.
    EXPECT_EQ(names_in(dir_.path()), expected);
    // An export still running when the session ends is stopped before the process ends, and
    // leaves nothing either.
    const auto last = ask_export("[1]", "pdf", dir_ / "site again.pdf");
    ASSERT_TRUE(last);
    ASSERT_EQ(last->at("status"), R"("loading")") << last->line;
    s_.finish_and_validate();
    // Has to follow finish_and_validate: before the session has ended, the running export may
    // still have a temporary file here.
    EXPECT_EQ(names_in(dir_.path()), expected);
}

// ---- The kept export, in this process ----

// Two sheets of 200 × 120 pixels, S0 on view.
struct AgentExportKept : ::testing::Test {
    // Shared, because the open job's function holds its own reference to it while loading.
    std::shared_ptr<korvel_testkit::MemorySource> source = std::make_shared<korvel_testkit::MemorySource>(writer::bxpk_project(
        {{.title = "S0", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}},
         {.title = "S1", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}}}));
    struct {
        korvel_app::application::Application app = korvel_app::application::Application::create(korvel_app::reader::project_reading());
    } opened;
    // Optional because it is built in the constructor's body, after the document has been opened.
    std::optional<control::ControlState> control;
    TempDir dir;
    // The request that `answer` sends. Tests change its fields between calls to make it the same
    // request or a different one.
    korvel_control::Command::ExportSheets op;

    // Opens the project in this process, waits for it to load, then prepares a control state and a
    // request for S1 that tests can send unchanged.
    AgentExportKept() {
        using korvel_app::failure::Failure;
        opened.app.execute(korvel_app::application::commands::OpenDocument{
            korvel_app::reader::loading::make_open_job(
                [source = source](const std::atomic<bool>&) -> std::expected<korvel_app::reader::Document, Failure> {
                    auto document = korvel_app::reader::Document::open(source, 25'165'824);
                    if (!document) return std::unexpected(Failure::from_content_error(document.error()));
                    return std::move(*document);
                }),
            "/projects/Tower.vuve"});
        // The load advances by polling on this thread. The limit of 5000 turns, at least a
        // millisecond each, keeps a load that never ends from hanging the test.
        for (int turn = 0; turn < 5000 && opened.app.reading().load_pending(); ++turn) {
            korvel_app::application::work::poll(opened.app);
            std::this_thread::sleep_for(1ms);
        }
        // An EXPECT, since gtest's ASSERT macros return from the function and can't be used in a
        // constructor.
        EXPECT_TRUE(opened.app.sheet_on_view());
        // Nothing is sent through this channel: the tests call export_sheets directly, and the
        // control state just needs a receiver.
        auto [tx, rx] = korvel_base::Channel<korvel_control::QueuedRequest>::bounded(1);
        control.emplace(control::session_state(std::move(rx), control::EndpointKind::StandardStreams, "1-1",
                                               korvel_base::system_clock()));
        // Read after loading, so that the request names the document now open and isn't stale.
        op.session = opened.app.reading().document_revision;
        op.sheets = {1};
        op.path = (dir / "plan.pdf").string();
    }
    // Must equal the key of the request in `op`, or the kept worker counts as another request's
    // and is canceled. Session and path follow `op`, but the sheet and the two flags are fixed, so
    // `keep` suits tests that leave those as the constructor set them.
    control::exports::RequestKey key() const { return {op.session, {1}, op.path, true, false}; }
    // Keeps a worker of this request whose thread runs `body`, once the thread has ended unless
    // told not to wait.
    std::shared_ptr<platform::export_job::ExportProgress> keep(std::function<sheet_export::ExportResult()> body, bool wait = true) {
        // Shared with the caller, so a test can see whether cancellation was requested even after
        // the kept export has been dropped.
        auto progress = std::make_shared<platform::export_job::ExportProgress>();
        auto thread = korvel_base::spawn(*korvel_base::system_spawner(), "tavlix-agent-export", std::move(body));
        EXPECT_TRUE(thread);
        while (wait && !thread->is_finished()) std::this_thread::sleep_for(1ms);
        // Puts the worker where export_sheets looks for a kept export, with no outcome yet, so the
        // next matching request has to collect it.
        control->agent_export = std::make_shared<control::exports::AgentExport>(
            control::exports::AgentExport{control::exports::RunningAgentExport(key(), progress, std::move(*thread)), std::nullopt});
        return progress;
    }
    // Makes one request and gives either the reply's JSON or the error's text, so both can be
    // compared as strings. A test may pass its own spawner to make starting a worker fail.
    std::string answer(korvel_base::Spawner& spawner = *korvel_base::system_spawner()) {
        auto reply = control::exports::export_sheets(*control, opened.app, op, spawner);
        return reply ? korvel_base::json::to_text(*reply) : reply.error();
    }
};

TEST_F(AgentExportKept, AWorkerEndedWithoutOutcomeIsViewerFailedAndStaysSo) {
    // The exception leaves the thread without a result to hand over. The answer is then the
    // general code, without the exception's text.
    keep([]() -> sheet_export::ExportResult { throw std::runtime_error("out of memory"); });
    EXPECT_EQ(answer(), "viewer.failed");
    // The worker's end was taken up by the first answer, so this one has to come from what was
    // kept. A new export would have answered "loading".
    EXPECT_EQ(answer(), "viewer.failed");
    ASSERT_TRUE(control->agent_export);
}

TEST_F(AgentExportKept, AFailedWorkerAnswersItsFailureAgain) {
    keep([]() -> sheet_export::ExportResult {
        return std::unexpected(korvel_app::failure::Failure::with_detail(korvel_app::failure::UserFailure::ExportNotSaved, "disk full"));
    });
    // The failure's code comes first, then its detail after a colon.
    EXPECT_EQ(answer(), "export.not_saved: disk full");
    EXPECT_EQ(answer(), "export.not_saved: disk full");
}

TEST_F(AgentExportKept, ADifferingRequestCancelsTheKeptExportEvenWhenItFails) {
    // Holds the worker running until the test lets go. Both the test and the thread own the flag,
    // so it lives as long as either needs it.
    auto release = std::make_shared<std::atomic<bool>>(false);
    const auto progress = keep(
        [release]() -> sheet_export::ExportResult {
            while (!release->load()) std::this_thread::sleep_for(1ms);
            return std::filesystem::path("/never");
        },
        false);
    // This body never touches its progress, so both counts are still 0.
    EXPECT_EQ(answer(), R"({"pages":1,"progress":{"done":0,"total":0},"status":"loading"})");
    EXPECT_FALSE(progress->cancel_requested.load());
    // The new path makes the request differ and is itself refused for being relative, which
    // combines the two conditions under test.
    op.path = "plan.pdf";
    EXPECT_EQ(answer(), "export.destination.unavailable: Use an absolute path; plan.pdf is relative");
    // The worker is still held at this point, so the refusal was answered without waiting for it
    // to end.
    EXPECT_TRUE(progress->cancel_requested.load());
    EXPECT_FALSE(control->agent_export);
    // Lets the thread finish, and comes last so that the worker was running through all the checks
    // above.
    release->store(true);
}

TEST_F(AgentExportKept, MeasurementsAreDrawnOnRequest) {
    // A measurement along source row 60 of S0 (200 × 120 pixels), the sheet on view.
    using korvel_app::sheet::measure::MeasureEdit;
    // Order matters: measuring is switched on, two points are placed and the line is finished. It
    // runs from column 20 to column 180.
    for (const MeasureEdit& e : {MeasureEdit(MeasureEdit::SetActive{true}), MeasureEdit(MeasureEdit::AddPoint{{20, 60}}),
                                 MeasureEdit(MeasureEdit::AddPoint{{180, 60}}), MeasureEdit(MeasureEdit::Finish{})})
        opened.app.execute(korvel_app::application::commands::MeasureEdit{e});
    // Sends the same request until the answer is no longer "loading", for at most 60 seconds. A
    // refusal also ends the loop and then fails the check for "ready". Each call needs a new name,
    // since an existing file is never overwritten.
    const auto exported = [&](bool measurements, const char* name) {
        op.sheets = {0};
        op.format = korvel_control::choices::ExportFormat::Png;
        op.path = (dir / name).string();
        op.measurements = measurements;
        std::string reply;
        const auto until = std::chrono::steady_clock::now() + 60s;
        do {
            std::this_thread::sleep_for(1ms);
            reply = answer();
        } while (reply.find(R"("status":"loading")") != std::string::npos && std::chrono::steady_clock::now() < until);
        EXPECT_NE(reply.find(R"("status":"ready")"), std::string::npos) << reply;
        return korvel_testkit::png::read_rgba(dir / name);
    };
    const auto plain = exported(false, "plain.png");
    const auto measured = exported(true, "measured.png");
    ASSERT_TRUE(plain && measured);
    EXPECT_TRUE(control->label_fonts) << "the label font is kept for later exports";
    // Returns int channels so that a failed comparison prints numbers; uint8_t values may be
    // printed as characters.
    const auto at = [](const korvel_testkit::png::Image& image, std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &image.rgba[(std::size_t{y} * image.width + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Column 100 is the middle of the line from 20 to 180.
    EXPECT_EQ(at(*measured, 100, 60), (std::array<int, 3>{194, 65, 12}));  // on the line
    EXPECT_NE(at(*plain, 100, 60), at(*measured, 100, 60));
    // Rows 10 and 100 are 50 and 40 pixels away from the line, where drawing the measurement must
    // leave the sheet unchanged.
    for (const std::uint32_t y : {10u, 100u}) EXPECT_EQ(at(*measured, 100, y), at(*plain, 100, y)) << y;
}

TEST_F(AgentExportKept, AWorkerThatCannotStartKeepsNothing) {
    // Every thread start fails with EAGAIN, which reaches the agent as the system's own error
    // text.
    korvel_base::RefusingSpawner refusing(EAGAIN);
    EXPECT_EQ(answer(refusing), std::string(korvel_base::IoError::from_errno(EAGAIN).text()));
    // With nothing kept, a later identical request can try again instead of repeating this
    // failure.
    EXPECT_FALSE(control->agent_export);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// Every real PDF: its first page is no VUVe sheet, so exporting it fails and writes nothing; a
// SketchUp model has no sheet to export (or the file does not open).
TEST(AgentExportsRealFiles, PdfPagesAndModelsExportNothing) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    std::vector<std::filesystem::path> files;
    for (const char* kind : {"pdf", "skp"})
        if (std::filesystem::is_directory(*root / kind))
            for (const auto& e : std::filesystem::directory_iterator(*root / kind))
                if (e.path().extension() == std::string(".") + kind) files.push_back(e.path());
    // Directory order is unspecified; sorting makes every run open the files in the same sequence.
    std::sort(files.begin(), files.end());
    if (files.empty()) GTEST_SKIP() << "no real PDF or SketchUp files under " << *root;
    TempDir dir;
    Session s;
    // Counts the files that got as far as an export request. Without the check at the end, a run
    // in which every file was skipped would pass.
    std::size_t exported = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto ack = s.open(file.string());
        ASSERT_TRUE(ack && ack->result()) << (ack ? ack->line : "no reply");
        auto done = s.outcome(number(ack->at("operation")));
        ASSERT_TRUE(done);
        // A file that can't be opened is accepted if its operation says "failed"; any other status
        // is an error.
        if (done->at("status") != R"("settled")") {
            EXPECT_EQ(done->at("status"), R"("failed")") << done->line;
            continue;
        }
        auto state = s.state();
        ASSERT_TRUE(state);
        const std::string session = state->at("session");
        // Without a document session there is nothing to export, and `number` would throw on
        // "null".
        if (session == "null") continue;
        const bool pdf = file.extension() == ".pdf";
        const auto path = dir / (file.stem().string() + ".pdf");
        const auto reply = s.until_ready(export_command(number(session), "[0]", "pdf", path));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->error(), error_text("rejected", pdf ? "content.unsupported: Unsupported: PDF files have no VUVe publishing content"
                                                             : "export.nothing"))
            << reply->line;
        // All files share this folder, so it must still be empty after each one.
        EXPECT_TRUE(names_in(dir.path()).empty());
        ++exported;
    }
    EXPECT_GT(exported, 0u);
    s.finish_and_validate();
}

}  // namespace
}  // namespace agent_exports_test
