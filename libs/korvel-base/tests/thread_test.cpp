/*
 * Checks named threads from start to end: spawn() registers the full name, gives the system a
 * shortened one, runs the body and hands its result or its exception back through join(). The body
 * and the test talk over channels, which also keep a thread alive while the registry is examined.
 * Other spawners are then put in, to refuse a start, to run the body to its end first, or to start
 * it from elsewhere. Handles are joined or dropped, and a dropped one leaves its thread running.
 */
#include "korvel_base/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "korvel_base/channel.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_base/thread_placement.hpp"
#include "korvel_base/trace.hpp"

namespace korvel_base {
namespace thread_test {
namespace {

// The buffer is longer than the 16 bytes Linux allows a name with its NUL. A failed read gives a
// text that no expected name equals.
std::string os_name_of_this_thread() {
    char buf[64] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return "<unreadable>";
    return buf;
}

TEST(ThreadName, OsNameIsATruncationToFifteenBytes) {
    struct Case {
        std::string_view full;
        std::string_view os;
    };
    // The cut falls at 15 bytes, or earlier where it would split a character: korvel-123 is 10
    // bytes and two é make 14, so the third, on bytes 15 and 16, is dropped whole. With korvel-12
    // the third ends at byte 15 and stays. A NUL inside the name ends it, as the system would read
    // it.
    const Case cases[] = {
        {"korvel-memory", "korvel-memory"},
        {"korvel-sheet-im", "korvel-sheet-im"},            // exactly 15 bytes
        {"korvel-sheet-image", "korvel-sheet-im"},
        {"korvel-measure-magnifier", "korvel-measure-"},
        {"", ""},
        {std::string_view("ab\0cd", 5), "ab"},
        {"korvel-\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x", "korvel-\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},  // 15: keeps whole chars
        {"korvel-12\xC3\xA9\xC3\xA9\xC3\xA9x", "korvel-12\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"korvel-123\xC3\xA9\xC3\xA9\xC3\xA9x", "korvel-123\xC3\xA9\xC3\xA9"},       // no half character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os_thread_name(c.full), c.os) << c.full;
        EXPECT_LE(os_thread_name(c.full).size(), limits::os_thread_name_bytes);
    }
}

TEST(Thread, FullNameInTheRegistryAndInsideTheThreadTruncatedForTheSystem) {
    // Two channels make the handshake: ready says the body has recorded its names, and go holds it
    // running until the registry has been read.
    auto [ready_tx, ready_rx] = Channel<std::string>::one_slot();
    auto [go_tx, go_rx] = Channel<int>::one_slot();
    auto handle = spawn("korvel-measure-magnifier",
                        [ready_tx = ready_tx, go_rx = std::move(go_rx)]() mutable {
                            (void)ready_tx.send(current_thread_name().value_or("<none>") + "|" + os_name_of_this_thread());
                            (void)go_rx.recv();
                            return 5;
                        });
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->name(), "korvel-measure-magnifier");
    EXPECT_EQ(ready_rx.recv(), "korvel-measure-magnifier|korvel-measure-");

    // While it runs, the registry knows it by its full name.
    EXPECT_EQ(thread_name(handle->id()), "korvel-measure-magnifier");
    bool listed = false;
    for (const auto& record : running_threads())
        listed |= record.id == handle->id() && record.name == "korvel-measure-magnifier";
    EXPECT_TRUE(listed);

    // The id is kept for the lookup after join(), when the thread has ended and its entry must be
    // gone.
    const auto id = handle->id();
    ASSERT_TRUE(go_tx.send(1));
    EXPECT_EQ(handle->join(), 5);
    EXPECT_EQ(thread_name(id), std::nullopt);
}

TEST(Thread, UnnamedThreadHasNoLogicalName) {
    auto handle = spawn("", [] { return current_thread_name(); });
    ASSERT_TRUE(handle);
    auto name = handle->join();
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, std::nullopt);
}

TEST(Thread, ExceptionIsCaughtAtTheEdgeAndCarriedBackAsText) {
    // Installed before the threads start, since the events are recorded by them and not by the
    // test's own thread.
    trace::ScopedCapture capture;
    auto handle = spawn("korvel-test-fault", []() -> int { throw std::runtime_error("disk on fire"); });
    ASSERT_TRUE(handle);
    auto joined = handle->join();
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().message, "disk on fire");

    // An int is no std::exception and has no what(), so a fixed text takes its place.
    auto other = spawn("korvel-test-fault", [] { throw 42; });
    ASSERT_TRUE(other);
    auto joined_other = other->join();
    ASSERT_FALSE(joined_other);
    EXPECT_EQ(joined_other.error().message, "unknown exception");

    auto events = capture.events_of("korvel_base::thread");
    // Both threads are joined, so both reports are in: one event for each fault.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].level, trace::Level::Error);
    EXPECT_EQ(events[0].thread, "korvel-test-fault");
    ASSERT_NE(events[0].field("message"), nullptr);
    EXPECT_EQ(std::get<std::string>(*events[0].field("message")), "disk on fire");
}

TEST(Thread, JoinTwiceAndDetachedHandles) {
    auto handle = spawn("korvel-test-once", [] {});
    ASSERT_TRUE(handle);
    EXPECT_TRUE(handle->join());
    auto again = handle->join();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "thread was already joined or detached");

    // A dropped handle detaches; the body owns its channel end and still answers.
    auto [tx, rx] = Channel<int>::one_slot();
    {
        auto detached = spawn("korvel-test-detached", [tx = std::move(tx)]() mutable { (void)tx.send(3); });
        ASSERT_TRUE(detached);
    }
    EXPECT_EQ(rx.recv(), 3);
}

TEST(Spawner, RefusingSpawnerGivesTheSystemErrorAndDropsTheBody) {
    RefusingSpawner refusing;
    auto [tx, rx] = Channel<int>::one_slot();
    // tx is moved into the body, so the refusal must destroy the body too; a sender left alive
    // would keep the recv() below waiting.
    auto handle = spawn(refusing, "korvel-sheet-image", [tx = std::move(tx)]() mutable { (void)tx.send(1); });
    ASSERT_FALSE(handle);
    // EAGAIN is what pthread_create gives when threads run out, and it is 11 on Linux, the number
    // the text must show.
    EXPECT_EQ(handle.error(), IoError::from_errno(EAGAIN));
    EXPECT_NE(handle.error().text().find("(os error 11)"), std::string::npos) << handle.error().text();
    EXPECT_EQ(refusing.refused(), std::vector<std::string>{"korvel-sheet-image"});
    // The body never ran and its sender is gone with it.
    EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
}

TEST(Spawner, RefusingSpawnerCanRefuseSomeNamesOnly) {
    RefusingSpawner refusing(ENOMEM, [](std::string_view name) { return name == "korvel-history"; });
    auto history = spawn(refusing, "korvel-history", [] {});
    ASSERT_FALSE(history);
    EXPECT_EQ(history.error().os_code, ENOMEM);
    auto settings = spawn(refusing, "korvel-settings", [] { return current_thread_name(); });
    ASSERT_TRUE(settings);
    auto joined = settings->join();
    ASSERT_TRUE(joined);
    EXPECT_EQ(*joined, "korvel-settings");
}

// Everything the body did is done when start() returns: a channel holds what it sent, the
// handle is finished, and the body ran on a thread of its own under its name.
TEST(Spawner, SynchronousSpawnerRunsTheBodyToItsEndBeforeReturning) {
    SynchronousSpawner spawner;
    // Two slots, one for each send: the test can't receive until spawn() returns, so a send that
    // had to wait for room would never end.
    auto [tx, rx] = Channel<int>::bounded(2);
    const auto caller = std::this_thread::get_id();
    auto handle = spawn(spawner, "korvel-validate", [tx = std::move(tx), caller]() mutable {
        EXPECT_NE(std::this_thread::get_id(), caller);
        (void)tx.send(1);
        (void)tx.send(2);
        return current_thread_name();
    });
    ASSERT_TRUE(handle);
    EXPECT_TRUE(handle->is_finished());
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
    // Disconnected and not merely empty: the body has been destroyed by now, and its sender with
    // it.
    EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Disconnected));
    auto joined = handle->join();
    ASSERT_TRUE(joined);
    EXPECT_EQ(*joined, std::optional<std::string>("korvel-validate"));
    EXPECT_EQ(current_thread_name(), std::nullopt);
    ASSERT_TRUE(spawn(spawner, "korvel-sheet-disk", [] {}));
    EXPECT_EQ(spawner.started(), (std::vector<std::string>{"korvel-validate", "korvel-sheet-disk"}));
}

// A thread started elsewhere runs its body with its starter's processors, named, however many
// processors the starter has: all of the process's, or one.
TEST(Spawner, ElsewhereSpawnerGivesTheStartersProcessorsBack) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor the process may use; 0 may be outside its set, and asking for it
    // would then fail.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    for (const cpu_set_t& mask : {all, one}) {
        // Affinity is set per thread, so a thread of its own takes the narrow mask and the test's
        // thread keeps its processors.
        std::thread starter([&mask] {
            ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
            auto handle = spawn(*elsewhere_spawner(), "korvel-validate", [] {
                cpu_set_t seen;
                CPU_ZERO(&seen);
                EXPECT_EQ(sched_getaffinity(0, sizeof seen, &seen), 0);
                return std::pair{seen, current_thread_name()};
            });
            ASSERT_TRUE(handle);
            auto joined = handle->join();
            ASSERT_TRUE(joined);
            EXPECT_TRUE(CPU_EQUAL(&joined->first, &mask)) << CPU_COUNT(&joined->first) << " of " << CPU_COUNT(&mask);
            EXPECT_EQ(joined->second, std::optional<std::string>("korvel-validate"));
        });
        starter.join();
    }
}

TEST(Thread, SetCurrentThreadNameForAThreadStartedElsewhere) {
    std::thread plain([] {
        EXPECT_EQ(current_thread_name(), std::nullopt);
        set_current_thread_name("tavlix-sheet-export");
        EXPECT_EQ(current_thread_name(), "tavlix-sheet-export");
        EXPECT_EQ(os_name_of_this_thread(), "tavlix-sheet-ex");
        EXPECT_EQ(thread_name(std::this_thread::get_id()), "tavlix-sheet-export");
    });
    // Read before join(), after which get_id() gives the id of no thread.
    const auto id = plain.get_id();
    plain.join();
    // It leaves the registry when it ends.
    EXPECT_EQ(thread_name(id), std::nullopt);
}

// A thread the process abandons may still take the process-wide clock and spawner while the
// process ends and its static objects are torn down; they are never destroyed, so it reads no
// freed memory (which the sanitizer build reports, failing the exit).
TEST(Spawner, TheSystemClockAndSpawnerOutliveTheProcessExit) {
    // The statement runs in a child process, so its exit and endless threads don't touch the test
    // run. std::exit is needed, as it destroys static objects while the detached threads still
    // loop; the 20 ms lets them get going first.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 4; ++i)
                std::thread([] {
                    for (;;) {
                        const std::shared_ptr<const Clock> clock = system_clock();
                        const std::shared_ptr<Spawner> spawner = system_spawner();
                    }
                }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace thread_test
}  // namespace korvel_base
