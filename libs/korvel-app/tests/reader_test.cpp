// The reader: the loading task and its progress on generated projects, and the reader state with
// its navigation, cancellation and parked outcomes, pumped as the frame loop pumps it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace reader_test {
namespace {

using namespace korvel_app;
using namespace korvel_app::reader;
using failure::Failure;
using failure::UserFailure;
using korvel_testkit::Bytes;
namespace writer = korvel_testkit::raster_sheet;
namespace status = application::status;

// A document that does not open is thrown with its display text instead of being returned as a
// failure, so a broken fixture cannot pass for an outcome under test.
Document document_of(Bytes bytes) {
    auto opened = Document::open(std::make_shared<korvel_testkit::MemorySource>(std::move(bytes)), 25'165'824);
    if (!opened) throw std::runtime_error(opened.error().display_text());
    return std::move(*opened);
}

// Rows: 0 a sheet whose last tile is no picture, 1 a readable sheet of 1000 × 600, 2 a model.
Bytes damaged_good_model() {
    // Only one tile is spoiled, so the sheet still gets a normal catalog row with its title, and
    // the damage shows only when the sheet itself is read.
    writer::Sheet damaged{.title = "Damaged"};
    damaged.replace["0_1_1_1.png"] = korvel_testkit::ascii("not a picture");
    writer::Sheet good{.title = "Plan"};
    // The second argument adds one model after the sheets, which is why the model is row 2.
    return writer::bxpk_project({damaged, good}, 1);
}

// Builds a job that runs without a reader: it gets its own cancel flag, an empty timing slot for
// the task to fill, and a progress handle that is current. Tests replace single steps or members
// before they run it.
loading::LoadJob job_of(loading::LoadRequest request, SheetSteps steps = default_sheet_steps()) {
    auto state = loading::make_progress_state();
    // The stored progress starts at none of three in the sheet stage, so each finished step of a
    // sheet read can be counted from here.
    loading::restart_progress(state, std::pair{1u, loading::Progress{1, 3, 0, loading::stage::sheet}});
    return loading::LoadJob{std::move(request), fresh_cancel_flag(), std::move(steps), loading::current_handle(state),
                            std::make_shared<korvel_base::PoisonMutex<std::optional<std::chrono::nanoseconds>>>()};
}

// The result points into `outcome`, so callers keep the outcome in a variable for as long as they
// use it. It is null for any outcome other than a failure, which the tests assert before they
// dereference it.
const Failure* failure_of(const loading::LoadOutcome& outcome) {
    const auto* failed = std::get_if<loading::outcome::Failed>(&outcome);
    return failed ? &failed->failure : nullptr;
}

// Copies the value out while the lock is held; the lock is released at the end of the expression,
// so a step that runs inside the task may call this too.
loading::Progress stored(const loading::ProgressState& state) { return (*state->lock())->current; }

// The flag is set before the task starts, so no sheet is delivered. The task must still call
// `notify` exactly once and fill the timing slot, because whoever waits for the job learns of its
// end only in that way.
TEST(LoadingTask, APresetCancelStillTimesAndNotifies) {
    int notified = 0;
    auto job = job_of(loading::request::Sheet{1, make_session(document_of(damaged_good_model()))});
    job.cancel->store(true);
    job.notify = std::make_shared<const std::function<void()>>([&] { ++notified; });
    // Keeps a share of the timing slot, since the job is moved into the task on the next line.
    const auto timing = job.timing;
    const auto outcome = loading::run_loading_task(std::move(job));
    ASSERT_NE(failure_of(outcome), nullptr);
    EXPECT_EQ(*failure_of(outcome), Failure(UserFailure::Cancelled));
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE((*timing->lock())->has_value());
}

// Candidates are tried in order until one reads. `entry` is the catalog row that was read and
// `position` its place among the candidates. A model is passed over but still counts, so {2, 0, 1}
// gives position 2; an index past the catalog does not count, so {99, 0, 1} gives position 1, just
// as {0, 1} would.
TEST(LoadingTask, FirstReadableSheet) {
    const auto session = make_session(document_of(damaged_good_model()));
    const struct {
        std::string_view name;
        std::vector<std::uint64_t> candidates;
        std::optional<std::uint64_t> entry;
        std::uint64_t position;
        std::string failure;  // its text when no candidate reads
    } cases[] = {
        {"an empty list", {}, std::nullopt, 0, "content.damaged"},
        {"only models", {2, 2}, std::nullopt, 0, "content.damaged"},
        {"model, unreadable sheet, readable sheet", {2, 0, 1}, 1, 2, ""},
        {"an index past the catalog changes nothing", {99, 0, 1}, 1, 1, ""},
        {"only the unreadable sheet", {0}, std::nullopt, 0, "content.damaged: content.damaged: Damaged: Malformed: "},
    };
    // The job is run on the test's own thread, so its outcome is there when the call returns and
    // nothing has to be pumped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = loading::run_loading_task(job_of(loading::request::FirstReadableSheet{session, c.candidates}));
        if (c.entry) {
            const auto* ready = std::get_if<loading::outcome::SheetReady>(&outcome);
            ASSERT_NE(ready, nullptr) << failure_of(outcome)->fmt();
            EXPECT_EQ(ready->entry, *c.entry);
            EXPECT_EQ(ready->position, c.position);
            EXPECT_EQ(ready->content->levels[0].width, 1000u);
            EXPECT_EQ(ready->links->note, std::nullopt);  // read, and nothing placed yet
            EXPECT_TRUE(ready->elements->elements.empty());
        } else {
            // With no readable candidate the code is content.damaged in all three cases. It stands
            // bare when no sheet was tried, and carries the last sheet's own failure with its
            // title when one was.
            ASSERT_NE(failure_of(outcome), nullptr);
            EXPECT_TRUE(failure_of(outcome)->fmt().starts_with(c.failure)) << failure_of(outcome)->fmt();
            // The prefix check above would also accept a longer text, so the cases that expect the
            // bare code are compared in full.
            if (c.failure == "content.damaged") EXPECT_EQ(failure_of(outcome)->fmt(), "content.damaged");
        }
    }
}

// A story drawing placed at `s` (paper units to model units).
korvel_testkit::layout::Drawing story_at(std::string_view s) {
    // The scale stands on the diagonal of the first two rows, and 5 and 7 are offsets that must
    // not affect it. For "0.01" the rows are "0.01,0,0,5" and "0,0.01,0,7". The factor is passed
    // as text so that the layout holds exactly the digits the test names.
    korvel_testkit::layout::Drawing d;
    d.transformation = korvel_testkit::layout::Transformation{{std::string(s) + ",0,0,5", "0," + std::string(s) + ",0,7", "0,0,1,0"}};
    d.views[0].geometry = korvel_testkit::layout::Geometry{.type = "Story"};
    return d;
}

// The published scale is the reciprocal of the drawing's factor: 1 / 0.01 = 100 is Exact, while 1
// / 0.4 = 2.5 is Approximate. Two drawings of 1:100 and 1:50 have no common scale and give Mixed,
// and a layout without a placed drawing gives None.
TEST(LoadingTask, ASheetCarriesTheScaleItsLayoutPublishes) {
    namespace layout = korvel_testkit::layout;
    const struct {
        std::string_view name;
        std::vector<layout::Drawing> drawings;  // none: the plain layout of the writer
        SheetScale scale;
    } cases[] = {
        {"1:100", {story_at("0.01")}, sheet_scale::Exact{100}},
        {"1:2.5", {story_at("0.4")}, sheet_scale::Approximate{2.5}},
        {"1:100 and 1:50", {story_at("0.01"), story_at("0.02")}, sheet_scale::Mixed{}},
        {"no drawing", {}, sheet_scale::None{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writer::Sheet sheet{.title = "Plan"};
        if (!c.drawings.empty())
            sheet.layout = [drawings = c.drawings](const std::string& id, const std::string& w, const std::string& h) {
                // The writer calls this with the id and size it uses for the sheet, so the layout
                // agrees with the package around it and only the drawings differ from case to
                // case.
                layout::Layout l;
                l.id = id;
                l.width = w;
                l.height = h;
                l.drawings = drawings;
                return l.text();
            };
        const auto outcome = loading::run_loading_task(
            job_of(loading::request::Sheet{0, make_session(document_of(writer::bxpk_project({sheet}, 1)))}));
        const auto* ready = std::get_if<loading::outcome::SheetReady>(&outcome);
        ASSERT_NE(ready, nullptr) << failure_of(outcome)->fmt();
        // The variants are compared inside EXPECT_TRUE, which prints no values, so the index of
        // the alternative that came out is added to the message.
        EXPECT_TRUE(ready->scale == c.scale) << ready->scale.index();
    }
}

// Scripted steps: the first candidate's resolution may report a cancel, or its elements may fail
// after it reported two of three; the others read as the real steps do.
TEST(LoadingTask, CandidatesStopAtACancelAndProgressHoldsAcrossThem) {
    // Row 1 is the readable sheet, so whatever fails below comes from the scripted steps and not
    // from the file.
    const auto session = make_session(document_of(damaged_good_model()));
    std::vector<std::uint64_t> resolved;
    SheetSteps cancelling = default_sheet_steps();
    cancelling.resolve = [&](const Document& d, std::uint64_t entry, const std::atomic<bool>& cancel)
        -> std::expected<ResolvedContent, Failure> {
        // Recording by reference works because the task runs on this thread and ends before
        // `resolved` is read.
        resolved.push_back(entry);
        if (entry == 1) return std::unexpected(Failure(UserFailure::Cancelled));
        return resolve_sheet_content(d, entry, cancel);
    };
    // The list names the same sheet twice, so a task that treated the cancel like an unreadable
    // sheet would go on to the second candidate and leave two entries in `resolved`.
    const auto stopped =
        loading::run_loading_task(job_of(loading::request::FirstReadableSheet{session, {1, 1}}, cancelling));
    ASSERT_NE(failure_of(stopped), nullptr);
    EXPECT_EQ(failure_of(stopped)->code, UserFailure::Cancelled);
    EXPECT_EQ(resolved, (std::vector<std::uint64_t>{1}));

    // The same sheet twice: the first attempt's elements fail after two of three were reported.
    auto job = job_of(loading::request::FirstReadableSheet{session, {1, 1}});
    // Holds the progress state beyond the job, which is moved into the task, so that the steps and
    // the final check can read it.
    const auto state = job.progress.state;
    int attempts = 0;
    std::optional<loading::Progress> seen_by_second;
    // Within one attempt the links are read before the elements, and only the elements step raises
    // `attempts`. A value of 1 here therefore means the second attempt, after its resolution has
    // reported one of three.
    job.sheet_steps.links = [&](const Document& d, std::uint64_t entry, const EntryContent& content,
                                const std::atomic<bool>& cancel) {
        if (attempts == 1) seen_by_second = stored(state);
        return read_sheet_links(d, entry, content, cancel);
    };
    job.sheet_steps.elements = [&](const Document& d, std::uint64_t entry, const EntryContent& content,
                                   const std::atomic<bool>& cancel) -> std::expected<sheet::SheetTables, Failure> {
        // The old value is tested, so only the first call fails. By then two of three steps have
        // been reported, and the failure sends the task to the next candidate.
        if (attempts++ == 0) return std::unexpected(Failure::with_detail(UserFailure::ViewerFailed, "elements refused"));
        return read_sheet_elements(d, entry, content, cancel);
    };
    const auto read = loading::run_loading_task(std::move(job));
    ASSERT_TRUE(std::holds_alternative<loading::outcome::SheetReady>(read));
    // Both candidates are row 1, so the position, not the entry, shows that the second attempt was
    // the one that succeeded.
    EXPECT_EQ(std::get<loading::outcome::SheetReady>(read).position, 1u);
    ASSERT_TRUE(seen_by_second.has_value());
    EXPECT_EQ(*seen_by_second, (loading::Progress{1, 3, 2, loading::stage::sheet}));  // its own "1 of 3" was ignored
    EXPECT_EQ(stored(state), (loading::Progress{1, 3, 3, loading::stage::sheet}));
}

// A poisoned session must come out as internal for both kinds of request. In particular, the
// search through candidates must not turn it into content.damaged, because the fault lies in the
// session and not in any sheet.
TEST(LoadingTask, APoisonedSessionIsInternal) {
    const auto session = make_session(document_of(damaged_good_model()));
    session->poison();
    for (loading::LoadRequest request : {loading::LoadRequest(loading::request::Sheet{1, session}),
                                         loading::LoadRequest(loading::request::FirstReadableSheet{session, {1}})}) {
        const auto outcome = loading::run_loading_task(job_of(std::move(request)));
        ASSERT_NE(failure_of(outcome), nullptr);
        EXPECT_EQ(failure_of(outcome)->fmt(), "internal: poisoned lock: another task failed inside");
    }
}

// The members are, in order: whether there are numbers, the total, the amount done and the stage.
// A report replaces the stored value when its stage is higher, when the stage is equal and more is
// done, or when it brings the first numbers of that stage. Thus {1, 3, 1, 6} ignores stage 3 with
// two done, while stage 7 wins even without numbers. A state marked `no_load` takes no report.
TEST(LoadingProgress, Rules) {
    using P = loading::Progress;
    const struct {
        std::string_view name;
        P before;
        P report;
        P after;
    } cases[] = {
        {"a later stage", {1, 3, 2, 6}, {0, 0, 0, 7}, {0, 0, 0, 7}},
        {"a lower stage", {1, 3, 1, 6}, {1, 2, 2, 3}, {1, 3, 1, 6}},
        {"more done", {1, 3, 1, 6}, {1, 3, 2, 6}, {1, 3, 2, 6}},
        {"not more done", {1, 3, 2, 6}, {1, 3, 2, 6}, {1, 3, 2, 6}},
        {"numbers after none", {0, 0, 0, 1}, {1, 9, 0, 1}, {1, 9, 0, 1}},
        {"nothing replaces no load", {loading::no_load, 0, 0, 0}, {1, 3, 3, 6}, {loading::no_load, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = loading::make_progress_state();
        loading::restart_progress(state, std::pair{0u, c.before});
        loading::progress(loading::current_handle(state), c.report);
        EXPECT_EQ(stored(state), c.after);
    }
    // A restart cuts off the handles given out before it. Both restarts store the same values, so
    // the ignored report of three of three can only be explained by the handle being old.
    const auto state = loading::make_progress_state();
    loading::restart_progress(state, std::pair{0u, P{1, 3, 0, 6}});
    const auto stale = loading::current_handle(state);
    loading::restart_progress(state, std::pair{0u, P{1, 3, 0, 6}});
    loading::progress(stale, {1, 3, 3, 6});
    EXPECT_EQ(stored(state), (P{1, 3, 0, 6}));
}

// The stage is the phase plus one, held in one byte. A total of 0 means no numbers, so 5 of 0
// becomes {0, 0, 0, 1}. The amount done is capped at the total, so 7 of 4 becomes 4 of 4, and both
// are capped to 32 bits, so 2^40 becomes 4294967295.
TEST(LoadingProgress, StageReportsClamp) {
    using P = loading::Progress;
    const struct {
        std::uint8_t phase;
        std::uint64_t done, total;
        P after;
    } cases[] = {
        {0, 5, 0, {0, 0, 0, 1}},
        {1, 7, 4, {1, 4, 4, 2}},
        {0, 1ull << 40, 1ull << 40, {1, 0xFFFF'FFFF, 0xFFFF'FFFF, 1}},
        {255, 0, 2, {1, 2, 0, 0}},  // phase 255 gives stage 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.phase));
        const auto state = loading::make_progress_state();
        // Starts from stage 0 without numbers, so that even the report of phase 255, which also
        // has stage 0, gets through as the first numbers of its stage.
        loading::restart_progress(state, std::pair{0u, P{0, 0, 0, 0}});
        loading::report_stage_progress(loading::current_handle(state), c.phase, c.done, c.total);
        EXPECT_EQ(stored(state), c.after);
    }
}

// The ending is matched without regard to case and only at the very end, so "Tower.skp.bak" stays
// whole. A name that is nothing but the ending is kept, since removing it would leave an empty
// name. The other kinds give no display name, even for a name that ends in ".SKP".
TEST(DisplayName, SketchUpNamesLoseTheirExtension) {
    using korvel_content::lib::SourceKind;
    const struct {
        SourceKind kind;
        std::string_view name;
        std::optional<std::string> shown;
    } cases[] = {
        {SourceKind::SketchUp, "Tower.SKP", "Tower"},   {SourceKind::SketchUp, "tower.skp", "tower"},
        {SourceKind::SketchUp, ".skp", ".skp"},         {SourceKind::SketchUp, "Tower.skp.bak", "Tower.skp.bak"},
        {SourceKind::Vuve, "Tower.SKP", std::nullopt}, {SourceKind::Pdf, "plan.pdf", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(korvel_content::lib::display_name(c.kind, c.name), c.shown);
    }
}

// ---- The reader state, pumped ----------------------------------------------------------------

loading::Opener opener_of(Bytes bytes) {
    // The lambda owns a copy of the bytes and passes on a fresh copy at each call, so it can
    // outlive the caller's buffer and be run more than once.
    return [bytes](const std::atomic<bool>&) -> std::expected<Document, Failure> { return document_of(bytes); };
}

// Pumps until nothing is pending, running or parked; parked outcomes are taken as the core takes
// them when `take` is set.
void pump_until_idle(ProjectReader& reader, bool take = true) {
    // Each waiting turn sleeps a millisecond, so a load that hangs fails the test after about five
    // seconds or a little more instead of blocking the run.
    for (int turn = 0; turn < 5000; ++turn) {
        const Parked parked = reader.pump();
        if (parked != Parked::Nothing) {
            // Leaves the outcome parked, so that the caller can accept or refuse it.
            if (!take) return;
            // An empty verdict accepts the outcome. Accepting an opened project can start the read
            // of its first sheet, so the loop goes round again instead of returning.
            reader.open_helper(std::nullopt);
            continue;
        }
        if (!reader.state().load_pending()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // FAIL returns from this helper only, and the calling test goes on to its own checks.
    FAIL() << "the reader did not become idle";
}

// Returns once the opening and the sheet read that follows have settled. A failed load settles
// too, so the tests check the state before they rely on content. The document comes from memory
// through the opener, not from the path.
std::unique_ptr<ProjectReader> opened(Bytes bytes, ProjectReader::Options options = {}) {
    auto reader = project_reading(std::move(options));
    reader->open_document(loading::make_open_job(opener_of(std::move(bytes))), "/projects/plan.vuve", std::nullopt);
    pump_until_idle(*reader);
    return reader;
}

// A reader accounts in the ledger it is given; without one it keeps a limited ledger of its own.
TEST(Reader, AccountsInTheLedgerItIsGiven) {
    using korvel_content::reservation::ResourceLedger;
    const ResourceLedger given = ResourceLedger::unbounded();
    ProjectReader::Options options;
    // The option receives a copy, yet `same_as` must hold below: copies of a ledger stand for the
    // same account.
    options.ledger = given;
    const auto reader = project_reading(std::move(options));
    EXPECT_TRUE(reader->ledger().same_as(given));
    const auto own = project_reading();
    EXPECT_FALSE(own->ledger().same_as(given));
    const auto limited = own->ledger().snapshot(false);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->effective_device_budget, 67'108'864u);
}

TEST(Reader, OpensAndShowsTheFirstSheet) {
    writer::Sheet damaged{.title = "Damaged"};
    damaged.replace["0_1_1_1.png"] = korvel_testkit::ascii("not a picture");
    // The damaged sheet comes second, so the first one can be shown, while the damaged one still
    // has its row and title in the catalog.
    auto reader = opened(writer::bxpk_project({writer::Sheet{.title = "Plan"}, damaged}, 1));
    const auto& state = reader->state();
    ASSERT_TRUE(state.document_open());
    ASSERT_EQ(state.catalog.size(), 3u);
    EXPECT_EQ(state.catalog[1].title, "Damaged");
    EXPECT_TRUE(state.catalog[2].model);
    EXPECT_EQ(state.content_index, 0u);
    ASSERT_NE(state.sheet_image, nullptr);
    EXPECT_EQ(state.sheet_image->width, 1000u);
    ASSERT_TRUE(state.sheet_image->paper_size.has_value());
    // The size is in metres: 1000 pixels at 100 per inch are 10 inches, and 10 × 0.0254 = 0.254.
    EXPECT_NEAR((*state.sheet_image->paper_size)[0], 0.254, 1e-12);
    EXPECT_EQ(status::text(state.status), "Plan / 1000 x 600 source px / progressive detail");
    EXPECT_EQ(state.browser_selection, 0u);
    EXPECT_EQ(reader->open_project()->session_id, state.document_revision);

    // The start rule reads only what the catalog knows: a damaged first sheet is tried and fails
    // with its name as the subject.
    auto failed = opened(damaged_good_model());
    // `opened` returned although the sheet did not read: the project stays open, the failure is
    // kept in the state and there is no content.
    ASSERT_TRUE(failed->state().last_failure.has_value());
    EXPECT_EQ(failed->state().last_failure->code, UserFailure::ContentDamaged);
    EXPECT_EQ(failed->state().last_failure->context, "Damaged");
    EXPECT_FALSE(failed->state().sheet_content);
}

// A reader asked for overviews parks every sheet it reads with the sheet's first image: the
// thumbnail (the whole sheet), else the first tile of its coarsest level (the part of the sheet
// that tile covers); a reader not asked makes none.
TEST(Reader, ASheetReadCarriesItsFirstImageWhenAsked) {
    constexpr std::array<std::uint8_t, 3> green{0x20, 0xA0, 0x40};
    // `coverage` is the part of the sheet's width and height that the image shows. It stays empty
    // in the case that makes no overview, where it is not compared.
    struct Case {
        const char* name;
        bool asked;
        bool thumbnails;
        std::vector<writer::Level> levels;
        std::array<float, 2> coverage;
    };
    const Case cases[] = {
        {"the thumbnail", true, true, {{100}, {50}}, {1, 1}},
        // The 60-dpi level is 600 by 360 pixels: its first tile is 512 of the 600 columns.
        {"the coarsest level's first tile", true, false, {{100}, {60}}, {512.0f / 600, 1}},
        {"not asked", false, true, {{100}, {50}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writer::Sheet sheet{.title = "Plan", .levels = c.levels, .thumbnails = c.thumbnails};
        // One flat colour over the whole sheet lets the first pixel prove the picture, whichever
        // image it was made from and whatever its size.
        sheet.flat = green;
        auto reader = project_reading();
        // Set before the document is opened, so that the request is in place when the first sheet
        // is read.
        reader->set_sheet_overviews(c.asked);
        reader->open_document(loading::make_open_job(opener_of(writer::bxpk_project({sheet}))), "/projects/plan.vuve",
                              std::nullopt);
        // The opened catalog is taken; the sheet read after it stays parked.
        std::shared_ptr<const OverviewPicture> overview;
        bool sheet_parked = false;
        // Two outcomes park one after the other, so `pump_until_idle` does not fit: it would stop
        // at the catalog or take both. An open document tells them apart, since it is open only
        // after the catalog has been taken.
        for (int turn = 0; turn < 5000 && !sheet_parked; ++turn) {
            if (reader->pump() != Parked::Nothing) {
                if (reader->state().document_open()) {
                    sheet_parked = true;
                    overview = reader->parked_overview();
                } else {
                    reader->open_helper(std::nullopt);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(sheet_parked);
        if (!c.asked) {
            EXPECT_EQ(overview, nullptr);
            continue;
        }
        ASSERT_NE(overview, nullptr);
        ASSERT_GT(overview->width, 0u);
        // Three bytes per pixel, with no padding between the rows.
        ASSERT_EQ(overview->pixels.size(), std::size_t{overview->width} * overview->height * 3);
        EXPECT_EQ(overview->pixels[0], green[0]);
        EXPECT_EQ(overview->pixels[1], green[1]);
        EXPECT_EQ(overview->pixels[2], green[2]);
        // For the tile, 512 / 600 is about 0.853 of the width. The level's 360 rows fit within one
        // tile of 512, so the height is covered in full and its value is 1.
        EXPECT_FLOAT_EQ(overview->coverage[0], c.coverage[0]);
        EXPECT_FLOAT_EQ(overview->coverage[1], c.coverage[1]);
        // Taken, the outcome leaves no overview parked.
        reader->open_helper(std::nullopt);
        EXPECT_EQ(reader->parked_overview(), nullptr);
        EXPECT_TRUE(reader->state().sheet_content);
    }
}

// What the browser's rows show of the catalog: the page position of pages of multi-page sheets,
// a sheet's number, the unreadable flag with the catalog's failure, a model's filter.
TEST(Reader, CatalogEntriesCarryTitlesNumbersFailuresAndFilters) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.open_folder("Plans");
    project.add_sheet({.title = "Ground", .pages = 3});
    // Without its package the sheet is still listed, but the catalog can already tell that it will
    // not read, so the row carries a failure before anyone opens it.
    project.add_sheet({.title = "Missing", .package = false});
    project.close_folder();
    // The payload is built with the id the project gives the model, so that the filter is found
    // for the right catalog row.
    project.add_model({.title = "Tower", .mdp_payload = [](const std::string& id) {
                           korvel_testkit::mdp::ModelDocument model{.id = id};
                           model.renovation_filter = "Existing";
                           return korvel_testkit::mdp::MdpBuilder().model(model).build();
                       }});
    auto reader = opened(project.build());
    const auto& catalog = reader->state().catalog;
    ASSERT_EQ(catalog.size(), 6u);  // the folder, three pages, the missing sheet, the model
    EXPECT_FALSE(catalog[0].page);
    // Page positions count from one, and each page has a row of its own: rows 1 to 3 are pages 1
    // to 3 of "Ground".
    EXPECT_EQ(catalog[1].page, (std::pair<std::uint64_t, std::uint64_t>{1, 3}));
    EXPECT_EQ(catalog[3].page, (std::pair<std::uint64_t, std::uint64_t>{3, 3}));
    EXPECT_EQ(catalog[1].name, "Ground");
    EXPECT_EQ(catalog[1].label, "Ground");
    EXPECT_EQ(catalog[1].identifier, "A-101");
    EXPECT_FALSE(catalog[1].unreadable);
    EXPECT_TRUE(catalog[4].unreadable);
    ASSERT_TRUE(catalog[4].failure.has_value());
    EXPECT_EQ(catalog[4].failure->code, UserFailure::ContentDamaged);
    EXPECT_FALSE(catalog[4].page) << "a sheet of one page shows no position";
    const auto& details = reader->state().entry_details;
    // The details are keyed by catalog row. `contains` is checked first because `at` throws for a
    // missing key.
    ASSERT_TRUE(details.contains(1) && details.at(1).metadata);
    EXPECT_EQ(details.at(1).metadata->identifier, "A-101");
    EXPECT_FALSE(details.contains(0)) << "a folder has no details";
    ASSERT_TRUE(details.contains(5) && details.at(5).metadata);
    EXPECT_EQ(details.at(5).metadata->filter, "Existing");
}

// `navigate(0)` steps to the next sheet and `navigate(1)` to the previous one. A step with no
// sheet to go to leaves a notice and keeps the content.
TEST(Reader, NoticesAndNavigationDuringALoad) {
    auto reader = opened(writer::bxpk_project({writer::Sheet{.title = "A"}, writer::Sheet{.title = "B"}}, 1));
    reader->navigate(0);  // from A to B
    pump_until_idle(*reader);
    EXPECT_EQ(reader->state().content_index, 1u);
    reader->navigate(0);  // past the last sheet
    ASSERT_TRUE(reader->state().notice.has_value());
    EXPECT_EQ(reader->state().notice->key(), "sheet.none_readable");

    reader->open_link_in_model(sheet::LinkTarget{}, true, 0, false, std::nullopt);  // entry 0 is no model
    ASSERT_TRUE(reader->state().notice.has_value());
    EXPECT_EQ(*reader->state().notice, application::Notice{application::notice::ModelUnavailable{0}});

    reader->navigate(1);  // a load starts
    const auto generation = reader->state().load_generation;
    // Clears the notice left by the model link, so that one raised by the next two calls would be
    // seen.
    reader->notice().reset();
    reader->navigate(1);
    reader->navigate(0);
    // While a load runs, further steps are dropped: they start no load, which would raise the
    // generation, and they leave no notice. Only the first step counts, so the reader ends on A.
    EXPECT_EQ(reader->state().load_generation, generation);
    EXPECT_FALSE(reader->state().notice.has_value());
    pump_until_idle(*reader);
    EXPECT_EQ(reader->state().content_index, 0u);
}

// The status after a cancel depends on what is left: no project at all, a project without content
// to look at, or content that stays on screen.
TEST(Reader, CancelSaysWhatRemains) {
    auto reader = project_reading();
    reader->cancel_loading();
    EXPECT_EQ(reader->state().status.status, application::Status{status::Canceled{application::CanceledOutcome::NoProject}});

    auto empty = project_reading();
    writer::Sheet damaged;
    damaged.replace["0_1_1_1.png"] = korvel_testkit::ascii("not a picture");
    // The only sheet is damaged, so the project is open but nothing is shown when the cancel
    // comes.
    empty->open_document(loading::make_open_job(opener_of(writer::bxpk_project({damaged}))), "a.vuve", std::nullopt);
    pump_until_idle(*empty);
    empty->cancel_loading();
    EXPECT_EQ(empty->state().status.status,
              application::Status{status::Canceled{application::CanceledOutcome::ChooseContent}});

    auto shown = opened(writer::bxpk_project({writer::Sheet{}}));
    const auto generation = shown->state().load_generation;
    shown->cancel_loading();
    EXPECT_EQ(shown->state().status.status,
              application::Status{status::Canceled{application::CanceledOutcome::ViewRetained}});
    // The generation rises by one even though nothing was loading at the time of the cancel.
    EXPECT_EQ(shown->state().load_generation, generation + 1);
}

// A sheet read whose resolution waits until the test lets it go.
struct HeldSteps {
    // Must be declared before `released`, whose initializer uses it. If a test ends early,
    // destroying the promise also makes the future ready, so a waiting step is not held for ever.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    SheetSteps steps() {
        SheetSteps held = default_sheet_steps();
        // The lambda holds its own copy of the shared future, so it does not depend on this
        // object's lifetime, and several sheet reads may wait on the same release.
        held.resolve = [wait = released](const Document& d, std::uint64_t entry, const std::atomic<bool>& cancel) {
            wait.wait();
            return resolve_sheet_content(d, entry, cancel);
        };
        return held;
    }
};

TEST(Reader, AStaleOutcomeAfterACancelIsNeverApplied) {
    HeldSteps held;
    auto reader = project_reading({.steps = held.steps()});
    reader->open_document(loading::make_open_job(opener_of(writer::bxpk_project({writer::Sheet{}, writer::Sheet{}}))),
                          "a.vuve", std::nullopt);
    pump_until_idle(*reader, false);  // opened; the first sheet is now read and held
    for (int turn = 0; turn < 100 && reader->pump() != Parked::Content; ++turn) reader->pump();
    reader->open_helper(std::nullopt);  // the opened project
    reader->pump();                     // starts the held sheet read
    // This does not depend on timing: the read cannot end before the promise is set.
    ASSERT_TRUE(reader->loading_thread_running());
    // The cancel must come before the release. The other way round, the sheet could finish first
    // and be applied like any other.
    reader->cancel_loading();
    held.release.set_value();
    // Pumping collects the late outcome and the ended thread; the checks below show that neither
    // content nor status was changed by it.
    pump_until_idle(*reader);
    EXPECT_FALSE(reader->loading_thread_running());
    EXPECT_FALSE(reader->state().sheet_content);
    EXPECT_EQ(reader->state().status.status,
              application::Status{status::Canceled{application::CanceledOutcome::ChooseContent}});
}

// A parked sheet may be refused from outside with a verdict. The reader then keeps the sheet it
// shows and its index, and stores the verdict as its last failure.
TEST(Reader, ARejectedParkedOutcomeKeepsTheContent) {
    auto reader = opened(writer::bxpk_project({writer::Sheet{.title = "A"}, writer::Sheet{.title = "B"}}));
    const auto before = reader->state().sheet_content;
    reader->select_entry(1);
    reader->activate_selected();
    pump_until_idle(*reader, false);
    // `pump_until_idle` has already seen this outcome, and pumping again reports it once more: it
    // stays parked until `open_helper` decides.
    ASSERT_EQ(reader->pump(), Parked::Content);
    const Failure verdict = Failure::with_detail(UserFailure::LimitResource, "no memory");
    EXPECT_FALSE(reader->open_helper(verdict));
    EXPECT_EQ(reader->state().sheet_content, before);
    EXPECT_EQ(reader->state().content_index, 0u);
    EXPECT_EQ(reader->state().last_failure, verdict);
    // A refused outcome is dropped, so it is not offered again.
    EXPECT_EQ(reader->pump(), Parked::Nothing);
}

// When no thread can be started, the load must end by itself. No outcome parks and nothing stays
// pending, or the frame loop would wait for a thread that does not exist.
TEST(Reader, ARefusedThreadIsViewerFailed) {
    auto spawner = std::make_shared<korvel_base::RefusingSpawner>();
    auto reader = project_reading({.spawner = spawner});
    reader->open_document(loading::make_open_job(opener_of(writer::bxpk_project({writer::Sheet{}}))), "a.vuve",
                          std::nullopt);
    EXPECT_EQ(reader->pump(), Parked::Nothing);
    ASSERT_TRUE(reader->state().last_failure.has_value());
    EXPECT_EQ(reader->state().last_failure->code, UserFailure::ViewerFailed);
    EXPECT_TRUE(reader->state().last_failure->detail.has_value());
    EXPECT_FALSE(reader->state().load_pending());
    // Exactly one name was refused, so the reader did not try again by itself.
    EXPECT_EQ(spawner->refused(), (std::vector<std::string>{"korvel-reader"}));
}

// A folder of two sheets, then a sheet and a model: rows 0 (folder), 1, 2, 3 and 4.
Bytes grouped_project() {
    korvel_testkit::vuve::ProjectBuilder project;
    project.open_folder("Plans");
    project.add_sheet({.title = "Ground"});
    project.add_sheet({.title = "First"});
    project.close_folder();
    project.add_sheet({.title = "Roof"});
    project.add_model({.title = "Building"});
    return project.build();
}

TEST(Reader, SteppingGroupsAndAdjacentSheets) {
    auto reader = project_reading();
    reader->open_document(loading::make_open_job(opener_of(grouped_project())), "g.vuve", std::nullopt);
    pump_until_idle(*reader);
    ASSERT_EQ(reader->state().catalog.size(), 5u);
    EXPECT_EQ(reader->visible_occurrences(), (std::vector<std::uint64_t>{0, 1, 2, 3, 4}));

    reader->set_expanded(0, false);
    // Collapsing the folder in row 0 hides its sheets, rows 1 and 2. The indices stay those of the
    // catalog and are not renumbered.
    EXPECT_EQ(reader->visible_occurrences(), (std::vector<std::uint64_t>{0, 3, 4}));
    // With {0, 3, 4} visible, the hidden selection counts as the first place, so the step lands on
    // the second, row 3. Two more steps reach row 4 and stay there.
    reader->move_selection(0);  // from a hidden selection, next takes the second visible entry
    EXPECT_EQ(reader->state().browser_selection, 3u);
    reader->move_selection(0);
    reader->move_selection(0);
    EXPECT_EQ(reader->state().browser_selection, 4u);  // at most the last
    reader->move_selection(1);
    EXPECT_EQ(reader->state().browser_selection, 3u);

    reader->select_entry(0);
    reader->activate_selected();  // a group toggles
    EXPECT_TRUE(reader->state().expanded.contains(0));
    reader->select_first_in_group();
    EXPECT_EQ(reader->state().browser_selection, 1u);

    // No sheet position is known (the first sheet did not read): any available sheet counts.
    ASSERT_FALSE(reader->open_project()->current_sheet.has_value());
    // The argument chooses the direction: true asks for a sheet before the current one and false
    // for one after it, as the checks on the project of two sheets show.
    EXPECT_TRUE(reader->has_adjacent_sheet(true));
    EXPECT_TRUE(reader->has_adjacent_sheet(false));

    auto two = opened(writer::bxpk_project({writer::Sheet{.title = "A"}, writer::Sheet{.title = "B"}}));
    EXPECT_FALSE(two->has_adjacent_sheet(true));
    EXPECT_TRUE(two->has_adjacent_sheet(false));
    two->navigate(0);
    EXPECT_FALSE(two->has_adjacent_sheet(false));  // a load is under way
    pump_until_idle(*two);
    EXPECT_TRUE(two->has_adjacent_sheet(true));
    EXPECT_FALSE(two->has_adjacent_sheet(false));
}

// A step that ends by an unexpected fault: the task's thread ends, the pump reports viewer.failed
// without texts, and the session lock the step held stays poisoned for the next load.
TEST(Reader, AFaultIsViewerFailedAndPoisonsTheSession) {
    // The step throws only for row 1, so opening shows sheet A normally and the fault comes with
    // the step to B.
    auto reader = opened(writer::bxpk_project({writer::Sheet{.title = "A"}, writer::Sheet{.title = "B"}}),
                         {.steps = [] {
                             SheetSteps steps = default_sheet_steps();
                             steps.resolve = [](const Document& d, std::uint64_t entry, const std::atomic<bool>& cancel)
                                 -> std::expected<ResolvedContent, Failure> {
                                 if (entry == 1) throw std::runtime_error("step fault");
                                 return resolve_sheet_content(d, entry, cancel);
                             };
                             return steps;
                         }()});
    reader->navigate(0);
    pump_until_idle(*reader);
    ASSERT_TRUE(reader->state().last_failure.has_value());
    // Compares with a failure that has no detail: the text "step fault" must not reach the state.
    EXPECT_EQ(*reader->state().last_failure, Failure(UserFailure::ViewerFailed));
    EXPECT_TRUE(reader->open_project()->session->is_poisoned());
    // The reload is accepted in spite of the fault before it, and it fails on the poisoned lock
    // rather than in the step.
    ASSERT_TRUE(reader->reload_sheet());
    pump_until_idle(*reader);
    EXPECT_EQ(reader->state().last_failure->fmt(), "internal: poisoned lock: another task failed inside");
}

// The reader goes away while its load runs: the load is cancelled and its thread ends alone.
TEST(Reader, ADroppedReaderCancelsItsLoad) {
    // The loading thread may still run after the reader is gone, so the step shares ownership of
    // both promises instead of referring to locals of the test.
    auto entered = std::make_shared<std::promise<void>>();
    auto ended = std::make_shared<std::promise<void>>();
    auto running = entered->get_future();
    auto stopped = ended->get_future();
    SheetSteps steps = default_sheet_steps();
    steps.resolve = [entered, ended](const Document&, std::uint64_t, const std::atomic<bool>& cancel)
        -> std::expected<ResolvedContent, Failure> {
        // A promise can be set only once, which holds here because the project has a single sheet
        // and is read once.
        entered->set_value();
        while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ended->set_value();
        return std::unexpected(Failure(UserFailure::Cancelled));
    };
    {
        // The inner scope destroys the reader at its closing brace, and that is the event under
        // test.
        auto held = project_reading({.steps = steps});
        held->open_document(loading::make_open_job(opener_of(writer::bxpk_project({writer::Sheet{}}))), "a.vuve",
                            std::nullopt);
        // The first outcome to park is the opened project. Taking it and pumping once more starts
        // the sheet read.
        for (int turn = 0; turn < 5000 && held->pump() != Parked::Content; ++turn)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        held->open_helper(std::nullopt);
        held->pump();
        // Waits until the step is running before the reader is dropped. Otherwise the cancel could
        // arrive before the step began, and `ended` would never be set.
        ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
    // The step leaves its loop only when its cancel flag is set, so a reader that did not cancel
    // on destruction would make this wait time out after five seconds.
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

}  // namespace
}  // namespace reader_test
