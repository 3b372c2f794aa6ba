// Page helpers and their pool, through real child processes: a helper program that misbehaves as
// its script says (tests/scripted_helper), and the request loop on a thread of this process.

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include "korvel_content/pdf/document.hpp"
#include "korvel_content/pdf/pool.hpp"
#include "korvel_testkit/testkit.hpp"

namespace pdf_pool_test {
namespace {

namespace pdf = korvel_content::pdf;
namespace protocol = korvel_pdf::protocol;
using korvel_content::ContentErrorKind;
using korvel_testkit::TempDir;
using pdf::HelperCommand;
using pdf::HelperError;
using pdf::HelperPool;
using pdf::PdfErrorKind;
using pdf::PoolSettings;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// As in both programs: a helper that went away is a write failure, not the end of the tests.
const bool sigpipe_ignored = (std::signal(SIGPIPE, SIG_IGN), true);

// Default-constructed, so calls given it run to an answer, a failure or a deadline. The test with
// queued callers passes a real check instead, a lambda over an atomic flag.
const pdf::CancelCheck never;

// Fourteen bytes long, which matters to the in-process test: its page source reports the byte
// count as the page count.
pdf::DocumentBytes document() {
    const std::string text = "%PDF-scripted\n";
    return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

// The scripted helper's folder and script; `lines` follow its "folder" line.
class Scripted {
public:
    // The folder line points the helper at this object's own temporary folder, where its start-N,
    // pid-N and requests-N files are then looked for. The object has to outlive the pool, so the
    // tests declare it first and C++ destroys the pool before it.
    explicit Scripted(std::string_view lines) {
        korvel_testkit::write_file(dir_ / "script", "folder " + dir_.path().string() + "\n" + std::string(lines) + "\n");
    }
    HelperCommand command() const {
        return HelperCommand{HelperCommand::Process{KORVEL_PDF_SCRIPTED_HELPER, {(dir_ / "script").string()}}};
    }
    bool has(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
    // Counts upwards from start-1 and stops at the first number without a file. Replacements count
    // too, so a lost helper and its successor give 2 even though one process is left.
    int started() const {
        int n = 0;
        while (has("start-" + std::to_string(n + 1))) ++n;
        return n;
    }
    // Helper n's process id, once it has written it.
    pid_t pid(int n) const {
        const auto path = dir_ / ("pid-" + std::to_string(n));
        for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
            // Opened afresh in each round, because the file may be missing, or present but still
            // empty; either way the read fails and the loop tries again 5 ms later.
            std::ifstream in(path);
            pid_t pid = 0;
            if (in >> pid) return pid;
            std::this_thread::sleep_for(milliseconds(5));
        }
        ADD_FAILURE() << "helper " << n << " never wrote its process id";
        // reaped() demands a positive id, so -1 can never pass for a helper that was reaped.
        return -1;
    }
    // The tags of the requests helper n has read, in order ("1 2 3").
    std::string requests(int n) const {
        // A missing file simply yields no tags and an empty string, so a test may poll this before
        // the helper has started. Tag 1 is the document being opened, so a helper busy with its
        // first real request shows "1 2".
        std::ifstream in(dir_ / ("requests-" + std::to_string(n)));
        std::string out, tag;
        while (in >> tag) out += (out.empty() ? "" : " ") + tag;
        return out;
    }

private:
    TempDir dir_;
};

// Reaped: only our own code waits for our helpers, so a process id that is gone was reaped by it.
bool reaped(pid_t pid) { return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH; }

// The 10 seconds bound the start of a helper and `request_deadline` each later request. The empty
// braces leave the runtime, meaning clock and thread spawner, at its defaults.
PoolSettings quick(std::uint32_t helpers = 2, milliseconds request_deadline = milliseconds(5000)) {
    return PoolSettings{helpers, std::chrono::seconds(10), request_deadline, {}};
}

// Throws because gtest's ASSERT macros return without a value and cannot be used in a function
// that returns one. The exception ends the test with the pool's own error text.
std::unique_ptr<HelperPool> open_pool(const Scripted& scripted, PoolSettings settings = quick()) {
    auto pool = HelperPool::create(scripted.command(), document(), std::move(settings));
    if (!pool) throw std::runtime_error("pool did not start: " + pool.error().text());
    return std::move(*pool);
}

TEST(PdfHelperStart, FailuresCarryTheirTextsAndKinds) {
    struct Case {
        std::string_view name;
        std::string_view script;
        std::string text;
        ContentErrorKind kind;
    };
    // Each script breaks the very first exchange, the opening of the document. The first two rows
    // are failures of the helper itself and get the "PDF helper failed" prefix; in the last two
    // the helper works and refuses the document, so the bare error name is the text.
    const Case cases[] = {
        {"exits at once", "helper * exit:1", "PDF helper failed: unexpected end of file", ContentErrorKind::Malformed},
        {"answers the document with a page", "helper * reply:page",
         "PDF helper failed: unexpected page reply from the PDF helper", ContentErrorKind::Malformed},
        {"needs a password", "helper * fail:1", "PasswordRequired", ContentErrorKind::PasswordRequired},
        {"damaged document", "helper * fail:2", "Malformed", ContentErrorKind::Malformed},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that pid(1) below is this case's helper and not an
        // earlier one's.
        Scripted scripted(c.script);
        auto pool = HelperPool::create(scripted.command(), document(), quick());
        ASSERT_FALSE(pool) << c.name;
        EXPECT_EQ(pool.error().text(), c.text) << c.name;
        EXPECT_EQ(pdf::helper_failure(pool.error()).kind, c.kind) << c.name;
        // The half-started helper is gone before the failure is given.
        EXPECT_TRUE(reaped(scripted.pid(1))) << c.name;
    }
}

// The spawner would refuse any thread, yet the error is the one for the missing file. The program
// is thus started first and a thread asked for only after that has worked.
TEST(PdfHelperStart, MissingProgramStartsNoThread) {
    auto refusing = std::make_shared<korvel_base::RefusingSpawner>();
    PoolSettings settings = quick();
    settings.runtime.spawner = refusing;
    auto pool = HelperPool::create(HelperCommand{HelperCommand::Process{"/nonexistent/tavlix-pdf", {"lib"}}},
                                   document(), settings);
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().text(), "PDF helper failed: No such file or directory (os error 2)");
    EXPECT_EQ(pdf::helper_failure(pool.error()).kind, ContentErrorKind::EngineUnavailable);
    // The spawner records what it refuses, so an empty list means that it was not even asked.
    EXPECT_TRUE(refusing->refused().empty());
}

// Here the child process already runs when its thread is refused. create() has to end and reap it
// before returning the error, or the process would be left with no owner.
TEST(PdfHelperStart, ThreadThatCannotStartEndsTheChild) {
    Scripted scripted("");
    PoolSettings settings = quick();
    settings.runtime.spawner = std::make_shared<korvel_base::RefusingSpawner>();
    auto pool = HelperPool::create(scripted.command(), document(), settings);
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().text(), "PDF helper failed: failed to spawn thread");
    EXPECT_TRUE(reaped(scripted.pid(1)));
}

// The start deadline of 30 seconds applies, not the 20 seconds for requests. With the fake clock
// at 29 seconds create() is still waiting, and the thirtieth second ends it.
TEST(PdfHelperStart, SilentHelperMissesTheStartDeadlineOnTheClock) {
    Scripted scripted("helper * hang");
    auto clock = std::make_shared<korvel_base::FakeClock>();
    PoolSettings settings{2, std::chrono::seconds(30), std::chrono::seconds(20), {clock}};
    auto started = std::async(std::launch::async, [&] { return HelperPool::create(scripted.command(), document(), settings); });
    // The clock may move only once create() waits on it. Advanced earlier, the deadline could be
    // counted from the later time and 30 seconds in total would not reach it.
    ASSERT_TRUE(clock->wait_for_waiters(1));
    clock->advance(std::chrono::seconds(29));
    EXPECT_EQ(started.wait_for(milliseconds(50)), std::future_status::timeout);
    // Taken from the real clock: the fake one moves no further after the next line, yet the
    // helper's time to leave still has to pass.
    const auto killed_from = Clock::now();
    clock->advance(std::chrono::seconds(1));
    auto pool = started.get();
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error(), HelperError::deadline());
    EXPECT_EQ(pool.error().text(), "PDF helper missed its deadline");
    EXPECT_EQ(pdf::helper_failure(pool.error()).kind, ContentErrorKind::WorkLimit);
    // It was given its 200 ms to leave, then killed.
    EXPECT_GE(Clock::now() - killed_from, milliseconds(190));
    EXPECT_TRUE(reaped(scripted.pid(1)));
}

TEST(PdfHelperPool, WrongAnswersFailTheRequestAndKeepTheHelper) {
    // A helper takes one step per request: ok for the open, short labels for the labels call, ok
    // for the page info that render_tile needs first, then the 2 x 2 tile. Past the last step
    // requests are answered normally, as the second labels call relies on.
    Scripted scripted("pages 612 792 3\nhelper * ok reply:short-labels ok reply:tile:2x2");
    auto pool = open_pool(scripted);
    EXPECT_EQ(pool->page_count(), 3u);

    auto labels = pool->labels(never);
    ASSERT_FALSE(labels);
    EXPECT_EQ(labels.error().text(), "PDF helper failed: unexpected labels reply from the PDF helper");
    // A 4 x 4 tile at four bytes a pixel is 64 bytes, so an answer made for 2 x 2 cannot be taken
    // for it.
    auto tile = pool->render_tile(0, {0, 0, 4, 4}, 1.0, never);
    ASSERT_FALSE(tile);
    EXPECT_EQ(tile.error().text(), "PDF helper failed: unexpected pixels of another size reply from the PDF helper");
    EXPECT_EQ(pdf::helper_failure(tile.error()).kind, ContentErrorKind::Malformed);

    // The failed labels were not kept, so this asks the helper again. One start in total shows
    // that a wrong answer, unlike a lost process, does not cost the helper its place.
    auto again = pool->labels(never);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->size(), 3u);
    EXPECT_EQ(scripted.started(), 1);
    EXPECT_EQ(pool->live_count(), 1u);
}

TEST(PdfHelperPool, RefusalsAreMadeBeforeAnythingIsSent) {
    Scripted scripted("pages 612 792 2");
    auto pool = open_pool(scripted);
    const auto rejected = [](PdfErrorKind kind) { return HelperError::rejected(kind); };
    // With two pages the valid numbers are 0 and 1, so 2 is the first one outside.
    EXPECT_EQ(pool->links(2, never).error(), rejected(PdfErrorKind::InvalidRequest));
    EXPECT_EQ(pool->links(2, never).error().text(), "InvalidRequest");
    EXPECT_EQ(pool->page_info(2, never).error(), rejected(PdfErrorKind::InvalidRequest));
    // Scale 0.5 gives a 306 x 396 raster: x = 306 is outside, 305 is the last column.
    EXPECT_EQ(pool->render_tile(0, {306, 0, 512, 512}, 0.5, never).error(), rejected(PdfErrorKind::InvalidRequest));
    EXPECT_EQ(pool->render_tile(0, {0, 396, 512, 512}, 0.5, never).error(), rejected(PdfErrorKind::InvalidRequest));
    // Bad positions and empty tiles are InvalidRequest, while scales of 0.0 and 64.5 and a width
    // of 1025 are ResourceLimit. The two kinds also map to different content errors, checked
    // below.
    EXPECT_EQ(pool->render_tile(0, {0, 0, 512, 512}, 0.0, never).error(), rejected(PdfErrorKind::ResourceLimit));
    EXPECT_EQ(pool->render_tile(0, {0, 0, 512, 512}, 64.5, never).error(), rejected(PdfErrorKind::ResourceLimit));
    EXPECT_EQ(pool->render_tile(0, {0, 0, 0, 512}, 0.5, never).error(), rejected(PdfErrorKind::InvalidRequest));
    EXPECT_EQ(pool->render_tile(0, {0, 0, 1025, 512}, 0.5, never).error(), rejected(PdfErrorKind::ResourceLimit));
    EXPECT_EQ(pdf::helper_failure(rejected(PdfErrorKind::InvalidRequest)).kind, ContentErrorKind::Malformed);
    EXPECT_EQ(pdf::helper_failure(rejected(PdfErrorKind::ResourceLimit)).kind, ContentErrorKind::ResourceLimit);
    // The page info was asked once, for the first tile; only the last column's tile was sent.
    auto tile = pool->render_tile(0, {305, 0, 512, 512}, 0.5, never);
    ASSERT_TRUE(tile) << tile.error().text();
    // The tile keeps its full 512 x 512 size although just one of its columns lies on the page; it
    // is not cut at the raster's edge.
    EXPECT_EQ(tile->pixels.size(), 512u * 512 * 4);
    // Tag 1 is the open, 2 the page info, 3 the tile. Any refused call that had reached the helper
    // would have added a tag.
    EXPECT_EQ(scripted.requests(1), "1 2 3");
}

TEST(PdfHelperPool, HelperKilledWhileIdleIsReplaced) {
    Scripted scripted("");
    auto pool = open_pool(scripted);
    const pid_t first = scripted.pid(1);
    // Nothing is in flight, so the loss comes to light with the next request. That call starts a
    // replacement, which opens the document again, and the caller sees just the answer.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    auto info = pool->page_info(0, never);
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(*info, (protocol::PageInfo{612, 792, 0, 1}));
    EXPECT_EQ(scripted.started(), 2);
    EXPECT_EQ(pool->live_count(), 1u);
    EXPECT_TRUE(reaped(first));
}

TEST(PdfHelperPool, SecondMissedDeadlineIsTheAnswer) {
    // The star applies the steps to every helper: both open the document and then hang on the page
    // info.
    Scripted scripted("helper * ok hang");
    auto pool = open_pool(scripted, quick(2, milliseconds(300)));
    auto info = pool->page_info(0, never);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().text(), "PDF helper missed its deadline");
    // One replacement per call is the limit. The second missed deadline becomes the answer instead
    // of a third start, and neither helper stays in the live count.
    EXPECT_EQ(scripted.started(), 2);
    EXPECT_TRUE(reaped(scripted.pid(1)));
    EXPECT_TRUE(reaped(scripted.pid(2)));
    EXPECT_EQ(pool->live_count(), 0u);
}

TEST(PdfHelperPool, TwoHelpersServeTwoCallersWhileOthersWaitOrGiveUp) {
    // The 700 ms keep both helpers busy long enough for two more callers to queue and for one of
    // them to give up. Each caller asks for another page, since a page's info is kept once known
    // and would need no helper.
    Scripted scripted("pages 612 792 4\nhelper * ok delay:700");
    auto pool = open_pool(scripted);
    auto first = std::async(std::launch::async, [&] { return pool->page_info(0, never); });
    auto second = std::async(std::launch::async, [&] { return pool->page_info(1, never); });
    while (scripted.requests(1) != "1 2" || scripted.requests(2) != "1 2") std::this_thread::sleep_for(milliseconds(5));

    auto waiting = std::async(std::launch::async, [&] { return pool->page_info(2, never); });
    std::atomic<bool> give_up = false;
    auto cancelled = std::async(std::launch::async, [&] { return pool->page_info(3, [&] { return give_up.load(); }); });
    // Gives both late callers time to reach the queue. The first is then still waiting, as both
    // helpers are taken.
    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_EQ(waiting.wait_for(milliseconds(0)), std::future_status::timeout);
    const auto asked = Clock::now();
    give_up = true;
    auto given_up = cancelled.get();
    // Far less than the 700 ms a helper needs, so the check is read while the caller queues and
    // not just once a helper is free.
    EXPECT_LT(Clock::now() - asked, milliseconds(200));
    ASSERT_FALSE(given_up);
    EXPECT_EQ(given_up.error().text(), "cancelled");
    EXPECT_EQ(pdf::helper_failure(given_up.error()).kind, ContentErrorKind::Cancelled);

    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_TRUE(waiting.get());
    // The waiting caller was served by a helper that had become free; a third was not started.
    EXPECT_EQ(scripted.started(), 2);
    EXPECT_EQ(pool->live_count(), 2u);
}

// A setting of 0 is taken as 1. The two overlapping calls are both answered, one after the other,
// by a single helper.
TEST(PdfHelperPool, NoHelpersMeansOne) {
    Scripted scripted("pages 612 792 2\nhelper * ok delay:200");
    auto pool = open_pool(scripted, quick(0));
    auto first = std::async(std::launch::async, [&] { return pool->page_info(0, never); });
    auto second = std::async(std::launch::async, [&] { return pool->page_info(1, never); });
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(scripted.started(), 1);
}

TEST(PdfHelperShutdown, HelpersLeaveByThemselvesOrAreKilledTogether) {
    {
        Scripted scripted("at-end 20");
        open_pool(scripted).reset();
        // Left within 30 ms of its input closing: never killed, so it got to record its exit.
        EXPECT_TRUE(scripted.has("exited-1"));
    }
    // These helpers do not leave when their input closes. Two overlapping requests of 100 ms are
    // needed to have two of them, because the pool starts its second helper when the first is
    // busy.
    Scripted scripted("pages 612 792 2\nat-end hang\nhelper * ok delay:100");
    auto pool = open_pool(scripted);
    auto first = std::async(std::launch::async, [&] { return pool->page_info(0, never); });
    auto second = std::async(std::launch::async, [&] { return pool->page_info(1, never); });
    ASSERT_TRUE(first.get());
    ASSERT_TRUE(second.get());
    ASSERT_EQ(scripted.started(), 2);
    const auto from = Clock::now();
    pool.reset();
    const auto took = Clock::now() - from;
    // Both inputs closed first, then one wait of about 200 ms for the two of them.
    EXPECT_GE(took, milliseconds(190));
    // Two waits in a row would take about 400 ms, so a time under 380 ms shows that the helpers
    // share one.
    EXPECT_LT(took, milliseconds(380));
    EXPECT_TRUE(reaped(scripted.pid(1)));
    EXPECT_TRUE(reaped(scripted.pid(2)));
    EXPECT_FALSE(scripted.has("exited-1"));
}

// The request loop on a thread of this process, over a page source of the test's.
struct FixedPages final : protocol::PdfPages {
    // Returning the byte count as the page count lets the test see that the whole document came
    // through the pipe.
    std::expected<std::uint32_t, PdfErrorKind> open(std::vector<std::uint8_t> bytes) override {
        return static_cast<std::uint32_t>(bytes.size());
    }
    // The width carries the page number, so page 5 is 105 wide and an answer for another page
    // would show.
    std::expected<protocol::PageInfo, PdfErrorKind> page_info(std::uint32_t page) override {
        return protocol::PageInfo{100.0f + static_cast<float>(page), 50, 0, 1};
    }
    std::expected<std::optional<std::string>, PdfErrorKind> label(std::uint32_t page) override {
        return "p" + std::to_string(page);
    }
    std::expected<std::vector<std::uint8_t>, PdfErrorKind> render_tile(std::uint32_t,
                                                                     const protocol::TilePlacement& p) override {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(p.tile_width) * p.tile_height * 4, 7);
    }
    std::expected<std::vector<protocol::Link>, PdfErrorKind> links(std::uint32_t) override {
        return std::vector<protocol::Link>{};
    }
};

struct FixedFactory final : pdf::PageSourceFactory {
    // Atomic, so it can be counted on one thread and read on another.
    std::atomic<int> made = 0;
    std::unique_ptr<protocol::PdfPages> make_pages() override {
        ++made;
        return std::make_unique<FixedPages>();
    }
};

TEST(PdfHelperInProcess, ServesItsPageSourceOverPipes) {
    auto factory = std::make_shared<FixedFactory>();
    // The same pool and protocol as above, with the loop on a thread instead of in a child
    // process, so no scripted folder is needed.
    auto pool = HelperPool::create(HelperCommand{HelperCommand::InProcess{factory}}, document(), quick());
    ASSERT_TRUE(pool) << pool.error().text();
    EXPECT_EQ((*pool)->page_count(), document()->size());
    auto labels = (*pool)->labels(never);
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->at(3), "p3");
    EXPECT_EQ((*pool)->page_info(5, never)->width, 105.0f);
    auto tile = (*pool)->render_tile(1, {0, 0, 3, 2}, 1.0, never);
    ASSERT_TRUE(tile);
    // 3 x 2 pixels at four bytes each make 24 bytes, all 7 as the page source fills them.
    EXPECT_EQ(tile->pixels, std::vector<std::uint8_t>(24, 7));
    // One helper served every call, so one page source was made.
    EXPECT_EQ(factory->made, 1);
}

}  // namespace
}  // namespace pdf_pool_test
