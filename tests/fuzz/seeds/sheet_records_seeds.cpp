// Seeds of the sheet_records target: a sheet with ordinary links (marked, hidden, leading to the
// sheet itself, to others and nowhere), labels, element links and zones, and sheets whose
// numbers are huge, infinite or not a number, or whose outlines are too short or too long.

#include "seeds.hpp"
#include "sheet_records_input.hpp"

namespace korvel_fuzz::seeds::sheet_records_seeds {

namespace {

using sheet_records::Writer;

// Paper 100 × 100, raster 1000 × 1000, radius 60.
Writer sheet() {
    Writer w;
    w.value(250).value(250).byte(62).byte(8).byte(62).byte(8).value(150);
    return w;
}

Bytes ordinary() {
    Writer w = sheet();
    w.byte(4);
    w.square(10, 10, 20, 20).point(15, 15).byte(2).byte(16 + 2).byte(2).byte(0);  // to 2, then itself
    w.square(12, 12, 22, 22).point(17, 17).byte(0).byte(16 + 1).byte(3);         // a sheet not shown
    w.square(60, 60, 80, 70).point(0, 0).byte(1).byte(3);                        // hidden, unresolved
    w.byte(6).point(0, 0).point(50, 0).point(50, 20).point(20, 20).point(20, 50).point(0, 50).point(40, 40).byte(2)
        .byte(16 + 1).byte(4);                                                   // an L, anchor in its notch
    w.byte(0);                                                                   // no reader warning
    w.byte(2);
    w.square(1, 1, 5, 5).point(3, 3).byte(1).square(6, 6, 9, 9).point(7, 7).byte(1);
    w.square(1, 1, 5, 5).point(3, 3).byte(0).byte(2);
    w.byte(1).square(30, 30, 40, 40).point(35, 35).byte(2).byte(1).byte(2);
    w.byte(2).byte(3).square(50, 50, 90, 90).point(60, 60).square(55, 55, 60, 60).point(57, 57).byte(2)
        .square(1, 1, 2, 2).point(1, 1);
    w.byte(3).point(150, 150).point(40, 40).point(200, 100);
    return w.bytes;
}

Bytes unusable() {
    Writer w = sheet();
    w.byte(3);
    w.byte(2).point(1, 1).point(2, 2).point(1, 1).byte(2).byte(17).byte(0);  // two points
    w.byte(4).e8().value(0).value(1).value(0).value(1).value(1).value(0).value(1).point(0, 0).byte(2).byte(17).byte(0);
    w.byte(4).nan().value(0).infinity().value(0).value(1).value(1).value(0).value(1).nan().value(1).byte(2).byte(17).byte(0);
    w.byte(1);  // a reader warning
    w.byte(1).byte(65);
    for (int i = 0; i < 65; ++i) w.point(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3 % 251));
    w.point(0, 0).byte(0).byte(0);
    w.byte(0).byte(0).byte(0);
    return w.bytes;
}

Bytes no_paper() {
    Writer w;
    w.value(0).nan().byte(0).byte(0).byte(0).byte(0).infinity();
    w.byte(1).square(1, 1, 2, 2).point(1, 1).byte(2).byte(17).byte(0);
    return w.bytes;
}

Bytes huge_values() {
    Writer w;
    w.raw(1e-300).raw(1e-300).byte(255).byte(15).byte(255).byte(15).raw(1e-40);
    w.byte(2);
    w.byte(4).raw(1e-305).raw(0).raw(2e-305).raw(0).raw(2e-305).raw(1e-305).raw(0).raw(1e-305).raw(1.5e-305).raw(5e-306)
        .byte(2).byte(17).byte(0);
    w.byte(4).raw(-1.7e308).raw(0).raw(1.7e308).raw(0).raw(1.7e308).raw(1).raw(-1.7e308).raw(1).nan().nan().byte(2)
        .byte(17).byte(0);
    return w.bytes;
}

}  // namespace

void add_sheet_record_seeds(std::map<std::string, SeedSet>& out) {
    out["sheet_records"] = {
        {"ordinary", ordinary()},
        {"unusable", unusable()},
        {"no_paper", no_paper()},
        {"huge_values", huge_values()},
    };
}

}  // namespace korvel_fuzz::seeds::sheet_records_seeds
