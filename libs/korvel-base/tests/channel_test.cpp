#include "korvel_base/channel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace korvel_base {
namespace channel_test {
namespace {

using namespace std::chrono_literals;

TEST(Channel, UnboundedKeepsOrderAcrossSenders) {
    auto [tx, rx] = Channel<int>::unbounded();
    auto tx2 = tx;
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(tx2.send(2));
    ASSERT_TRUE(tx.send(3));
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_EQ(rx.recv_timeout(0s), 3);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
}

TEST(Channel, ClosedForTheReceiverOnlyWhenEverySenderIsGoneAndTheQueueIsDrained) {
    auto [tx, rx] = Channel<std::string>::unbounded();
    auto tx2 = tx;
    ASSERT_TRUE(tx.send("last words"));
    { auto gone = std::move(tx); }
    EXPECT_FALSE(rx.senders_gone());
    { auto gone = std::move(tx2); }
    EXPECT_TRUE(rx.senders_gone());
    // A value sent before the close is still delivered.
    EXPECT_EQ(rx.recv(), "last words");
    EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
    FakeClock clock;
    EXPECT_EQ(rx.recv_timeout(5s, clock).error(), RecvError::Disconnected);
}

TEST(Channel, SendToADroppedReceiverFailsAndHandsTheValueBack) {
    auto [tx, rx] = Channel<std::unique_ptr<int>>::bounded(2);
    ASSERT_TRUE(tx.send(std::make_unique<int>(1)));
    EXPECT_FALSE(tx.is_disconnected());
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_disconnected());
    auto sent = tx.send(std::make_unique<int>(42));
    ASSERT_FALSE(sent);
    ASSERT_TRUE(sent.error().value);
    EXPECT_EQ(*sent.error().value, 42);
    EXPECT_EQ(sent.error().text(), "sending on a closed channel");
    auto tried = tx.try_send(std::make_unique<int>(43));
    ASSERT_FALSE(tried);
    EXPECT_EQ(tried.error().kind, TrySendErrorKind::Disconnected);
    EXPECT_EQ(*tried.error().value, 43);
}

TEST(Channel, TrySendTellsFullFromDisconnected) {
    auto [tx, rx] = Channel<int>::bounded(2);
    ASSERT_TRUE(tx.try_send(1));
    ASSERT_TRUE(tx.try_send(2));
    auto full = tx.try_send(3);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, TrySendErrorKind::Full);
    EXPECT_EQ(full.error().value, 3);
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_TRUE(tx.try_send(3));
}

TEST(Channel, BlockedSenderResumesWhenRoomAppearsOrFailsWhenTheReceiverGoes) {
    {
        auto [tx, rx] = Channel<int>::bounded(1);
        ASSERT_TRUE(tx.send(1));
        std::thread sender([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send(2)); });
        EXPECT_EQ(rx.recv(), 1);
        EXPECT_EQ(rx.recv(), 2);
        sender.join();
        EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
    }
    {
        auto [tx, rx] = Channel<int>::bounded(1);
        ASSERT_TRUE(tx.send(1));
        std::thread sender([tx = std::move(tx)]() mutable {
            auto r = tx.send(2);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().value, 2);
        });
        std::this_thread::sleep_for(1ms);  // usually lets the sender block first; either order passes
        { auto gone = std::move(rx); }
        sender.join();
    }
}

TEST(Channel, DroppingTheReceiverDropsQueuedValuesThatHoldSenders) {
    // A queued value holding a sender of its own channel must not deadlock the receiver's drop.
    struct Holder {
        std::shared_ptr<Sender<Holder>> sender;
    };
    auto [tx, rx] = Channel<Holder>::unbounded();
    auto inner = std::make_shared<Sender<Holder>>(tx);
    ASSERT_TRUE(tx.send(Holder{std::move(inner)}));
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_disconnected());
}

TEST(Channel, ReceiveWithADeadlineOnAFakeClock) {
    auto clock = std::make_shared<FakeClock>();
    auto [tx, rx] = Channel<int>::unbounded();
    const Instant deadline = clock->now() + 2s;

    // Nothing sent: the wait ends exactly when the clock reaches the deadline.
    std::thread waiter([&, rx = std::move(rx)]() mutable {
        EXPECT_EQ(rx.recv_until(deadline, *clock).error(), RecvError::TimedOut);
        EXPECT_GE(clock->now(), deadline);
        // A value that arrives in time is delivered.
        EXPECT_EQ(rx.recv_until(clock->now() + 2s, *clock), 9);
        // Senders gone while waiting: closed, not timed out.
        EXPECT_EQ(rx.recv_until(clock->now() + 2s, *clock).error(), RecvError::Disconnected);
    });
    ASSERT_TRUE(clock->wait_for_waiters(1));
    clock->advance(1999ms);
    ASSERT_TRUE(clock->wait_for_waiters(1));
    clock->advance(1ms);

    ASSERT_TRUE(clock->wait_for_waiters(1));
    ASSERT_TRUE(tx.send(9));
    ASSERT_TRUE(clock->wait_for_waiters(1));
    { auto gone = std::move(tx); }
    waiter.join();
    EXPECT_EQ(clock->waiters(), 0u);
}

TEST(Channel, QueuedValueWinsOverAPassedDeadline) {
    FakeClock clock;
    auto [tx, rx] = Channel<int>::unbounded();
    ASSERT_TRUE(tx.send(5));
    EXPECT_EQ(rx.recv_until(clock.now() - 1s, clock), 5);
    EXPECT_EQ(rx.recv_until(clock.now(), clock).error(), RecvError::TimedOut);
}

TEST(Channel, ReceiveAfterASpin) {
    // A value sent while the receiver spins, a value sent after the spin while it sleeps, a
    // deadline that passes, and a channel that closes: as a plain wait with a deadline.
    auto clock = system_clock();
    auto [tx, rx] = Channel<int>::unbounded();
    auto [done_tx, done_rx] = Channel<int>::unbounded();
    std::thread sender([tx = std::move(tx), done_rx = std::move(done_rx)]() mutable {
        ASSERT_TRUE(tx.send(1));
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(tx.send(2));
        (void)done_rx.recv();
    });
    EXPECT_EQ(recv_until_after_spin(rx, 10ms, clock->now() + 10s, *clock), 1);
    EXPECT_EQ(recv_until_after_spin(rx, 1ms, clock->now() + 10s, *clock), 2);
    EXPECT_EQ(recv_until_after_spin(rx, 1ms, clock->now() + 5ms, *clock).error(), RecvError::TimedOut);
    ASSERT_TRUE(done_tx.send(0));
    EXPECT_EQ(recv_until_after_spin(rx, 1ms, clock->now() + 10s, *clock).error(), RecvError::Disconnected);
    sender.join();

    auto [one_tx, one_rx] = Channel<int>::oneshot();
    ASSERT_TRUE(std::move(one_tx).send(3));
    EXPECT_EQ(recv_until_after_spin(one_rx, 1ms, clock->now(), *clock), 3);
}

TEST(Channel, ManyProducersDeliverEverything) {
    auto [tx, rx] = Channel<int>::bounded(4);
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([tx = tx, p]() mutable {
            for (int i = 0; i < 250; ++i) ASSERT_TRUE(tx.send(p * 1000 + i));
        });
    { auto gone = std::move(tx); }
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto v = rx.recv()) {
        const int p = *v / 1000;
        EXPECT_GT(*v % 1000, last[p]);  // each producer's values stay in order
        last[p] = *v % 1000;
        ++count;
    }
    for (auto& t : producers) t.join();
    EXPECT_EQ(count, 1000);
}

TEST(OneSlotChannel, WorkerThatEndsWithoutSendingIsSeenAsClosed) {
    auto [tx, rx] = Channel<std::string>::one_slot();
    std::thread worker([tx = std::move(tx)] { (void)tx; });
    worker.join();
    EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);

    auto [tx2, rx2] = Channel<std::string>::one_slot();
    EXPECT_TRUE(tx2.try_send("answer"));
    EXPECT_EQ(tx2.try_send("second").error().kind, TrySendErrorKind::Full);
    EXPECT_EQ(rx2.recv(), "answer");
}

TEST(OneShotChannel, CarriesOneValueThenCloses) {
    auto [tx, rx] = Channel<int>::oneshot();
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
    ASSERT_TRUE(std::move(tx).send(11));
    EXPECT_EQ(rx.recv(), 11);
    EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);

    auto [unused_tx, rx2] = Channel<int>::oneshot();
    { auto gone = std::move(unused_tx); }
    EXPECT_EQ(rx2.recv().error(), RecvError::Disconnected);

    auto [tx3, rx3] = Channel<int>::oneshot();
    { auto gone = std::move(rx3); }
    auto r = std::move(tx3).send(3);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value, 3);
}

TEST(RecvError, Texts) {
    EXPECT_EQ(recv_error_text(RecvError::Empty), "receiving on an empty channel");
    EXPECT_EQ(recv_error_text(RecvError::TimedOut), "timed out waiting on channel");
    EXPECT_EQ(recv_error_text(RecvError::Disconnected), "receiving on a closed channel");
}

}  // namespace
}  // namespace channel_test
}  // namespace korvel_base
