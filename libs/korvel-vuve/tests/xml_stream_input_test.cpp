/*
 * Tests the two layers that feed XML text to a reader: MemberInput, which reads one byte range of
 * a source under a cancel probe, and TokenBudgetReader, which hands out windows and charges
 * consumed bytes to a budget. An in-memory source supplies bytes or scripted failures, and a
 * counting probe shows when cancellation is asked about. An error leaves MemberInput as plain text
 * while the structured VuveError stays stored in the input. The last test joins both layers to
 * check that route.
 */
#include "korvel_vuve/xml/stream_input.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "korvel_testkit/memory_source.hpp"

namespace korvel_vuve::xml::stream::input {
namespace xml_stream_input_test {
namespace {

using korvel_testkit::ascii;
using korvel_testkit::MemorySource;

// Cancels once it has been asked `after` times (never when negative).
struct CountingProbe {
    explicit CountingProbe(int after = -1) : after(after) {}
    int after;
    int asked = 0;
    // The lambda holds `this`, so a copied probe would still count into the original object. The
    // count goes up before the sign is tested, so a negative `after` records calls too. With after
    // = 1 the first ask gives false and the second true.
    CallbackProbe probe{[this] { return ++asked > after && after >= 0; }};
    operator const CancelProbe&() const { return probe; }
};

VuveError read_failure(std::string message) {
    VuveError failure = vuve_error(VuveErrorKind::Io, std::move(message));
    failure.path = {"pkg", "layout.xml"};
    failure.span = ByteSpan{1, 2};
    return failure;
}

TEST(MemberInput, EmptyMemberEndsWithoutAskingTheProbe) {
    MemorySource source(ascii("abc"));
    CountingProbe probe;
    MemberInput input(source, probe, 2, 2);
    std::vector<std::uint8_t> buffer(8);
    EXPECT_EQ(input.read(buffer), 0u);
    EXPECT_EQ(probe.asked, 0);
    EXPECT_EQ(source.read_calls(), 0u);
}

TEST(MemberInput, ReadsOnlyItsRange) {
    MemorySource source(ascii("0123456789"));
    CountingProbe probe;
    // The range is half open: 2 to 7 covers the five bytes "23456". Three fill the first buffer
    // and two are left for the second.
    MemberInput input(source, probe, 2, 7);
    std::vector<std::uint8_t> buffer(3);
    ASSERT_EQ(input.read(buffer), 3u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "234");
    std::vector<std::uint8_t> large(16);
    ASSERT_EQ(input.read(large), 2u);
    EXPECT_EQ(std::string(large.begin(), large.begin() + 2), "56");
    EXPECT_EQ(input.read(large), 0u);
    EXPECT_EQ(input.position(), 7u);
    // Three reads but two asks: the read at the end of the range returns zero without reaching the
    // probe.
    EXPECT_EQ(probe.asked, 2);
}

TEST(MemberInput, CancellationIsStoredAndGivenAsItsText) {
    MemorySource source(ascii("0123456789"));
    CountingProbe probe(1);
    MemberInput input(source, probe, 0, 10);
    std::vector<std::uint8_t> buffer(4);
    ASSERT_EQ(input.read(buffer), 4u);
    const auto second = input.read(buffer);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(), "Cancelled at [] None: XML metadata reading canceled");
    ASSERT_TRUE(input.failure());
    EXPECT_EQ(*input.failure(), vuve_error(VuveErrorKind::Cancelled, "XML metadata reading canceled"));
    // The cancelled read leaves the position where the first read put it.
    EXPECT_EQ(input.position(), 4u);
}

TEST(MemberInput, SourceFailureIsStoredUnchangedAndOnlyTheLastIsKept) {
    MemorySource source(ascii("0123456789"));
    source.fail_reads(read_failure("read failed (os error 5) #1"));
    CountingProbe probe;
    MemberInput input(source, probe, 0, 10);
    std::vector<std::uint8_t> buffer(4);
    const auto first = input.read(buffer);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text(), "Io at [\"pkg\", \"layout.xml\"] Some(1..2): read failed (os error 5) #1");
    source.fail_reads(read_failure("read failed (os error 5) #2"));
    ASSERT_FALSE(input.read(buffer));
    const auto stored = input.take_failure();
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, read_failure("read failed (os error 5) #2"));
    // Taking the failure empties the slot. Neither failed read moved the position.
    EXPECT_FALSE(input.failure());
    EXPECT_EQ(input.position(), 0u);
}

TEST(TokenBudgetReader, BudgetBoundsWhatOneTokenMayTake) {
    const std::string bytes(100, 'x');
    TokenBudgetReader reader(bytes, 16);
    // A new reader has no budget, so fill fails even with 100 bytes waiting until set_budget is
    // called.
    EXPECT_EQ(reader.fill().error().text(), "XML token buffer exhausted");
    reader.set_budget(40);
    std::size_t delivered = 0;
    for (;;) {
        auto window = reader.fill();
        if (!window) {
            EXPECT_EQ(window.error().text(), "XML token buffer exhausted");
            break;
        }
        ASSERT_FALSE(window->empty());
        delivered += window->size();
        reader.consume(window->size());
    }
    EXPECT_EQ(delivered, 40u);
    reader.set_budget(1000);
    std::size_t rest = 0;
    for (;;) {
        auto window = reader.fill();
        ASSERT_TRUE(window);
        // The real end is a successful empty window, reached here with 1000 - 60 = 940 bytes of
        // budget left. An exhausted budget is an error instead, so a caller can tell the two
        // apart.
        if (window->empty()) break;
        rest += window->size();
        reader.consume(window->size());
    }
    EXPECT_EQ(rest, 60u);
}

TEST(TokenBudgetReader, ShortMemoryIsOneRefillAndConsumingStopsAtTheFill) {
    TokenBudgetReader reader(std::string_view("abc"), 8'192);
    reader.set_budget(limits::token_budget);
    auto window = reader.fill();
    ASSERT_TRUE(window);
    EXPECT_EQ(*window, "abc");
    reader.consume(1);
    EXPECT_EQ(*reader.fill(), "bc");
    reader.consume(10);
    // Only two bytes were left in the window, yet the whole request is charged: 1 + 10 = 11.
    EXPECT_EQ(reader.budget(), limits::token_budget - 11);
    EXPECT_EQ(*reader.fill(), "");
    reader.consume(limits::token_budget);
    // Asking for 11 more than is left brings the budget to zero instead of wrapping round.
    EXPECT_EQ(reader.budget(), 0u);
}

TEST(TokenBudgetReader, MemberInputFailureCrossesAsItsText) {
    MemorySource source(ascii("<r/>"));
    source.fail_reads(read_failure("read failed (os error 5) #1"));
    CountingProbe probe;
    MemberInput input(source, probe, 0, 4);
    TokenBudgetReader reader(input, 8'192);
    reader.set_budget(10);
    const auto window = reader.fill();
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error().text(), "Io at [\"pkg\", \"layout.xml\"] Some(1..2): read failed (os error 5) #1");
    EXPECT_TRUE(input.failure());
}

}  // namespace
}  // namespace xml_stream_input_test
}  // namespace korvel_vuve::xml::stream::input
