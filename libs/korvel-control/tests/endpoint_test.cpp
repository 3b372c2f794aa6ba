// The standard-stream endpoint over memory streams and pipes, with an application stand-in that
// drains the queue, or does not.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <optional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvel_base/json_write.hpp"
#include "korvel_control/endpoint.hpp"
#include "korvel_control/reply.hpp"

namespace korvel_control {
namespace endpoint_test {
namespace {

using namespace std::chrono_literals;
using endpoint::BufferedInput;
using korvel_base::IoError;
using korvel_base::IoResult;
using korvel_base::json::Object;
using korvel_base::json::Value;

// The endpoint is started with this same text as its instance identity, so the expected replies
// match only while both come from here.
constexpr std::string_view identity = "77-1700000000000000000";
constexpr std::string_view state_line = R"({"api":1,"command":{"op":"state"}})";

// Builds the expected line through the endpoint's own reply_error, so the tests pin the detail
// text and leave the frame around it to that function. The line feed is not included, as
// RecordingSink::lines() takes it off.
std::string transport(std::string_view detail) {
    return korvel_base::json::to_text(endpoint::stdio::reply_error(identity, detail));
}
std::string invalid(std::string_view refusal) { return transport("Invalid control request: " + std::string(refusal)); }
const std::string queue_full = transport("Control queue is full or closed");
// The same text is expected in two cases: the deadline passed, or the application dropped the
// entry without answering.
const std::string unknown_outcome = transport("Unknown outcome: response deadline elapsed; inspect state, do not replay");

// What the application stand-in answers: the operation's name, at revision 5.
Value answer_for(const QueuedRequest& entry) {
    // The entry is only read here. Its reply channel stays with the caller, who moves it out to
    // send the value returned.
    Reply reply = reply::make(identity, 5, std::nullopt);
    Object result;
    result["op"] = entry.request.command.op();
    reply.result = Value(std::move(result));
    return reply::send(std::move(reply));
}
// Spelled out by hand rather than built with the reply writer, so the tests also pin the key order
// and the exact bytes of a successful reply.
std::string answered(std::string_view op) {
    return R"({"api":1,"instance":")" + std::string(identity) + R"(","result":{"op":")" + std::string(op) +
           R"("},"revision":5})";
}

// Hands out its bytes in small pieces, then ends or fails.
class MemorySource final : public endpoint::ByteSource {
public:
    // With the default piece of 5000 bytes, a line of 65536 bytes takes at least 14 reads, so the
    // long-line tests also cover lines put together from several reads.
    explicit MemorySource(std::string data, std::size_t piece = 5000, bool fail_at_end = false)
        : data_(std::move(data)), piece_(piece), fail_at_end_(fail_at_end) {}
    IoResult<std::size_t> read(std::span<std::uint8_t> into) override {
        // The failure comes on the read after the last byte, when all data has been handed out.
        // Without fail_at_end the same read returns 0, which means end of input.
        if (at_ == data_.size() && fail_at_end_) return std::unexpected(IoError::from_errno(EIO));
        const std::size_t n = std::min({into.size(), piece_, data_.size() - at_});
        std::memcpy(into.data(), data_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string data_;
    std::size_t piece_;
    bool fail_at_end_;
    std::size_t at_ = 0;
};

// Keeps every write apart, so that a test sees one write per reply line.
class RecordingSink final : public endpoint::ByteSink {
public:
    explicit RecordingSink(std::size_t fail_from = SIZE_MAX) : fail_from_(fail_from) {}
    IoResult<void> write(std::span<const std::uint8_t> bytes) override {
        std::lock_guard guard(mutex_);
        // Counts the writes already kept: 0 refuses the first write and, as a refused write is not
        // kept, every later one too. The default SIZE_MAX is never reached.
        if (writes_.size() >= fail_from_) return std::unexpected(IoError::from_errno(EPIPE));
        writes_.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        changed_.notify_all();
        return {};
    }
    IoResult<void> flush() override {
        std::lock_guard guard(mutex_);
        ++flushes_;
        return {};
    }
    // The writes, each with its line feed taken off (and checked).
    std::vector<std::string> lines() const {
        std::lock_guard guard(mutex_);
        std::vector<std::string> out;
        for (const std::string& w : writes_) {
            // The first line feed must be the last byte, so a reply split over two writes, or two
            // replies joined in one, fails here.
            EXPECT_EQ(w.find('\n'), w.size() - 1) << "one write, one whole line: " << w;
            out.push_back(w.substr(0, w.size() - 1));
        }
        return out;
    }
    bool wait_for_writes(std::size_t n) const {
        std::unique_lock lock(mutex_);
        // The 10 seconds are real time, not the fake clock's, and bound a test whose reply never
        // comes; the result is then false. With n = 0 it returns true at once.
        return changed_.wait_for(lock, 10s, [&] { return writes_.size() >= n; });
    }
    std::size_t flushes() const {
        std::lock_guard guard(mutex_);
        return flushes_;
    }

private:
    std::size_t fail_from_;
    // The endpoint's thread writes while the test's thread looks on, so each access to writes_ and
    // flushes_ takes this lock. It is mutable because the const readers lock it as well.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> writes_;
    std::size_t flushes_ = 0;
};

struct Setup {
    std::size_t fail_writes_from = SIZE_MAX;
    bool fail_read_at_end = false;
    bool application_gone = false;  // the queue's receiving side is dropped before the endpoint starts
};

// serve_lines on a thread of its own, on a fake clock.
struct Endpoint {
    // The thread starts in the constructor's body, when every member it uses through `this` has
    // been built. The source gets its piece size spelled out because fail_at_end follows it.
    explicit Endpoint(std::string input, Setup setup = {})
        : source(std::move(input), 5000, setup.fail_read_at_end), sink(setup.fail_writes_from) {
        auto [tx, rx] = endpoint::request_queue();
        if (setup.application_gone) {
            // The receiver moves into a local that dies at the end of this block, so the queue is
            // closed before the thread starts. `requests` stays empty then, and drain() must not
            // be called.
            auto gone = std::move(rx);
        } else {
            requests.emplace(std::move(rx));
        }
        options.clock = clock;
        // The lambda owns the only sender and hands it on to serve_lines. Once the thread is done
        // no sender is left, which is what ends recv() in drain().
        thread = std::thread([this, tx = std::move(tx)]() mutable {
            BufferedInput in(source);
            // The counter goes up once for each request queued and once more when the endpoint
            // stops; the wake counts expected in the tests are made up of these two.
            endpoint::stdio::serve_lines(in, sink, std::move(tx), [this] { ++wakes; }, InstanceIdentity(identity),
                                         options);
            finished = true;
        });
    }
    ~Endpoint() {
        // The thread uses the members by reference, so it has to end before they are destroyed. It
        // ends only when no request is left waiting: each must be answered, dropped, or run past
        // its deadline on the fake clock.
        if (thread.joinable()) thread.join();
    }
    void join() { thread.join(); }

    // Answers every request until the endpoint has gone; returns how many it answered.
    std::size_t drain() {
        std::size_t n = 0;
        // recv() blocks until a request comes or the sender is gone. The answer is worked out
        // before send() runs, so entry->request is still whole when answer_for reads it.
        while (auto entry = requests->recv()) {
            (void)std::move(entry->reply).send(answer_for(*entry));
            ++n;
        }
        return n;
    }

    std::shared_ptr<korvel_base::FakeClock> clock = std::make_shared<korvel_base::FakeClock>();
    endpoint::stdio::Options options;
    MemorySource source;
    RecordingSink sink;
    std::optional<korvel_base::Receiver<QueuedRequest>> requests;
    std::atomic<int> wakes{0};
    std::atomic<bool> finished{false};
    std::thread thread;
};

// Fills up with blanks, which JSON allows after a value, so the line still decodes. For
// state_line, 34 characters long, and a total of 65536, that is 65501 blanks and the line feed. A
// line longer than the total would be cut.
std::string padded(std::string_view line, std::size_t total_with_feed) {
    std::string out(line);
    out.resize(total_with_feed - 1, ' ');
    out.push_back('\n');
    return out;
}

TEST(Endpoint, LineLimit) {
    // The limit counts the line feed: 65536 bytes with it are served, one more is refused.
    const std::string fits = padded(state_line, 65536);
    const std::string too_long = padded(R"({"api":1,"command":{"op":"home"}})", 65537);
    Endpoint e(fits + too_long + std::string(state_line) + "\n");
    EXPECT_EQ(e.drain(), 1u);
    e.join();
    EXPECT_EQ(e.sink.lines(), (std::vector<std::string>{answered("state"), transport("Request exceeds 64 KiB")}));
    EXPECT_EQ(e.sink.flushes(), 2u);
    EXPECT_EQ(e.wakes, 2);  // the one request queued, and the stop; the line after is never served
}

TEST(Endpoint, OverlongLastLineWithoutFeed) {
    // Blanks alone would be refused as an empty request; the expected reply shows that the length
    // is judged first and that a missing line feed does not matter.
    Endpoint e(std::string(65537, ' '));
    EXPECT_EQ(e.drain(), 0u);
    EXPECT_EQ(e.sink.lines(), (std::vector<std::string>{transport("Request exceeds 64 KiB")}));
}

TEST(Endpoint, LineEndings) {
    // A CRLF line, an empty line, a line of blanks, and a last line without a line feed.
    Endpoint e(std::string(state_line) + "\r\n\n \t\r\n" + R"({"api":1,"command":{"op":"home"}})");
    EXPECT_EQ(e.drain(), 2u);
    e.join();
    EXPECT_EQ(e.sink.lines(), (std::vector<std::string>{answered("state"),
                                                        invalid("EOF while parsing a value at line 2 column 0"),
                                                        invalid("EOF while parsing a value at line 2 column 0"),
                                                        answered("home")}));
    EXPECT_EQ(e.wakes, 3);
}

// Lines that never reach the application; the endpoint answers each and reads on.
TEST(Endpoint, UndecodableLines) {
    const std::string deep = R"({"api":1,"command":{"op":"activate_sheet_link","session":1,"occurrence":0,"regions":)" +
                             std::string(200, '[') + std::string(200, ']') + "}}";
    // The two objects are levels 1 and 2 and the first bracket is level 3, so level 128 is 125
    // brackets further on; one more turns the zero-based index into a column. Here the first
    // bracket has index 84, which gives column 210.
    const std::size_t opening = deep.find('[') + 126;  // the 128th level, counting the two objects
    const struct {
        std::string line;
        std::optional<std::string> reply;  // none: the reader's own description, not fixed here
    } rows[] = {
        {std::string(state_line) + " " + std::string(state_line), invalid("trailing characters at line 1 column 36")},
        {deep, invalid("recursion limit exceeded at line 1 column " + std::to_string(opening))},
        {"{\"api\":1,\"instance\":\"\xff\",\"command\":{\"op\":\"state\"}}", std::nullopt},
        {R"({"api":1,"command":{"op":"State"}})", std::nullopt},
        {R"({"api":1.0,"command":{"op":"state"}})",
         invalid("invalid type: floating point `1.0`, expected u32 at line 1 column 10")},
        {"garbage", invalid("expected value at line 1 column 1")},
    };
    std::string input;
    for (const auto& row : rows) input += row.line + "\n";
    Endpoint e(input);
    // No drain() is needed before the join: none of these lines is queued, so the endpoint never
    // waits for an answer.
    e.join();
    EXPECT_EQ(e.requests->try_recv().error(), korvel_base::RecvError::Disconnected);
    const auto lines = e.sink.lines();
    ASSERT_EQ(lines.size(), std::size(rows));
    const std::string frame = invalid("");
    // Cuts the empty refusal's reply just behind "Invalid control request: ", which is 25
    // characters long. What is left is the part shared by all such replies, for the rows whose
    // exact wording is not pinned.
    const std::string frame_start = frame.substr(0, frame.find("Invalid control request: ") + 25);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(rows[i].line.substr(0, 80));
        if (rows[i].reply) {
            EXPECT_EQ(lines[i], *rows[i].reply);
        } else {
            EXPECT_EQ(lines[i].substr(0, frame_start.size()), frame_start);
            EXPECT_NE(lines[i].find(" at line 1 column "), std::string::npos);
        }
    }
    EXPECT_EQ(e.wakes, 1);
}

// Nobody drains: each request waits out its 30 seconds, and the 17th finds the queue full.
TEST(Endpoint, QueueFillsWhenNobodyDrains) {
    std::string input;
    for (int i = 0; i < 17; ++i) input += std::string(state_line) + "\n";
    Endpoint e(input);
    const korvel_base::Instant start = e.clock->now();
    for (int i = 0; i < 16; ++i) {
        // The clock may move only once the endpoint is waiting on it. Moved earlier, it would
        // shift the start of the request's 30 seconds, and the deadlines checked below would not
        // fit.
        ASSERT_TRUE(e.clock->wait_for_waiters(1)) << "request " << i;
        // Before request i times out, the i replies before it must have been written; for i = 0
        // this passes at once.
        ASSERT_TRUE(e.sink.wait_for_writes(i));
        e.clock->advance(30s);
    }
    // Entries that timed out stay in the queue because nobody takes them, so 16 are there when the
    // last line is read. That one is refused at once and needs no step of the clock.
    e.join();
    std::vector<std::string> expected(16, unknown_outcome);
    expected.push_back(queue_full);
    EXPECT_EQ(e.sink.lines(), expected);
    // 16 requests queued and the stop; the refused 17th wakes nobody.
    EXPECT_EQ(e.wakes, 17);
    for (int i = 0; i < 16; ++i) {
        auto entry = e.requests->try_recv();
        ASSERT_TRUE(entry);
        // Requests are served one after another, so request i starts at 30 s * i and expires 30 s
        // later: the first at 30 s, the last at 480 s.
        EXPECT_EQ(entry->deadline, start + 30s * (i + 1));
        // The endpoint gave up its end of the reply channel at the timeout, and that is how an
        // application can tell that nobody waits for the answer.
        EXPECT_TRUE(entry->reply.is_disconnected());
    }
    EXPECT_EQ(e.requests->try_recv().error(), korvel_base::RecvError::Disconnected);
}

TEST(Endpoint, AnswerAfterTheDeadlineIsDropped) {
    Endpoint e(std::string(state_line) + "\n");
    // Once the endpoint waits on the clock its request is already queued, so the try_recv() below
    // finds it without blocking.
    ASSERT_TRUE(e.clock->wait_for_waiters(1));
    auto entry = e.requests->try_recv();
    ASSERT_TRUE(entry);
    // One nanosecond short of the deadline nothing may be written; the last nanosecond then brings
    // the timeout reply.
    e.clock->advance(30s - 1ns);
    EXPECT_TRUE(e.clock->wait_for_waiters(1));  // still waiting
    EXPECT_TRUE(e.sink.lines().empty());
    e.clock->advance(1ns);
    ASSERT_TRUE(e.sink.wait_for_writes(1));
    // Sending after the timeout reports failure, and the line count below shows that the late
    // answer adds no second reply.
    EXPECT_FALSE(std::move(entry->reply).send(answer_for(*entry)));
    e.join();
    EXPECT_EQ(e.sink.lines(), (std::vector<std::string>{unknown_outcome}));
}

TEST(Endpoint, EntryDroppedUnansweredEndsTheWait) {
    Endpoint e(std::string(state_line) + "\n" + std::string(state_line) + "\n");
    {
        // The entry dies at the end of this block without an answer. The clock is never moved, so
        // the first reply can come only from the dropped entry, and the second request is then
        // served as usual.
        auto entry = e.requests->recv();
        ASSERT_TRUE(entry);
    }
    EXPECT_EQ(e.drain(), 1u);
    e.join();
    EXPECT_EQ(e.sink.lines(), (std::vector<std::string>{unknown_outcome, answered("state")}));
}

TEST(Endpoint, ApplicationGone) {
    Endpoint e(std::string(state_line) + "\n" + std::string(state_line) + "\n", {.application_gone = true});
    e.join();
    // A closed queue gets the same text as a full one. It does not stop the endpoint, which goes
    // on to refuse the second line too; the one wake is for the stop.
    EXPECT_EQ(e.sink.lines(), (std::vector<std::string>{queue_full, queue_full}));
    EXPECT_EQ(e.wakes, 1);
}

TEST(Endpoint, StreamFailuresStopSilently) {
    {
        // The second line has no line feed when the read fails. At a plain end of input such a
        // line is served, as LineEndings shows; after a failure it is not, and no error reply is
        // written.
        Endpoint e(std::string(state_line) + "\n" + std::string(state_line), {.fail_read_at_end = true});
        EXPECT_EQ(e.drain(), 1u);  // the half line before the failure is dropped with it
        e.join();
        EXPECT_EQ(e.sink.lines(), (std::vector<std::string>{answered("state")}));
        EXPECT_EQ(e.wakes, 2);
    }
    {
        // The request is queued and answered, but its reply cannot be written. That ends the
        // endpoint, so the wakes are one request and the stop.
        Endpoint e(std::string(state_line) + "\n" + std::string(state_line) + "\n", {.fail_writes_from = 0});
        EXPECT_EQ(e.drain(), 1u);  // the second line is never read
        e.join();
        EXPECT_TRUE(e.sink.lines().empty());
        EXPECT_EQ(e.wakes, 2);
    }
}

// Over real pipes: closing standard input ends the endpoint only after the reply to the request
// it already read is written.
TEST(Endpoint, EndOfInputAfterThePendingReply) {
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // The test keeps ownership of all four ends, and the source and sink get bare descriptors.
    // Declared before `running`, the ends are closed after it is destroyed.
    korvel_base::UniqueFd in_read(in[0]), in_write(in[1]), out_read(out[0]), out_write(out[1]);

    std::atomic<int> wakes{0};
    auto running = endpoint::stdio::start(*korvel_base::system_spawner(),
                                          std::make_unique<endpoint::FdSource>(in_read.get()),
                                          std::make_unique<endpoint::FdSink>(out_write.get()), [&] { ++wakes; },
                                          InstanceIdentity(identity));
    ASSERT_TRUE(running) << running.error().text();
    ASSERT_TRUE(korvel_base::write_all(in_write.get(), std::string(state_line) + "\n"));
    // This is the only write end, so closing it makes the endpoint find end of input behind the
    // one line.
    in_write.reset();

    auto entry = running->requests.recv();
    ASSERT_TRUE(entry);
    // Standard input has ended, yet the endpoint has to stay for the answer it still owes.
    EXPECT_FALSE(running->thread.is_finished());
    ASSERT_TRUE(std::move(entry->reply).send(answer_for(*entry)));
    ASSERT_TRUE(running->thread.join());
    EXPECT_EQ(running->requests.recv().error(), korvel_base::RecvError::Disconnected);
    EXPECT_EQ(wakes, 2);

    // The read loop below ends on a read of 0 bytes, which a pipe gives only when its write end is
    // closed; left open, the loop would block. The one short reply fits in the pipe, so it can be
    // read after the join.
    out_write.reset();
    std::string written;
    std::uint8_t buffer[4096];
    while (auto n = korvel_base::read_some(out_read.get(), buffer)) {
        if (*n == 0) break;
        written.append(reinterpret_cast<const char*>(buffer), *n);
    }
    EXPECT_EQ(written, answered("state") + "\n");
}

// With SIGPIPE ignored, as both programs have it, a reader that went away is a write failure.
TEST(Endpoint, ReaderGoneStopsTheEndpoint) {
    // By default the signal would kill the test process; ignored, the write fails with EPIPE
    // instead. The setting holds for the whole process and is not put back.
    std::signal(SIGPIPE, SIG_IGN);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    korvel_base::UniqueFd out_read(out[0]), out_write(out[1]);
    out_read.reset();
    // Neither line is valid JSON, so each would be refused without using the queue, and no
    // application is needed.
    MemorySource source("x\ny\n");
    BufferedInput in(source);
    endpoint::FdSink sink(out_write.get());
    auto [tx, rx] = endpoint::request_queue();
    int wakes = 0;
    endpoint::stdio::serve_lines(in, sink, std::move(tx), [&] { ++wakes; }, InstanceIdentity(identity));
    EXPECT_EQ(wakes, 1);
    // The second line is still unread in the buffer, which shows that the endpoint stopped at the
    // failed write and did not go on to the next line.
    EXPECT_EQ(in.read_line(100), "y\n");  // it stopped after the first reply failed
}

// A reply whose result is already text goes out in pieces around that text: through a pipe (the
// pieces in one gathered write) and through a sink that joins them, the lines are the bytes the
// value writer gives, and the text is larger than the pipe holds.
TEST(Endpoint, RepliesWithAKeptTextAreTheWrittenBytes) {
    std::string text = "{\"big\":\"" + std::string(200'000, 'x') + "\",\"n\":1}";
    const Value kept(korvel_base::json::Written{std::make_shared<const std::string>(text)});
    const auto answer = [&](const QueuedRequest& entry) {
        Reply reply = reply::make(identity, 9, std::nullopt);
        // The plain "capabilities" reply goes out between two kept ones, so a piece left over from
        // one reply or missing in it would show in the next.
        reply.result = entry.request.command.op() == "state" ? kept : Value(entry.request.command.op());
        return reply::send(std::move(reply));
    };
    const std::string input = std::string(state_line) + "\n" + R"({"api":1,"command":{"op":"capabilities"}})" + "\n" +
                              std::string(state_line) + "\n";
    std::string expected;
    for (std::string_view op : {"state", "capabilities", "state"}) {
        Reply reply = reply::make(identity, 9, std::nullopt);
        reply.result = op == "state" ? kept : Value(op);
        expected += korvel_base::json::to_text(reply::send(std::move(reply))) + "\n";
    }
    const auto serve = [&](endpoint::ByteSink& sink) {
        MemorySource source(input);
        BufferedInput in(source);
        auto [tx, rx] = endpoint::request_queue();
        // serve_lines runs on the calling thread and blocks until each request is answered, so the
        // answers need a thread of their own. Its loop ends when serve_lines has dropped the
        // sender, hence the join after it.
        std::thread app([&, rx = std::move(rx)]() mutable {
            while (auto entry = rx.recv()) (void)std::move(entry->reply).send(answer(*entry));
        });
        endpoint::stdio::serve_lines(in, sink, std::move(tx), nullptr, InstanceIdentity(identity));
        app.join();
    };

    RecordingSink recorded;
    serve(recorded);
    std::string joined;
    for (const std::string& line : recorded.lines()) joined += line + "\n";
    EXPECT_TRUE(joined == expected);

    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    korvel_base::UniqueFd out_read(out[0]), out_write(out[1]);
    std::string piped;
    // One reply is larger than the pipe, so the write can finish only while somebody reads. The
    // reader starts first, and `piped` belongs to it until the join.
    std::thread reader([&] {
        char buffer[8192];
        for (ssize_t n; (n = ::read(out_read.get(), buffer, sizeof buffer)) > 0;) piped.append(buffer, static_cast<std::size_t>(n));
    });
    {
        endpoint::FdSink sink(out_write.get());
        serve(sink);
        // Gives the reader its end of input; without it reader.join() would never return.
        out_write.reset();
    }
    reader.join();
    EXPECT_EQ(piped.size(), expected.size());
    // EXPECT_TRUE keeps a mismatch from printing both texts, about 400 KB each; the sizes compared
    // above give the first hint.
    EXPECT_TRUE(piped == expected);
}

TEST(Endpoint, ThreadIsNamedAndMayBeRefused) {
    std::optional<std::string> name;
    std::mutex mutex;
    auto running = endpoint::stdio::start(
        *korvel_base::system_spawner(), std::make_unique<MemorySource>(""), std::make_unique<RecordingSink>(),
        [&] {
            std::lock_guard guard(mutex);
            name = korvel_base::current_thread_name();
        },
        InstanceIdentity(identity));
    ASSERT_TRUE(running);
    ASSERT_TRUE(running->thread.join());
    EXPECT_EQ(name, "korvel-control-pipes");

    korvel_base::RefusingSpawner refusing;
    // When no thread can be had, start() reports the error to its caller instead of serving on the
    // calling thread, and the refused name shows which thread was asked for.
    auto refused = endpoint::stdio::start(refusing, std::make_unique<MemorySource>(std::string(state_line) + "\n"),
                                          std::make_unique<RecordingSink>(), nullptr,
                                          InstanceIdentity(identity));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().os_code, EAGAIN);
    EXPECT_EQ(refusing.refused(), (std::vector<std::string>{"korvel-control-pipes"}));
}

TEST(Endpoint, BufferedLines) {
    // Pieces of 3 bytes and a buffer of 4 make the lines cross several reads. The limit of 6 takes
    // "cd" and four of the ten x, and leaves six and the line feed. An empty result means end of
    // input, as an empty line would still have its "\n".
    MemorySource source("ab\ncd" + std::string(10, 'x') + "\nrest", 3);
    BufferedInput in(source, 4);
    EXPECT_EQ(in.read_line(100), "ab\n");
    EXPECT_EQ(in.read_line(6), "cdxxxx");      // cut at the limit
    EXPECT_EQ(in.read_line(100), "xxxxxx\n");  // its rest is the next read
    EXPECT_EQ(in.read_line(100), "rest");
    EXPECT_EQ(in.read_line(100), "");
}

TEST(Endpoint, LiveLocalEndpointIsRefused) {
    auto wake = std::make_shared<int>(0);
    const auto bound = endpoint::local::bind("/tmp/tavlix.sock", [wake] {}, "1-2");
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error(), "Live local control is unavailable in this build");
    // The lambda holds a second reference while it lives; a count of 1 shows that the refused bind
    // kept no copy of it.
    EXPECT_EQ(wake.use_count(), 1);  // the callback was released
}

}  // namespace
}  // namespace endpoint_test
}  // namespace korvel_control
