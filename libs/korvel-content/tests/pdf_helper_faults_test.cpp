// A page helper killed or stopped while it serves a request: the caller gets the page, the labels
// or the tile from a replacement, the lost helper is reaped, and the same fault on the next
// request is survived the same way. Tiles of the view, cut-outs and exports all reach the helper
// through these calls.

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "korvel_content/pdf/pool.hpp"
#include "korvel_testkit/testkit.hpp"

namespace pdf_helper_faults_test {
namespace {

namespace pdf = korvel_content::pdf;
using korvel_testkit::TempDir;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const bool sigpipe_ignored = (std::signal(SIGPIPE, SIG_IGN), true);
const pdf::CancelCheck never;

pdf::DocumentBytes document() {
    const std::string text = "%PDF-scripted\n";
    return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

// The scripted helper (tests/scripted_helper) with its folder; every helper answers each request
// after `delay` so that a fault can land while the request is in flight.
class Slow {
public:
    explicit Slow(int delay_ms) {
        korvel_testkit::write_file(dir_ / "script", "folder " + dir_.path().string() + "\npages 612 792 2\nlabel 0 A-1\n" +
                                                        "label 1 A-2\nhelper * ok delay:" + std::to_string(delay_ms) +
                                                        " delay:" + std::to_string(delay_ms) + "\n");
    }
    pdf::HelperCommand command() const {
        return pdf::HelperCommand{pdf::HelperCommand::Process{KORVEL_PDF_SCRIPTED_HELPER, {(dir_ / "script").string()}}};
    }
    int started() const {
        int n = 0;
        while (std::filesystem::exists(dir_ / ("start-" + std::to_string(n + 1)))) ++n;
        return n;
    }
    // Helper n's process id once it has read `requests` requests (the open included), or -1.
    pid_t pid_once_busy(int n, int requests) const {
        for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
            std::ifstream ids(dir_ / ("pid-" + std::to_string(n)));
            pid_t pid = 0;
            if (ids >> pid) {
                std::ifstream read(dir_ / ("requests-" + std::to_string(n)));
                int count = 0;
                for (std::string tag; read >> tag;) ++count;
                if (count >= requests) return pid;
            }
            std::this_thread::sleep_for(milliseconds(2));
        }
        ADD_FAILURE() << "helper " << n << " never took request " << requests;
        return -1;
    }

private:
    TempDir dir_;
};

bool reaped(pid_t pid) { return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH; }

// One kind of request, reduced to a text that shows its answer or its failure.
struct Call {
    const char* name;
    std::function<std::string(pdf::HelperPool&, std::uint32_t)> run;  // on page 0 or 1
};

const Call calls[] = {
    {"page info",
     [](pdf::HelperPool& pool, std::uint32_t page) {
         // Page info is kept once known, so each call asks for another page.
         auto info = pool.page_info(page, never);
         return info ? std::to_string(info->width) + "x" + std::to_string(info->height) : info.error().text();
     }},
    {"labels",
     [](pdf::HelperPool& pool, std::uint32_t) {
         auto labels = pool.labels(never);
         return labels ? (*labels)[0] + "," + (*labels)[1] : labels.error().text();
     }},
    {"tile",
     [](pdf::HelperPool& pool, std::uint32_t page) {
         auto tile = pool.render_tile(page, {0, 0, 64, 32}, 0.5, never);
         return tile ? std::to_string(tile->pixels.size()) : tile.error().text();
     }},
};

const std::string answers[] = {"612.000000x792.000000", "A-1,A-2", std::to_string(64 * 32 * 4)};

// Runs `call` on a thread, waits until helper `n` has read it, then sends `signal` to that helper.
std::string faulted(const Call& call, pdf::HelperPool& pool, const Slow& slow, int n, int signal, pid_t* victim) {
    auto answer = std::async(std::launch::async, [&] { return call.run(pool, static_cast<std::uint32_t>(n - 1)); });
    *victim = slow.pid_once_busy(n, 2);
    if (*victim > 0) EXPECT_EQ(::kill(*victim, signal), 0);
    return answer.get();
}

}  // namespace

TEST(PdfHelperFaults, KilledInFlightTwiceOverIsServedByReplacements) {
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(calls[i].name);
        Slow slow(150);
        auto pool = pdf::HelperPool::create(slow.command(), document(),
                                            pdf::PoolSettings{1, std::chrono::seconds(10), std::chrono::seconds(10), {}});
        ASSERT_TRUE(pool) << pool.error().text();
        for (int n = 1; n <= 2; ++n) {
            pid_t victim = -1;
            EXPECT_EQ(faulted(calls[i], **pool, slow, n, SIGKILL, &victim), answers[i]) << "fault " << n;
            EXPECT_TRUE(reaped(victim));
            EXPECT_EQ(slow.started(), n + 1);
            EXPECT_EQ((*pool)->live_count(), 1u);
        }
    }
}

TEST(PdfHelperFaults, StoppedInFlightMissesItsDeadlineAndIsReplaced) {
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(calls[i].name);
        Slow slow(100);
        auto pool = pdf::HelperPool::create(slow.command(), document(),
                                            pdf::PoolSettings{1, std::chrono::seconds(10), milliseconds(250), {}});
        ASSERT_TRUE(pool) << pool.error().text();
        for (int n = 1; n <= 2; ++n) {
            pid_t victim = -1;
            const auto before = Clock::now();
            EXPECT_EQ(faulted(calls[i], **pool, slow, n, SIGSTOP, &victim), answers[i]) << "fault " << n;
            // A stopped helper cannot act on a polite signal; it must be gone, not left stopped.
            EXPECT_TRUE(reaped(victim));
            EXPECT_LT(Clock::now() - before, std::chrono::seconds(3));
            EXPECT_EQ(slow.started(), n + 1);
            EXPECT_EQ((*pool)->live_count(), 1u);
        }
    }
}

// The helper and its replacement both lost within one call: a clear failure, and the pool is not
// left counting dead helpers, so the next request starts a fresh one and is answered.
TEST(PdfHelperFaults, TwoLossesInOneCallFailItAndTheNextCallRecovers) {
    Slow slow(150);
    auto pool = pdf::HelperPool::create(slow.command(), document(),
                                        pdf::PoolSettings{1, std::chrono::seconds(10), std::chrono::seconds(10), {}});
    ASSERT_TRUE(pool) << pool.error().text();
    auto answer = std::async(std::launch::async, [&] { return calls[0].run(**pool, 0); });
    const pid_t first = slow.pid_once_busy(1, 2);
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // The replacement is sent the open and then the request again.
    const pid_t second = slow.pid_once_busy(2, 2);
    ASSERT_GT(second, 0);
    ASSERT_EQ(::kill(second, SIGKILL), 0);
    EXPECT_EQ(answer.get(), "PDF helper failed: unexpected end of file");
    EXPECT_EQ((*pool)->live_count(), 0u);
    EXPECT_TRUE(reaped(first));
    EXPECT_TRUE(reaped(second));
    EXPECT_EQ(calls[1].run(**pool, 0), answers[1]);
    EXPECT_EQ(slow.started(), 3);
}

}  // namespace pdf_helper_faults_test
