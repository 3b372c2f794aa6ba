#pragma once
// The input of the sheet_records target: a sheet's link and element records as the metadata
// readers hand them on, in a small byte form whose numbers can be ordinary, huge, infinite or not
// a number. The same form is written for the seeds.
//
// A link's destination byte: below 16 unresolved with that kind (modulo 10), else 16 + n
// followed by n candidate sheets (n modulo 5).
// Numbers: one byte picks the kind: 0-3 a paper value 0 to 102 from the next byte, 4 eight raw
// bytes, 5 not a number, 6 plus or minus infinity (next byte's low bit), 7 plus or minus 1e8
// (which a scale of 10 turns into exactly 1e9). Counts and indices are one byte (points of an
// outline: up to 255, so that 65 and more occur); the missing rest of the input reads as zeros.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "korvel_vuve/metadata/sheet_elements.hpp"
#include "korvel_vuve/metadata/sheet_links.hpp"

namespace korvel_fuzz::sheet_records {

namespace links = korvel_vuve::metadata::sheet_links;
namespace elements = korvel_vuve::metadata::sheet_elements;
using korvel_vuve::metadata::PlacedBox;
using korvel_vuve::metadata::Point;

struct Input {
    links::SheetLinks links;
    elements::SheetElements elements;
    std::uint32_t raster_width = 0;
    std::uint32_t raster_height = 0;
    float radius = 0;
    std::vector<Point> probes;  // raster points for the region test
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    bool done() const { return at_ >= bytes_.size(); }
    double number() {
        switch (byte() % 8) {
        case 4: {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
            return std::bit_cast<double>(bits);
        }
        case 5: return std::numeric_limits<double>::quiet_NaN();
        case 6: return (byte() & 1) ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        case 7: return (byte() & 1) ? -1e8 : 1e8;
        default: return byte() * 0.4;
        }
    }
    Point point() {
        const double x = number();
        return {x, number()};
    }
    std::vector<Point> outline() {
        std::vector<Point> out(byte());
        for (Point& p : out) p = point();
        return out;
    }
    PlacedBox box() {
        PlacedBox b;
        b.outline = outline();
        b.anchor = point();
        return b;
    }
    korvel_vuve::Guid guid() {
        korvel_vuve::Guid g;
        g.bytes[15] = byte();
        return g;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

inline Input read(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    Input out;
    out.links.paper = {in.number(), in.number()};
    out.elements.paper = out.links.paper;
    out.raster_width = in.byte() * 16u + in.byte();
    out.raster_height = in.byte() * 16u + in.byte();
    out.radius = static_cast<float>(in.number());
    const std::size_t link_count = in.byte();
    for (std::size_t i = 0; i < link_count && !in.done(); ++i) {
        links::SheetLink link;
        link.outline = in.outline();
        link.anchor = in.point();
        link.source_marker = static_cast<links::SourceMarker>(in.byte() % 3);
        const std::uint8_t destination = in.byte();
        if (destination < 16) {
            link.unresolved = korvel_vuve::vuve_error(static_cast<korvel_vuve::VuveErrorKind>(destination % 10), "unresolved");
        } else {
            link.unresolved.reset();
            for (int t = 0; t < (destination - 16) % 5; ++t) link.targets.push_back({.sheet = in.byte() % 6u});
        }
        out.links.links.push_back(std::move(link));
    }
    if (in.byte() & 1) out.links.diagnostics.push_back(korvel_vuve::vuve_error(korvel_vuve::VuveErrorKind::Malformed, "issue"));
    const std::size_t labels = in.byte();
    for (std::size_t i = 0; i < labels && !in.done(); ++i) {
        elements::SheetLabel label;
        label.box = in.box();
        if (in.byte() & 1) label.element_box = in.box();
        label.element = in.guid();
        out.elements.labels.push_back(std::move(label));
    }
    const std::size_t element_links = in.byte();
    for (std::size_t i = 0; i < element_links && !in.done(); ++i) {
        elements::SheetElementLink link;
        link.box = in.box();
        for (std::uint8_t n = in.byte() % 4; n > 0; --n) link.elements.push_back(in.guid());
        out.elements.element_links.push_back(std::move(link));
    }
    const std::size_t zones = in.byte();
    for (std::size_t i = 0; i < zones && !in.done(); ++i) {
        elements::SheetZone zone;
        const std::uint8_t parts = in.byte();
        if (parts & 1) zone.box = in.box();
        if (parts & 2) zone.stamp = in.box();
        out.elements.zones.push_back(std::move(zone));
    }
    for (std::size_t n = in.byte() % 16; n > 0; --n) out.probes.push_back(in.point());
    return out;
}

// Writing the form, for the seeds: a paper value (kind 0, value × 0.4 for value < 256), and the
// special kinds.
class Writer {
public:
    Writer& byte(std::uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    Writer& value(std::uint8_t tenths_of_0_4) { return byte(0).byte(tenths_of_0_4); }
    Writer& raw(double v) {
        byte(4);
        const auto bits = std::bit_cast<std::uint64_t>(v);
        for (int i = 7; i >= 0; --i) byte(static_cast<std::uint8_t>(bits >> (8 * i)));
        return *this;
    }
    Writer& nan() { return byte(5); }
    Writer& infinity(bool negative = false) { return byte(6).byte(negative); }
    Writer& e8(bool negative = false) { return byte(7).byte(negative); }
    Writer& point(std::uint8_t x, std::uint8_t y) { return value(x).value(y); }
    // A square outline of paper values.
    Writer& square(std::uint8_t x0, std::uint8_t y0, std::uint8_t x1, std::uint8_t y1) {
        return byte(4).point(x0, y0).point(x1, y0).point(x1, y1).point(x0, y1);
    }
    std::vector<std::uint8_t> bytes;
};

}  // namespace korvel_fuzz::sheet_records
