// Random edit sequences on a small raster, where points often coincide, keep the measuring
// model's invariants after every edit.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "korvel_app/sheet/measure.hpp"
#include "korvel_app/sheet/measure/edit.hpp"

namespace sheet_measure_property_test {
namespace {

using namespace korvel_app::sheet::measure;
using E = MeasureEdit;

// Columns run from 0 to 11 and rows from 0 to 9, so point() lands inside for 120 of its 143
// combinations.
const MeasureRaster raster{0.01, 0.01, 12, 10};

class Edits {
public:
    explicit Edits(std::uint64_t seed) : random_(seed) {}
    bool allow_clear = true;

    // The distribution includes both ends, hence n - 1. n must be at least 1, since 0 would wrap
    // to the largest 64-bit value.
    std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random_); }
    // Mostly inside the raster, sometimes just outside it.
    MeasurePoint point() { return {static_cast<std::uint32_t>(below(13)), static_cast<std::uint32_t>(below(11))}; }
    // Also yields size and size + 1, so edits with unknown indices get tried; with size 0 the
    // result is 0 or 1.
    std::uint64_t index(std::uint64_t size) { return below(size + 2); }

    // d is null when the drawing does not exist; m may then still be 0 or 1, which names no
    // measurement.
    MeasureEdit next(const DrawingMeasurements* d) {
        const std::uint64_t count = d ? d->measurements.size() : 0;
        const std::uint64_t m = index(count);
        // An unknown measurement counts as having two points, so the point index still varies from
        // 0 to 3.
        const std::uint64_t points = d && m < count ? d->measurements[m].points.size() : 2;
        // Repeated labels set the weights: AddPoint takes 3 of the 24 values, and default only the
        // value 23.
        switch (below(24)) {
        case 0: return E::SetActive{below(2) == 0};
        case 1: case 2: case 3: return E::AddPoint{point()};
        case 4: return E::UndoPoint{};
        case 5: return E::Finish{};
        case 6: return E::Close{};
        case 7: return E::Select{below(4) == 0 ? std::nullopt : std::optional(m)};
        case 8: return E::SelectPoint{m, index(points)};
        case 9: return E::MovePoint{m, index(points), point()};
        case 10: return E::InsertPoint{m, index(points), point()};
        case 11: return E::RemovePoint{m, index(points)};
        case 12: case 13: return E::BeginDrag{below(2) == 0, m, index(points), point()};
        case 14: case 15: return E::DragTo{point()};
        case 16: return E::EndDrag{};
        case 17: return E::CancelDrag{};
        case 18: return E::Delete{m};
        // Clear comes up about once in 192 edits (24 × 8), which leaves drawings time to grow.
        case 19: return allow_clear && below(8) == 0 ? MeasureEdit(E::Clear{}) : MeasureEdit(E::Finish{});
        case 20: {
            const ScaleChoice choices[] = {ScaleChoice::Paper{}, ScaleChoice::Drawing{100},
                                           ScaleChoice::Custom{static_cast<double>(1 + below(3))}};
            return E::SetScale{choices[below(3)]};
        }
        case 21: return E::StartCalibration{};
        case 22: return E::CancelCalibration{};
        default: return E::Calibrate{0.01 * static_cast<double>(below(400))};
        }
    }

private:
    std::mt19937_64 random_;
};

// A failed ASSERT leaves only this function, so callers have to look at HasFailure themselves.
void check(const DrawingMeasurements& d, const char* where) {
    SCOPED_TRACE(where);
    // Any one of these four keeps a drawing alive. Selection and drag are not among them because
    // they only point into measurements.
    EXPECT_TRUE(!d.measurements.empty() || d.draft || d.scale || d.calibrating) << "empty drawing kept";
    EXPECT_LE(d.measurements.size(), limits::measurements);
    for (const auto& m : d.measurements) {
        EXPECT_GE(m.points.size(), 2u);
        EXPECT_LE(m.points.size(), limits::points);
        if (m.closed) {
            EXPECT_GE(m.points.size(), 3u);
        }
        for (const auto& q : m.points) EXPECT_TRUE(raster.contains(q));
    }
    if (d.draft) {
        // A draft without points must be dropped, also during a calibration whose ends are not
        // picked yet.
        EXPECT_FALSE(d.draft->points.empty());
        EXPECT_LE(d.draft->points.size(), limits::points);
        if (d.calibrating) {
            EXPECT_LE(d.draft->points.size(), 2u);
        }
    }
    if (d.selection) {
        // ASSERT rather than EXPECT, because the index is used right below.
        ASSERT_LT(d.selection->measurement, d.measurements.size());
        if (d.selection->point) {
            EXPECT_LT(*d.selection->point, d.measurements[d.selection->measurement].points.size());
        }
    }
    if (d.drag) {
        ASSERT_LT(d.drag->measurement, d.measurements.size());
        EXPECT_LT(d.drag->point, d.measurements[d.drag->measurement].points.size());
    }
}

// The point an edit moved or inserted, when it did.
std::optional<std::pair<std::uint64_t, std::uint64_t>> placed(const MeasureEdit& edit, const DrawingMeasurements& before,
                                                                const DrawingMeasurements& after) {
    if (const auto* move = std::get_if<E::MovePoint>(&edit.value)) return std::pair{move->measurement, move->point};
    // The new point follows the start of its side: on the closing side 2 of a triangle it becomes
    // point 3, the last.
    if (const auto* insert = std::get_if<E::InsertPoint>(&edit.value)) return std::pair{insert->measurement, insert->side + 1};
    if (after.drag && (std::holds_alternative<E::DragTo>(edit.value) || std::holds_alternative<E::BeginDrag>(edit.value))) {
        const auto& m = after.measurements[after.drag->measurement];
        const MeasurePoint q = std::holds_alternative<E::DragTo>(edit.value)
                                   ? std::get<E::DragTo>(edit.value).position
                                   : std::get<E::BeginDrag>(edit.value).position;
        // A drag onto a neighbour leaves the point where it was: only a point now at q was placed.
        const bool unchanged = before.drag && before.measurements == after.measurements;
        if (m.points[after.drag->point] == q && !unchanged) return std::pair{after.drag->measurement, after.drag->point};
    }
    return std::nullopt;
}

TEST(MeasureProperties, RandomEditsKeepTheInvariants) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        Edits edits(seed);
        MeasureState state;
        for (int step = 0; step < 6000; ++step) {
            const std::uint64_t key = edits.below(3);
            const auto found = state.drawings.find(key);
            // A copy, because apply_edit changes the drawing in place; a missing drawing counts as
            // an empty one.
            const DrawingMeasurements before = found == state.drawings.end() ? DrawingMeasurements{} : found->second;
            // found is used only before apply_edit, which may drop the drawing and leave the
            // iterator dangling.
            const auto edit = edits.next(found == state.drawings.end() ? nullptr : &found->second);
            const auto result = apply_edit(state, key, raster, edit);
            // These project-wide steps run before the check, so their results have to keep the
            // invariants too.
            if (edits.below(500) == 0) edit::stop_all(state);
            if (edits.below(2000) == 0) edit::clear_all(state);
            // Covers all drawings, not only the edited one.
            for (const auto& [k, d] : state.drawings) check(d, "after an edit");
            // A refused edit placed nothing, and the drawing may have been pruned or cleared by
            // now.
            if (!result || !state.drawings.contains(key)) continue;
            const auto& after = state.drawings.at(key);
            if (const auto at = placed(edit, before, after); at && at->first < after.measurements.size()) {
                const auto& m = after.measurements[at->first];
                ASSERT_LT(at->second, m.points.size());
                EXPECT_FALSE(edit::joins_neighbour(m, at->second, m.points[at->second])) << "a placed point joins its neighbour";
            }
            // Ends the test at the first failure, so that one broken state is not reported again
            // at each later step.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Long runs of points and finishes reach both limits; the edits there keep to them.
TEST(MeasureProperties, BurstsReachTheLimits) {
    Edits edits(99);
    // A Clear would throw away the measurements that have to pile up to the limit.
    edits.allow_clear = false;
    MeasureState state;
    std::size_t most = 0;
    bool full_measurement = false;
    for (int burst = 0; burst < 500; ++burst) {
        // Bursts 0, 50, 100 and so on are long. Of 1500 points about 1259 fall inside the raster,
        // and few repeat the pixel before them, so the draft fills up. The cancel below matters
        // because a calibration left over from the random edits would hold the draft to two
        // points.
        const int points = burst % 50 == 0 ? 1500 : 2;
        (void)apply_edit(state, 0, raster, E::CancelCalibration{});
        for (int i = 0; i < points; ++i) (void)apply_edit(state, 0, raster, E::AddPoint{edits.point()});
        (void)apply_edit(state, 0, raster, edits.below(2) == 0 ? MeasureEdit(E::Close{}) : MeasureEdit(E::Finish{}));
        // The drawing is looked up again each turn, since the edit before may have removed it.
        for (int i = 0; i < 3 && state.drawings.contains(0); ++i)
            (void)apply_edit(state, 0, raster, edits.next(&state.drawings.at(0)));
        if (!state.drawings.contains(0)) continue;
        const auto& d = state.drawings.at(0);
        check(d, "after a burst");
        if (::testing::Test::HasFailure()) return;
        // Keeps the peak, as random deletes can lower the count again before the last burst.
        most = std::max(most, d.measurements.size());
        for (const auto& m : d.measurements) full_measurement = full_measurement || m.points.size() == limits::points;
    }
    // check only bounds the count from above; equality here shows that the limit was really
    // reached.
    EXPECT_EQ(most, limits::measurements);
    EXPECT_TRUE(full_measurement);
}

}  // namespace
}  // namespace sheet_measure_property_test
