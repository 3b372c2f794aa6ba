/*
 * Checks the progress value shown while something opens: how counts are cut to 32 bits, when a new
 * value may replace the shown one, and how values pass through a shared cell. A value is encoded
 * and published into the cell, and a snapshot decodes it again or gives nothing. The last test
 * lets the reader's own loading calls do the publishing and watches the same cell.
 */
#include "korvel_app/application/opening_progress.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "korvel_app/reader/loading.hpp"

namespace opening_progress_test {
namespace {

using korvel_app::application::OpeningProgress;
namespace op = korvel_app::application::opening_progress;
namespace progress = korvel_app::application::progress;

// Kept in 64 bits so that adding 10 or 20 to it below goes past the 32-bit range and does not
// wrap.
constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

TEST(OpeningProgressValues, CountsAreCutAndFractionsFollowThem) {
    struct Case {
        const char* name;
        std::uint64_t done, total;
        OpeningProgress expected;
        std::optional<float> fraction;
    };
    // The expected fields are counted, total, done, phase and compact. Done is cut to the total
    // and both to 2^32 - 1: 9 of 4 becomes 4 of 4, and a total of 2^32 becomes 4294967295 with
    // done left at 2147483647.
    const Case cases[] = {
        {"total 0", 5, 0, {0, 0, 0, 4, false}, std::nullopt},
        {"done above total", 9, 4, {1, 4, 4, 4, false}, 1.0f},
        {"total above 2^32 - 1", u32_max + 10, u32_max + 20, {1, u32_max, u32_max, 4, false}, 1.0f},
        {"half of a saturated total", u32_max / 2, u32_max + 1, {1, u32_max, u32_max / 2, 4, false},
         static_cast<float>(static_cast<double>(u32_max / 2) / static_cast<double>(u32_max))},
        {"a third", 1, 3, {1, 3, 1, 4, false}, static_cast<float>(1.0 / 3.0)},
    };
    for (const Case& c : cases) {
        const OpeningProgress got = OpeningProgress::with_count(4, c.done, c.total);
        EXPECT_EQ(got, c.expected) << c.name;
        // The fraction is compared exactly, so the division has to be done in double and narrowed
        // to float afterwards. A total of 0 gives no fraction.
        EXPECT_EQ(got.fraction(), c.fraction) << c.name;
    }
}

TEST(OpeningProgressValues, NeverBackwards) {
    const auto counted = [](std::uint8_t phase, std::uint64_t done, std::uint64_t total) {
        return OpeningProgress::with_count(phase, done, total);
    };
    struct Case {
        const char* name;
        OpeningProgress next;
        std::optional<OpeningProgress> shown;
        bool replaces;
    };
    // The phase decides first, so 0 of 90 in phase 4 beats 39 of 40 in phase 2. Within one phase a
    // counted value beats an uncounted one, even one whose done field holds 7, and otherwise done
    // must grow; a tie replaces nothing.
    const Case cases[] = {
        {"nothing shown", counted(0, 0, 0), std::nullopt, true},
        {"later phase with less done", counted(4, 0, 90), counted(2, 39, 40), true},
        {"earlier phase with everything done", counted(2, 40, 40), counted(4, 5, 90), false},
        {"same phase, more done", counted(4, 6, 90), counted(4, 5, 90), true},
        {"same phase, as much done", counted(4, 5, 90), counted(4, 5, 90), false},
        {"counted replaces uncounted with less done", counted(4, 1, 90), OpeningProgress{0, 0, 7, 4, false}, true},
        {"uncounted never replaces counted", OpeningProgress::without_count(4), counted(4, 0, 90), false},
        {"uncounted does not replace uncounted", OpeningProgress::without_count(4), OpeningProgress::without_count(4), false},
    };
    for (const Case& c : cases) EXPECT_EQ(OpeningProgress::supersedes(c.next, c.shown), c.replaces) << c.name;
}

TEST(OpeningProgressValues, TravelThroughTheCell) {
    auto cell = progress::ProgressCell::create();
    EXPECT_EQ(op::snapshot(*cell), std::nullopt);

    OpeningProgress sheet = OpeningProgress::with_count(6, 2, 3);
    // A counted value starts out not compact, so the flag is set by hand to see it survive the
    // trip.
    sheet.compact = true;
    progress::publish(*cell, op::encode(sheet));
    // Total and done share one 64-bit word, total in the upper half: 3 and 2 give 12884901890.
    // This fits because both were cut to 32 bits before.
    EXPECT_EQ(progress::snapshot(*cell), (progress::ProgressValue{1, 1, (std::uint64_t{3} << 32) | 2, 6}));
    EXPECT_EQ(op::snapshot(*cell), sheet);

    // Held by a writer, or poisoned: no progress.
    {
        // The lock is held by this same thread, so a snapshot that waited for it would never
        // return. It has to give up at once.
        auto held = cell->state().lock();
        EXPECT_EQ(op::snapshot(*cell), std::nullopt);
    }
    EXPECT_EQ(op::snapshot(*cell), sheet);
    progress::publish(*cell, op::encode_none());
    EXPECT_EQ(op::snapshot(*cell), std::nullopt);
    progress::publish(*cell, op::encode(sheet));
    // Poisoning comes last because it hides even the valid value published just before.
    cell->state().poison();
    EXPECT_EQ(op::snapshot(*cell), std::nullopt);
}

TEST(OpeningProgressValues, TheReadersProgressIsPublished) {
    namespace loading = korvel_app::reader::loading;
    auto state = loading::make_progress_state();
    // The cell is fetched once and read through both restarts below, so a restart must go on
    // publishing into the same cell.
    auto cell = (*state->lock())->published;
    ASSERT_TRUE(cell);

    // A sheet's reading is compact.
    loading::restart_progress(state, std::pair{loading::progress_label::sheet, loading::Progress{1, 3, 0, loading::stage::sheet}});
    OpeningProgress sheet = OpeningProgress::with_count(6, 0, 3);
    sheet.compact = true;
    EXPECT_EQ(op::snapshot(*cell), sheet);

    // A project's opening is not, and moves on with its records.
    loading::restart_progress(state, std::pair{loading::progress_label::project, loading::Progress{1, 2, 0, loading::stage::opening}});
    // The handle is taken after the restart, so that the reports below count for the project and
    // not for the sheet before it.
    const auto handle = loading::current_handle(state);
    loading::progress(handle, loading::Progress{1, 2, 1, loading::stage::opening});
    EXPECT_EQ(op::snapshot(*cell), OpeningProgress::with_count(0, 1, 2));
    // Stage 1 of this report arrives as phase 2, which is later than the opening's phase 0.
    loading::report_stage_progress(handle, 1, 10, 40);
    EXPECT_EQ(op::snapshot(*cell), OpeningProgress::with_count(2, 10, 40));

    // A restart without a label and progress clears what the cell showed.
    loading::restart_progress(state);
    EXPECT_EQ(op::snapshot(*cell), std::nullopt);
}

}  // namespace
}  // namespace opening_progress_test
