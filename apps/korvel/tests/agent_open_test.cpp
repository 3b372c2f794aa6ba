// Agents opening files and paging through what they hold: the source loader run in this process,
// the catalogue rows of `list`, the container probe, and `open` and `list` over the real
// program's standard streams.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "agent_process.hpp"
#include "control/actions.hpp"
#include "control/queries.hpp"
#include "control/source_loader.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/blake3.hpp"
#include "korvel_base/hex.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "schema_validator.hpp"

namespace agent_open_test {
namespace {

using korvel_base::json::Value;
using korvel_testkit::TempDir;
using namespace std::chrono_literals;

// 8 * 1024^3 = 2^33 bytes. The tests use it on both sides of the loader's bound: a file of exactly
// this size passes the size check, and one byte more is refused as limit.too_large.
constexpr std::uint64_t eight_gib = 8'589'934'592;

// The digest is 32 bytes, so the text is 64 characters. It uses the program's own hash code, so
// agreement with a reported fingerprint shows which bytes were hashed, while b3sum below checks
// the hash itself from outside.
std::string blake3_hex(const korvel_testkit::Bytes& bytes) {
    const auto digest = korvel_base::blake3::hash(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    return korvel_base::hex::encode(std::span<const std::uint8_t>(digest));
}

// What `b3sum` prints for the file, or none without the program.
std::optional<std::string> b3sum(const std::filesystem::path& file) {
    // A missing program, a failed run and short output all give none, and callers guard with `if
    // (auto digest = ...)`, so the outside check drops out on such a machine instead of failing
    // the test.
    if (!std::filesystem::exists("/usr/bin/b3sum")) return std::nullopt;
    auto r = korvel_testkit::run_process("/usr/bin/b3sum", {"--no-names", file.string()});
    if (r.exit_code != 0 || r.out.size() < 64) return std::nullopt;
    // Cutting at 64 characters drops the newline after the digest.
    return r.out.substr(0, 64);
}

// The result is JSON text, so a string keeps its quotes: a status compares with "settled" in
// quotes, not the bare word. A null pointer gives (none), which stays distinct from a JSON null,
// printed as null.
std::string text_of(const Value* value) { return value ? korvel_base::json::to_text(*value) : std::string("(none)"); }

// Takes a null pointer or a value that is no object and answers null, so calls can be nested
// without a check at each step, as in member(member(&schema, "$defs"), "View"). The pointer leads
// into the object passed in, so the tests keep each reply in a variable while they use its
// members.
const Value* member(const Value* object, std::string_view key) {
    if (!object || !object->is_object()) return nullptr;
    return object->if_object()->find(key);
}

// A file of `size` bytes that takes no room: one hole.
bool sparse_file(const std::filesystem::path& path, std::uint64_t size) {
    // The descriptor closes itself on return. ftruncate extends the empty file, and the hole reads
    // back as zeros. The test of fd comes first, so a failed open returns false without calling
    // ftruncate.
    korvel_base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return fd && ::ftruncate(fd.get(), static_cast<off_t>(size)) == 0;
}

// Several tests rely on there being three entries in this order: Plan at index 0, Roof at 1,
// Section at 2. Index 2 is thus the last valid target, index 9 is not published, and a list offset
// of 3 is the end of the inventory.
korvel_testkit::Bytes three_sheet_project() {
    using korvel_testkit::raster_sheet::Sheet;
    return korvel_testkit::raster_sheet::bxpk_project(
        {Sheet{.title = "Plan", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}},
         Sheet{.title = "Roof", .paper_width = 3, .paper_height = 1.2, .levels = {{100}}},
         Sheet{.title = "Section", .paper_width = 2, .paper_height = 1.5, .levels = {{100}}}});
}

// ---- Names and the container probe ----

TEST(SourceName, LastComponentOrNone) {
    // Trailing slashes and "." steps are ignored when looking for the last component, while a path
    // ending in ".." or holding nothing but the root has no name. The byte 0xFF is not valid UTF-8
    // and comes out as the replacement character U+FFFD, whose UTF-8 bytes are EF BF BD.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"/projects/plan.vuve", "plan.vuve"},
        {"/a/b/", "b"},
        {"/a/b/.", "b"},
        {"//a//b.vuve", "b.vuve"},
        {"/", std::nullopt},
        {"/a/..", std::nullopt},
        {"/.", std::nullopt},
        {"/a/\xff.vuve", "\xEF\xBF\xBD.vuve"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(platform::source_name(path), name) << path;
        // The two functions differ only where there is no name: for "/a/.." source_name gives
        // none, while display_name falls back to the whole path, "/a/..".
        EXPECT_EQ(platform::display_name(path), name.value_or(std::string(path))) << path;
    }
}

TEST(VuveContainerProbe, PackagePictureAndFolder) {
    TempDir dir;
    korvel_testkit::write_file(dir / "plan.vuve", three_sheet_project());
    korvel_testkit::write_file(dir / "picture.png", korvel_testkit::raster_sheet::flat_png(4, 4, {1, 2, 3}));
    std::filesystem::create_directory(dir / "folder");
    auto probe = [](const std::filesystem::path& path) {
        // A folder opens for reading on this system; the probe itself refuses it.
        return platform::file_io::is_vuve_container(korvel_base::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
    };
    // Comparing the probe's result with a bool also requires that it holds an answer. A picture is
    // therefore a successful "no", while the folder below is an error with its own text.
    EXPECT_EQ(probe(dir / "plan.vuve"), true);
    EXPECT_EQ(probe(dir / "picture.png"), false);
    auto folder = probe(dir / "folder");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "source.unavailable: Choose a regular local file");
}

// ---- The loader in this process ----

struct Loaded {
    // Holds either the opened document or the failure, so its truth value tells which one the load
    // produced.
    std::expected<runtime::Document, korvel_app::failure::Failure> document;
    // The text left in the shared slot after the load: the file's fingerprint on success, or the
    // starting value when the loader did not touch it.
    std::string slot;
    // The path the loader sent as a recent reference, or none when it sent nothing.
    std::optional<std::string> sent;
};

// Runs the loader to its end on the calling thread and gathers its three effects: the returned
// document, the shared slot and the message on the channel. The slot starts as "previous", so a
// test can tell an untouched slot from one that was cleared or rewritten.
Loaded load(const std::string& path) {
    auto slot = std::make_shared<korvel_base::PoisonMutex<std::string>>("previous");
    auto [sender, receiver] = korvel_base::Channel<korvel_app::history::RecentReference>::one_slot();
    control::SourceLoader loader{path, std::make_shared<korvel_base::Sender<korvel_app::history::RecentReference>>(std::move(sender)),
                                 slot, nullptr};
    // Nothing sets this flag, so each load ends by itself, with a document or a failure.
    std::atomic<bool> cancel{false};
    Loaded out{control::source_loader(loader, cancel), {}, {}};
    // The slot and the channel are read only after source_loader has returned, so try_recv need
    // not wait: a message that is absent now was never sent.
    out.slot = slot->lock()->get();
    if (auto reference = receiver.try_recv()) out.sent = std::move(*reference);
    return out;
}

TEST(SourceLoader, OpensFingerprintsAndReportsTheAbsolutePath) {
    TempDir dir;
    const auto bytes = three_sheet_project();
    korvel_testkit::write_file(dir / "plan.vuve", bytes);
    // A path with a "." step still reports the canonical path.
    auto loaded = load((dir.path() / "." / "plan.vuve").string());
    ASSERT_TRUE(loaded.document) << loaded.document.error().fmt();
    EXPECT_EQ(loaded.document->catalog().size(), 3u);
    // The fingerprint covers the file's bytes exactly as written, so it can be computed here from
    // the same buffer.
    EXPECT_EQ(loaded.slot, blake3_hex(bytes));
    EXPECT_EQ(loaded.slot.size(), 64u);
    // canonical() removes the "." step and also resolves symbolic links, so the comparison holds
    // even when the temporary directory is reached through a link.
    EXPECT_EQ(loaded.sent, std::filesystem::canonical(dir / "plan.vuve").string());
}

TEST(SourceLoader, FailuresSendNothingAndKeepTheSlot) {
    TempDir dir;
    // Holes let files of 8 GiB exist without using that much disk. The pair sits one byte apart,
    // so the test notices if the bound moves or if its comparison changes between "more than" and
    // "at least".
    ASSERT_TRUE(sparse_file(dir / "over.vuve", eight_gib + 1));
    ASSERT_TRUE(sparse_file(dir / "limit.vuve", eight_gib));
    // An ordinary blocking open of a pipe for reading waits until a writer appears, and none ever
    // does here.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    korvel_testkit::write_file(dir / "picture.png", korvel_testkit::raster_sheet::flat_png(4, 4, {1, 2, 3}));
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"missing.vuve", "source.unavailable: No such file or directory (os error 2)"},
        {"over.vuve", "limit.too_large: source exceeds automation's 8 GiB hash/read bound"},
        // Exactly the bound passes the size check; its zeros are no document.
        {"limit.vuve", "content.unsupported"},
        // Refused at once: a pipe without a writer never holds the loading thread.
        {"pipe", "source.unavailable: Choose a regular local file"},
        {"picture.png", "content.unsupported"},
        // A NUL would cut the path short at the system: the file before it is not opened.
        {(dir / "picture.png").string() + std::string(1, '\0') + "x", "source.unavailable: Invalid argument (os error 22)"},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        // The case with the NUL already carries its full absolute path and is passed on unchanged.
        // Paths travel as std::string, which keeps its length, so the NUL and the "x" after it do
        // reach the loader.
        auto loaded = load(c.name.starts_with('/') ? c.name : (dir / c.name).string());
        ASSERT_FALSE(loaded.document) << c.name;
        const std::string text = loaded.document.error().fmt();
        // Only the start is compared, since some cases give just the key: content.unsupported is
        // followed by more detail, while the other cases spell out their whole text.
        EXPECT_TRUE(text.starts_with(c.expected)) << c.name << ": " << text;
        // A failed load must leave the previous fingerprint in place. Clearing it or writing a
        // partial one would show here.
        EXPECT_EQ(loaded.slot, "previous") << c.name;
        EXPECT_FALSE(loaded.sent) << c.name;
        // The limit applies to every case, so the 8 GiB of zeros must be turned down within it as
        // well, not just the pipe.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.name;
    }
}

// ---- `open` in this process: a pending load is canceled ----

class QuietUi final : public control::UiPort {
public:
    float pixels_per_point() const override { return 1; }
    // Repaint requests can be ignored because the test drives the application itself, by calling
    // poll in a loop.
    void request_repaint() override {}
    void request_repaint_after(korvel_base::Duration) override {}
    // Counting the calls lets the test see that accepted commands clear the request and a refused
    // one does not: the count goes 1, 2 and then stays at 2.
    void clear_flight_request() override { ++flight_clears; }
    int flight_clears = 0;
};

// Calls the actions directly, without a session process, so that the test decides when the
// application takes the loader's result. That makes it certain that the cancel arrives while the
// load is still pending.
TEST(AgentOpenInProcess, TheIdentifiedPendingLoadIsCanceled) {
    TempDir dir;
    korvel_testkit::write_file(dir / "plan.vuve", three_sheet_project());
    // Only the receiving end of the channel is kept. No request comes in that way, as the commands
    // below are handed straight to execute.
    control::ControlState control = control::session_state(
        korvel_base::Channel<korvel_control::QueuedRequest>::unbounded().second, control::EndpointKind::StandardStreams,
        "7-1", std::make_shared<korvel_base::FakeClock>());
    auto app = korvel_app::application::Application::create(korvel_app::reader::project_reading());
    QuietUi ui;
    control::HostRecord host{1280, 720};
    using korvel_control::Command;
    auto opened = control::actions::execute(control, Command{Command::Open{.path = (dir / "plan.vuve").string()}}, app, ui, host);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(korvel_base::json::to_text(*opened), R"({"operation":1,"status":"queued"})");
    // An accepted open records operation 1 as one that concerns a document and still awaits its
    // result. The cancel below names it by that number.
    EXPECT_TRUE(control.operations.at(1).document);
    EXPECT_TRUE(control.operations.at(1).awaiting);
    EXPECT_EQ(ui.flight_clears, 1) << "an accepted open drops a pending walk-or-fly request";
    // The loader's result is taken only by a later frame: the load is still pending here.
    auto canceled = control::actions::execute(control, Command{Command::Cancel{.operation = 1}}, app, ui, host);
    ASSERT_TRUE(canceled) << canceled.error().message;
    EXPECT_EQ(text_of(member(&*canceled, "status")), R"("canceled")");
    EXPECT_EQ(ui.flight_clears, 2) << "so does the cancel";
    // Gives the loading thread up to 2000 turns of at least 1 ms each, about two seconds, and
    // stops early once nothing is pending. Without these turns the next check would pass merely
    // because the result had not been taken yet.
    for (int turn = 0; turn < 2000 && app.reading().load_pending(); ++turn) {
        korvel_app::application::work::poll(app);
        std::this_thread::sleep_for(1ms);
    }
    // The file itself is valid, so a document being open here would mean that the canceled load
    // was still let in.
    EXPECT_FALSE(app.reading().document_open());
    // Canceled is final; a second cancel finds nothing pending.
    auto again = control::actions::execute(control, Command{Command::Cancel{.operation = 1}}, app, ui, host);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "Only the identified pending load can be canceled");
    EXPECT_EQ(ui.flight_clears, 2) << "a refused cancel changes nothing";
}

// ---- The rows of `list` ----

TEST(AgentListRows, KindsTitlesPagesParentsAndIssues) {
    using korvel_app::reader::CatalogEntry;
    // Each entry is set up for one rule of the rows, and fields left alone keep their defaults.
    // The expected text below is exact, so a change to a key, to the key order or to a default
    // shows as well.
    std::vector<CatalogEntry> entries(6);
    entries[0].group = true;
    entries[0].model = true;  // both: a folder
    entries[0].name = "Plans";
    entries[1].parent = 0;
    entries[1].sheet = true;
    entries[1].name = "A-101 Ground";
    entries[1].prefix = "A-101";  // already starts with its prefix and a space
    entries[1].page = std::pair<std::uint64_t, std::uint64_t>{2, 3};
    entries[2].sheet = true;
    entries[2].name = "Ground";
    // Prefix, name and suffix combine to "A-101 / Ground (rev B)". Entry 1 has the same prefix,
    // but its name already begins with "A-101 ", so it is not put in front a second time.
    entries[2].prefix = "A-101";
    entries[2].suffix = "rev B";
    entries[3].model = true;  // nameless
    // An entry with a failure and no kind flag is listed as unsupported rather than left out. Its
    // issue joins the key, the context and the detail: "content.damaged: plan.vuve: bad tile".
    entries[4].failure = korvel_app::failure::Failure::with_context(korvel_app::failure::UserFailure::ContentDamaged,
                                                                    "plan.vuve", "bad tile");
    // Here the name equals the prefix, with no space after it. The title is "A-101" once, not
    // "A-101 / A-101".
    entries[5].sheet = true;
    entries[5].name = "A-101";
    entries[5].prefix = "A-101";

    const auto rows = control::queries::list(entries, 0, 100);
    EXPECT_EQ(korvel_base::json::to_text(Value(rows)),
              R"([{"index":0,"issue":null,"kind":"folder","page":null,"parent":null,"readability":"unknown until activation","title":"Plans"},)"
              R"({"index":1,"issue":null,"kind":"sheet","page":[2,3],"parent":0,"readability":"unknown until activation","title":"A-101 Ground"},)"
              R"j({"index":2,"issue":null,"kind":"sheet","page":null,"parent":null,"readability":"unknown until activation","title":"A-101 / Ground (rev B)"},)j"
              R"({"index":3,"issue":null,"kind":"model","page":null,"parent":null,"readability":"unknown until activation","title":""},)"
              R"({"index":4,"issue":"content.damaged: plan.vuve: bad tile","kind":"unsupported","page":null,"parent":null,"readability":"unknown until activation","title":""},)"
              R"({"index":5,"issue":null,"kind":"sheet","page":null,"parent":null,"readability":"unknown until activation","title":"A-101"}])");
    // A page from the middle keeps the entries' own indices; the last page is short; the end is empty.
    const auto middle = control::queries::list(entries, 4, 100);
    // Entries 4 and 5 remain from offset 4, although 100 were asked for. The first row must say
    // index 4, not 0, because parent values refer to positions in the whole catalogue.
    ASSERT_EQ(middle.size(), 2u);
    EXPECT_EQ(*middle[0].if_object()->find("index"), Value(4));
    EXPECT_EQ(control::queries::list(entries, 1, 2).size(), 2u);
    // An offset equal to the size is a valid, empty page. The session refuses an offset beyond the
    // end, as a later test checks with 4 of 3.
    EXPECT_TRUE(control::queries::list(entries, 6, 100).empty());
}

// ---- `open` and `list` through the real program ----

using agent_process::error_text;
using agent_process::Exchange;
using agent_process::Session;

// stoull throws on text without leading digits, such as (none) or null. A reply lacking the number
// therefore fails the test at once instead of yielding 0.
std::uint64_t number(const std::string& text) { return std::stoull(text); }

// The session's schema narrowed to its definition of a view.
Value view_schema(const Value& schema) {
    // Carries over all of $defs, not just View, so references from View to other definitions still
    // resolve. The top-level $ref then makes View the schema that an instance has to meet.
    korvel_base::json::Object narrowed;
    if (const Value* dialect = member(&schema, "$schema")) narrowed.insert_or_assign("$schema", *dialect);
    if (const Value* defs = member(&schema, "$defs")) narrowed.insert_or_assign("$defs", *defs);
    narrowed.insert_or_assign("$ref", "#/$defs/View");
    return Value(std::move(narrowed));
}

// Separates two kinds of failure. A refusal is an error in the reply itself and uses up no
// operation number, while an accepted open is answered as queued and fails later, in the outcome
// of its operation.
TEST(AgentOpenProcess, RefusedPathsAndFailingOpens) {
    TempDir dir;
    ASSERT_TRUE(sparse_file(dir / "over.vuve", eight_gib + 1));
    ASSERT_TRUE(sparse_file(dir / "limit.vuve", eight_gib));
    ASSERT_EQ(::mkfifo((dir / "pipe.vuve").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.vuve");
    Session s;
    ASSERT_FALSE(s.identity().empty());

    // Refused at once, nothing changed: no operation is opened.
    auto relative = s.open("plan.vuve");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->error(), error_text("rejected", "Use an absolute path; plan.vuve is relative"));
    auto root = s.open("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->error(), error_text("rejected", "Missing source name"));
    auto parent = s.open((dir.path() / "..").string());
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->error(), error_text("rejected", "Missing source name"));
    // No document has been opened yet, so no session number is valid, 0 included.
    auto no_list = s.list(0, 0, 100);
    ASSERT_TRUE(no_list);
    EXPECT_EQ(no_list->error(), error_text("rejected", "Stale document session"));

    // Accepted, then failed by the loader: the status line (the failure) and its key.
    struct Case {
        std::string name;
        std::string detail;
        std::string reason;
    };
    // The folder's text differs from the one the container probe gives for a folder: here the
    // system's own "Is a directory" reaches the status line, under the same key.
    const Case cases[] = {
        {"missing.vuve", "source.unavailable: No such file or directory (os error 2)", "source.unavailable"},
        {"folder.vuve", "source.unavailable: Is a directory (os error 21)", "source.unavailable"},
        {"pipe.vuve", "source.unavailable: Choose a regular local file", "source.unavailable"},
        {"over.vuve", "limit.too_large: source exceeds automation's 8 GiB hash/read bound", "limit.too_large"},
        // Exactly the bound passes the size check; its zeros are no document.
        {"limit.vuve", "content.unsupported: Unsupported: unsupported VUVe container signature", "content.unsupported"},
    };
    // Counts the accepted opens. The first must get number 1, which shows that the three refused
    // opens above consumed none.
    std::uint64_t id = 0;
    // A target the project does not publish fails once the document has loaded.
    korvel_testkit::write_file(dir / "plan.vuve", three_sheet_project());
    // The project has three sheets, so index 9 is well formed but names nothing. The open is still
    // accepted, because the index can only be checked against the loaded catalogue.
    auto missing_target = s.open((dir / "plan.vuve").string(), R"({"kind":"sheet","index":9})");
    ASSERT_TRUE(missing_target);
    EXPECT_EQ(number(missing_target->at("operation")), ++id);
    auto target_done = s.outcome(id);
    ASSERT_TRUE(target_done);
    EXPECT_EQ(target_done->at("status"), R"("failed")") << target_done->line;
    EXPECT_NE(target_done->at("reason"), "null") << target_done->line;
    for (const Case& c : cases) {
        auto ack = s.open((dir / c.name).string());
        ASSERT_TRUE(ack) << c.name;
        EXPECT_EQ(ack->error(), "(none)") << c.name << ": " << ack->line;
        EXPECT_EQ(ack->at("status"), R"("queued")") << c.name;
        EXPECT_EQ(number(ack->at("operation")), ++id) << c.name;
        // The outcome is asked for before the next case opens its file. An open sent while another
        // is still loading supersedes it, and the status would then not be "failed".
        auto done = s.outcome(id);
        ASSERT_TRUE(done) << c.name;
        EXPECT_EQ(done->at("status"), R"("failed")") << c.name << ": " << done->line;
        EXPECT_EQ(done->at("reason"), "\"" + c.reason + "\"") << c.name << ": " << done->line;
        // The detail is encoded by the same JSON writer as the reply, so any escaping matches on
        // both sides. The reason is a plain key and needs only quotes.
        EXPECT_EQ(done->at("detail"), korvel_base::json::to_text(Value(c.detail))) << c.name;
    }
    s.finish_and_validate();
}

TEST(AgentOpenProcess, ProjectSettlesListsAndIsSupersededByTheNextOpen) {
    TempDir dir;
    using korvel_testkit::raster_sheet::Sheet;
    // Two sheets share the group "Plans", and the last argument adds one model. The catalogue
    // therefore has four rows: the folder, its two sheets and the model.
    const auto grouped = korvel_testkit::raster_sheet::bxpk_project(
        {Sheet{.title = "Ground", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}, .groups = {"Plans"}},
         Sheet{.title = "Upper", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}, .groups = {"Plans"}}},
        1);
    const auto project = three_sheet_project();
    korvel_testkit::write_file(dir / "plan.vuve", project);
    korvel_testkit::write_file(dir / "grouped.vuve", grouped);
    // Keeping only the first half of the bytes makes the container signature unrecognizable, so
    // the expected failure below is content.unsupported and not content.damaged.
    auto damaged = project;
    damaged.resize(damaged.size() / 2);
    korvel_testkit::write_file(dir / "damaged.vuve", damaged);
    Session s;

    // The project opens at its third sheet and settles there.
    auto ack = s.open((dir / "plan.vuve").string(), R"({"kind":"sheet","index":2})");
    ASSERT_TRUE(ack);
    ASSERT_EQ(ack->error(), "(none)") << ack->line;
    EXPECT_EQ(korvel_base::json::to_text(*ack->result()), R"({"operation":1,"status":"queued"})");
    auto settled = s.outcome(1);
    ASSERT_TRUE(settled);
    ASSERT_EQ(settled->at("status"), R"("settled")") << settled->line;
    auto state = s.state();
    ASSERT_TRUE(state);
    const Value* view = member(state->result(), "view");
    ASSERT_TRUE(view && view->is_object()) << state->line;
    // The view names the sheet by its catalogue index, so it must repeat the 2 that the open asked
    // for.
    EXPECT_EQ(text_of(member(view, "occurrence")), "2");
    EXPECT_EQ(text_of(member(view, "fingerprint")), "\"" + blake3_hex(project) + "\"");
    if (auto digest = b3sum(dir / "plan.vuve")) EXPECT_EQ(text_of(member(view, "fingerprint")), "\"" + *digest + "\"");
    const std::string session = text_of(member(state->result(), "session"));
    ASSERT_NE(session, "null");
    // Copied as text now, because `view` points into this reply. The schema check needs it at the
    // very end, after the session has finished.
    const std::string view_text = korvel_base::json::to_text(*view);

    // The pages of its three entries.
    const std::uint64_t sid = number(session);
    auto page = s.list(sid, 0, 100);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->error(), "(none)") << page->line;
    EXPECT_EQ(page->at("total"), "3");
    EXPECT_EQ(page->at("offset"), "0");
    EXPECT_EQ(page->at("session"), session);
    EXPECT_EQ(page->at("entries"),
              R"([{"index":0,"issue":null,"kind":"sheet","page":null,"parent":null,"readability":"unknown until activation","title":"Plan"},)"
              R"({"index":1,"issue":null,"kind":"sheet","page":null,"parent":null,"readability":"unknown until activation","title":"Roof"},)"
              R"({"index":2,"issue":null,"kind":"sheet","page":null,"parent":null,"readability":"unknown until activation","title":"Section"}])");
    // With three entries, offset 3 is the end and gives an empty page. Offset 4, below, is
    // refused.
    auto end = s.list(sid, 3, 100);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->at("entries"), "[]");
    // One offset past the end, then the limits just outside 1..100 on either side. Only the first
    // pair has limit 100, which is how the loop below picks the expected message.
    const std::pair<std::uint64_t, std::uint64_t> refused[] = {{4, 100}, {0, 0}, {0, 101}};
    for (const auto& [offset, limit] : refused) {
        auto r = s.list(sid, offset, limit);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->error(), error_text("rejected", limit == 100 ? "Page offset exceeds inventory" : "Page limit must be 1..100"))
            << offset << " " << limit;
    }
    auto other = s.list(sid + 1, 0, 100);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->error(), error_text("rejected", "Stale document session"));

    // A settled open is no pending load. Home keeps the session and shows no view.
    auto cancel = s.mutate(R"({"op":"cancel","operation":1})");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->error(), error_text("rejected", "Only the identified pending load can be canceled"));
    auto home = s.mutate(R"({"op":"home"})");
    ASSERT_TRUE(home);
    // The refused cancel took no number: the open was operation 1 and home is 2.
    EXPECT_EQ(home->at("operation"), "2");
    auto home_done = s.outcome(2);
    ASSERT_TRUE(home_done);
    EXPECT_EQ(home_done->at("status"), R"("settled")") << home_done->line;
    auto at_home = s.state();
    ASSERT_TRUE(at_home);
    EXPECT_EQ(text_of(member(at_home->result(), "session")), session);
    EXPECT_EQ(text_of(member(at_home->result(), "view")), "null");
    EXPECT_EQ(text_of(member(at_home->result(), "home")), "true");
    auto still_listed = s.list(sid, 0, 1);
    ASSERT_TRUE(still_listed);
    EXPECT_EQ(still_listed->error(), "(none)") << still_listed->line;

    // Two opens in a row: the first is superseded, the second settles in a new session with a
    // folder-and-model project.
    auto first = s.open((dir / "plan.vuve").string());
    auto second = s.open((dir / "grouped.vuve").string());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->at("operation"), "3");
    EXPECT_EQ(second->at("operation"), "4");
    // The first open still gets an outcome of its own, so an agent waiting for operation 3 is told
    // that it was replaced instead of waiting forever.
    auto superseded = s.outcome(3);
    ASSERT_TRUE(superseded);
    EXPECT_EQ(superseded->at("status"), R"("superseded")") << superseded->line;
    auto grouped_done = s.outcome(4);
    ASSERT_TRUE(grouped_done);
    EXPECT_EQ(grouped_done->at("status"), R"("settled")") << grouped_done->line;
    auto grouped_state = s.state();
    ASSERT_TRUE(grouped_state);
    const std::string grouped_session = text_of(member(grouped_state->result(), "session"));
    ASSERT_NE(grouped_session, session);
    auto grouped_rows = s.list(number(grouped_session), 0, 100);
    ASSERT_TRUE(grouped_rows);
    EXPECT_EQ(grouped_rows->at("total"), "4") << grouped_rows->line;
    std::vector<std::string> shapes;
    for (const Value& row : *member(grouped_rows->result(), "entries")->if_array())
        shapes.push_back(text_of(member(&row, "kind")) + " " + text_of(member(&row, "parent")) + " " +
                         text_of(member(&row, "title")));
    // Parent is the index of another row: both sheets point to 0, the folder "Plans". The model
    // stands outside the group and has no parent.
    EXPECT_EQ(shapes, (std::vector<std::string>{R"("folder" null "Plans")", R"("sheet" 0 "Ground")", R"("sheet" 0 "Upper")",
                                                R"("model" null "Model 1")"}));

    // A damaged file fails once the reader is idle, with the status line and its reason; the old
    // session is stale.
    auto broken = s.open((dir / "damaged.vuve").string());
    ASSERT_TRUE(broken);
    auto failed = s.outcome(5);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->at("status"), R"("failed")") << failed->line;
    EXPECT_EQ(failed->at("detail"), R"("content.unsupported: Unsupported: unsupported VUVe container signature")");
    EXPECT_EQ(failed->at("reason"), R"("content.unsupported")");
    // The number belonged to the grouped project, which had opened well. The failed open that came
    // after it does not bring that session back.
    auto stale = s.list(number(grouped_session), 0, 100);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->error(), error_text("rejected", "Stale document session"));

    s.finish_and_validate();

    // The view of the settled project is a View by the session's own schema.
    ASSERT_TRUE(member(member(&s.schema(), "$defs"), "View")) << "the schema defines no View";
    const std::vector<std::string> instances{view_text};
    auto verdicts = korvel_control::testing::validate_with_python(view_schema(s.schema()), instances);
    // Without a usable validator only this last check is skipped. Everything the session had to
    // show has been tested by now.
    if (verdicts.unavailable) GTEST_SKIP() << *verdicts.unavailable;
    ASSERT_FALSE(verdicts.failure) << *verdicts.failure;
    EXPECT_TRUE(verdicts.valid[0]) << view_text << ": " << verdicts.reasons[0];
}

TEST(AgentOpenProcess, WhileLoadingTheStateShowsNoView) {
    TempDir dir;
    // Enough sheets that opening them outlasts the frame that answers the state beside the open.
    std::vector<korvel_testkit::raster_sheet::Sheet> sheets(1024);
    // Every sheet needs its own title and level. The number of sheets is what makes the load long,
    // not the size of any one of them.
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        sheets[i].title = "Sheet " + std::to_string(i + 1);
        sheets[i].paper_width = 4;
        sheets[i].paper_height = 3;
        sheets[i].levels = {{100}};
        sheets[i].thumbnails = false;
    }
    const auto file = dir / "large.vuve";
    korvel_testkit::write_file(file, korvel_testkit::raster_sheet::bxcn_project(sheets));
    Session s;
    // Both requests go out together so that the state is answered while the file is still loading.
    // With the state sent only after the open's reply, the load could already be over.
    const auto replies = s.ask_together({s.open_request(file.string()), R"({"api":1,"command":{"op":"state"}})"});
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(korvel_base::json::to_text(*replies[0].result()), R"({"operation":1,"status":"queued"})") << replies[0].line;
    // While a load runs, "loading" is a string and the view is null. Once the operation has
    // settled it is the other way round: "loading" is null and the view is an object.
    const Value* loading = member(replies[1].result(), "loading");
    EXPECT_TRUE(loading && loading->is_string()) << replies[1].line;
    EXPECT_EQ(replies[1].at("view"), "null");
    auto done = s.outcome(1);
    ASSERT_TRUE(done);
    ASSERT_EQ(done->at("status"), R"("settled")") << done->line;
    auto shown = s.state();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->at("loading"), "null");
    const Value* view = member(shown->result(), "view");
    ASSERT_TRUE(view && view->is_object()) << shown->line;
    if (auto digest = b3sum(file)) EXPECT_EQ(text_of(member(view, "fingerprint")), "\"" + *digest + "\"");
    s.finish_and_validate();
}

// ---- Real files ----

// What `tavlix --list` says of a file: its rows, or its failure text.
struct Listed {
    // No value means that the listing failed, or printed nothing usable. An empty array is a
    // listing that succeeded and found no entries, and the caller treats the two differently.
    std::optional<korvel_base::json::Array> rows;
    std::string failure;
};
Listed listed(const std::filesystem::path& file) {
    auto r = korvel_testkit::run_process(korvel_testkit::built_program("apps/korvel/tavlix"), {"--list", file.string()});
    Listed out;
    if (r.exit_code == 0) {
        auto line = korvel_base::json::parse(r.out);
        if (line && member(&*line, "entries") && member(&*line, "entries")->is_array())
            out.rows = *member(&*line, "entries")->if_array();
        return out;
    }
    // Cutting off the program's own lead-in leaves text that begins with the failure key, which
    // the caller compares with the operation's reason. Text without this lead-in is kept whole.
    constexpr std::string_view prefix = "Tavlix: cannot list project: ";
    out.failure = r.err.starts_with(prefix) ? r.err.substr(prefix.size()) : r.err;
    while (out.failure.ends_with('\n')) out.failure.pop_back();
    return out;
}

// The page count pdfinfo reads, or none.
std::optional<std::uint64_t> pdf_pages(const std::filesystem::path& file) {
    auto r = korvel_testkit::run_process("/usr/bin/pdfinfo", {file.string()});
    if (r.exit_code != 0) return std::nullopt;
    std::smatch m;
    static const std::regex pages(R"(\nPages:\s+([0-9]+))");
    // The pattern begins with a newline so that "Pages:" matches only at the start of a line. The
    // newline added in front lets it match on the very first line too.
    const std::string text = "\n" + r.out;
    if (!std::regex_search(text, m, pages)) return std::nullopt;
    return std::stoull(m[1].str());
}

// Every page of a PDF is listed with its position, the page of a document of one too; its title
// is its label, trimmed.
TEST(AgentOpenPdf, EveryPageCarriesItsPosition) {
    TempDir dir;
    const auto library = dir / "engine" / "libscripted.so";
    std::filesystem::create_directories(library.parent_path());
    std::filesystem::copy_file(KORVEL_PDF_FAKE_ENGINE, library);
    // The version file is placed beside the library, and both sit in a folder of their own under
    // the temporary directory, apart from the PDFs the test writes.
    korvel_testkit::write_file(library.parent_path() / "PDFIUM_VERSION", std::string_view("BUILD=8166\n"));
    // The variable points the session's process at the scripted engine. Each PDF below is then a
    // short script that gives page sizes and labels.
    Session s({{"KORVEL_PDFIUM_LIBRARY", library.string()}});
    struct Case {
        std::string_view name;
        std::string_view script;
        std::string entries;
    };
    // The second script labels only page 0, so the first row is titled "Cover" and the second has
    // an empty title. A missing label is not replaced by a page number, and the position is
    // carried by "page" alone, as [2,2].
    const Case cases[] = {
        {"one page", "%PDF-scripted\npage 612 792\n",
         R"([{"index":0,"issue":null,"kind":"sheet","page":[1,1],"parent":null,"readability":"unknown until activation","title":""}])"},
        {"two pages", "%PDF-scripted\npage 612 792\nlabel 0 20 43 6f 76 65 72 20\npage 792 612\n",
         R"([{"index":0,"issue":null,"kind":"sheet","page":[1,2],"parent":null,"readability":"unknown until activation","title":"Cover"},)"
         R"({"index":1,"issue":null,"kind":"sheet","page":[2,2],"parent":null,"readability":"unknown until activation","title":""}])"},
    };
    std::uint64_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (std::string(c.name) + ".pdf");
        korvel_testkit::write_file(file, c.script);
        auto ack = s.open(file.string());
        ASSERT_TRUE(ack);
        ASSERT_EQ(ack->error(), "(none)") << ack->line;
        auto done = s.outcome(++id);
        ASSERT_TRUE(done);
        ASSERT_EQ(done->at("status"), R"("settled")") << done->line;
        auto state = s.state();
        ASSERT_TRUE(state);
        // The session number is taken from the state again for each file, because a newly opened
        // document gets a new one and the previous number goes stale.
        auto page = s.list(number(text_of(member(state->result(), "session"))), 0, 100);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->at("entries"), c.entries) << page->line;
    }
}

// Every real PDF and SketchUp file: the open settles and `list` gives what `--list` prints, or
// the open fails as the listing does; a file that lists but does not open fails with its reading
// text.
TEST(AgentOpenRealFiles, OpenSettlesAndListsAsTheListingDoes) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    std::vector<std::filesystem::path> files;
    for (std::string_view kind : {"pdf", "skp"})
        for (const std::string& name : korvel_testkit::real_fixture_names(kind, std::string(".") + std::string(kind)))
            files.push_back(*root / kind / name);
    if (files.empty()) GTEST_SKIP() << "no real PDF or SketchUp files under " << root->string();
    const bool have_pdfinfo = std::filesystem::exists("/usr/bin/pdfinfo");
    Session s;
    std::vector<std::string> views;  // of the settled files, checked against the View schema
    // Counts every accepted open, including those that fail. It is raised before any `continue`
    // below, so it stays in step with the session's own numbering.
    std::uint64_t id = 0;
    std::size_t settled = 0;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        SCOPED_TRACE(name);
        // The listing comes from a separate run of the program and serves as the expected result,
        // so no expected rows have to be kept for each real file.
        const Listed listing = listed(file);
        auto ack = s.open(file.string());
        ASSERT_TRUE(ack);
        ASSERT_EQ(ack->error(), "(none)") << ack->line;
        auto done = s.outcome(++id);
        ASSERT_TRUE(done);
        const std::string status = done->at("status");
        if (!listing.rows) {
            EXPECT_EQ(status, R"("failed")") << done->line;
            // The failure's key is the operation's reason, and its text is on the status line.
            const std::string key = listing.failure.substr(0, listing.failure.find(':'));
            // The key is what precedes the first colon: "content.unsupported: Unsupported: ..."
            // gives content.unsupported. Only the key is compared, not the wording after it.
            EXPECT_EQ(done->at("reason"), "\"" + key + "\"") << listing.failure << " / " << done->line;
            continue;
        }
        if (status == R"("failed")") {
            // Every real SketchUp file that lists opens.
            ADD_FAILURE() << name << " lists but does not open: " << done->line;
            // The mismatch is recorded without stopping, so one bad file does not hide the results
            // of those after it.
            continue;
        }
        ASSERT_EQ(status, R"("settled")") << done->line;
        ++settled;
        auto state = s.state();
        ASSERT_TRUE(state);
        const std::string session = text_of(member(state->result(), "session"));
        ASSERT_NE(session, "null");
        const Value* view = member(state->result(), "view");
        ASSERT_TRUE(view && view->is_object()) << state->line;
        views.push_back(korvel_base::json::to_text(*view));
        if (auto digest = b3sum(file)) EXPECT_EQ(text_of(member(view, "fingerprint")), "\"" + *digest + "\"");
        const std::size_t total = listing.rows->size();
        std::vector<Value> rows;
        // Reads the whole catalogue in pages of 100, the largest limit allowed: 250 rows take
        // offsets 0, 100 and 200. The `offset == 0` part asks for one page even when the listing
        // is empty, so that its total of 0 is checked as well.
        for (std::uint64_t offset = 0; offset < total || offset == 0; offset += 100) {
            auto page = s.list(number(session), offset, 100);
            ASSERT_TRUE(page);
            ASSERT_EQ(page->error(), "(none)") << page->line;
            EXPECT_EQ(page->at("total"), std::to_string(total));
            for (const Value& row : *member(page->result(), "entries")->if_array()) rows.push_back(row);
            if (total == 0) break;
        }
        // This has to stop the test on a mismatch, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(rows.size(), total);
        // The page count is known only for a PDF, and only with pdfinfo installed. Otherwise it is
        // none and the position check below is left out.
        const auto pages = file.extension() == ".pdf" && have_pdfinfo ? pdf_pages(file) : std::nullopt;
        for (std::size_t i = 0; i < total; ++i) {
            const Value& expected = (*listing.rows)[i];
            const Value& row = rows[i];
            EXPECT_EQ(text_of(member(&row, "kind")), text_of(member(&expected, "kind"))) << i;
            EXPECT_EQ(text_of(member(&row, "parent")), text_of(member(&expected, "parent"))) << i;
            // The reader names a SketchUp model after its file, where the listing prints the
            // catalogue's own title.
            const std::string title = text_of(member(&expected, "title"));
            const std::string shown = text_of(member(&row, "title"));
            // For a file house.skp the title "house" is accepted whatever the listing says. Any
            // other title must equal the listing's, where a null title in the listing corresponds
            // to an empty one here.
            const bool by_file = file.extension() == ".skp" && shown == korvel_base::json::to_text(Value(file.stem().string()));
            if (!by_file) EXPECT_EQ(shown, title == "null" ? std::string(R"("")") : title) << i;
            // Every page shows its position, the page of a document of one too.
            if (pages)
                EXPECT_EQ(text_of(member(&row, "page")), "[" + std::to_string(i + 1) + "," + std::to_string(*pages) + "]")
                    << i;
        }
    }
    // Without this the test could pass on a set of files that all fail, having compared no rows at
    // all.
    EXPECT_GT(settled, 0u);
    s.finish_and_validate();
    auto verdicts = korvel_control::testing::validate_with_python(view_schema(s.schema()), views);
    if (verdicts.unavailable) GTEST_SKIP() << *verdicts.unavailable;
    ASSERT_FALSE(verdicts.failure) << *verdicts.failure;
    // Verdicts come back in the order of the instances, so index i reports on the i-th settled
    // view. All views are checked in a single run of the validator.
    for (std::size_t i = 0; i < views.size(); ++i) EXPECT_TRUE(verdicts.valid[i]) << views[i] << ": " << verdicts.reasons[i];
}

}  // namespace
}  // namespace agent_open_test
