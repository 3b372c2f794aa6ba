/*
 * Builds test byte streams from nested records, where a record is a 16-bit type, a 32-bit payload
 * length and the payload. Trees grow from the inside out: box joins finished child records and
 * wraps them, so a parent's length comes from children that are already complete. The entity
 * builders combine these helpers with fixed type numbers and return plain bytes, which a caller
 * can nest again or join with cat.
 */
#include "korvel_testkit/vff_writer.hpp"

#include <bit>

namespace korvel_testkit::vff {

// Writes the length as given and does not compare it with the payload, so a caller can make a
// record whose header disagrees with its content. The rec overloads pass the true size.
Bytes raw_record(std::uint16_t type, std::uint32_t length, const Bytes& payload) {
    Bytes out;
    put_u16(out, type);
    put_u32(out, length);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes rec(std::uint16_t type, const Bytes& payload) { return raw_record(type, static_cast<std::uint32_t>(payload.size()), payload); }
Bytes rec(std::uint16_t type, std::string_view text) { return rec(type, ascii(text)); }
Bytes rec(std::uint16_t type, std::initializer_list<std::uint8_t> bytes) { return rec(type, Bytes(bytes)); }

Bytes cat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes box(std::uint16_t type, const std::vector<Bytes>& children) { return rec(type, cat(children)); }

Bytes num(std::uint64_t value, int width) {
    Bytes out;
    put_le(out, value, width);
    return out;
}

Bytes f64(double value) { return num(std::bit_cast<std::uint64_t>(value), 8); }

Bytes f64s(const std::vector<double>& values) {
    Bytes out;
    for (double v : values) {
        const Bytes b = f64(v);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Going through uint32_t prevents sign extension when the value widens to 64 bits: -1 becomes
// 0xFFFFFFFF, which fits the four bytes written.
Bytes i32(std::int32_t value) { return num(static_cast<std::uint32_t>(value), 4); }

Bytes id_list(const std::vector<std::uint64_t>& ids) {
    Bytes out;
    for (std::uint64_t id : ids) {
        // Finds the smallest width that holds the id: 0 and 255 take 1 byte, 256 takes 2. The test
        // for 8 comes first because a shift by 64 would be undefined.
        int width = 1;
        while (width < 8 && (id >> (8 * width)) != 0) ++width;
        out.push_back(static_cast<std::uint8_t>(width));
        put_le(out, id, width);
    }
    return out;
}

Bytes identity(std::uint64_t id, int width) { return rec(1500, rec(1502, num(id, width))); }

Bytes vertex(std::uint64_t id, const std::vector<double>& xyz) { return box(2500, {identity(id), rec(2501, f64s(xyz))}); }

Bytes edge(std::uint64_t id, std::uint64_t start, std::uint64_t end) {
    return box(3000, {identity(id), rec(3001, num(start, 4)), rec(3002, num(end, 4))});
}

// Nests the loops as 3502 around one 4500 per loop around one 4000 per edge use. An empty loop
// still yields a 4500 record, with length 0.
Bytes face(std::uint64_t id, const std::vector<std::vector<Use>>& loops, const std::vector<double>& normal,
           const std::vector<Bytes>& properties) {
    std::vector<Bytes> loop_records;
    for (const auto& loop : loops) {
        std::vector<Bytes> uses;
        for (const Use& use : loop) uses.push_back(rec(4000, cat({rec(4001, num(use.edge, 4)), rec(4002, num(use.reversed ? 1 : 0, 1))})));
        loop_records.push_back(box(4500, uses));
    }
    std::vector<Bytes> children = {identity(id), rec(3501, f64s(normal)), box(3502, loop_records)};
    if (!properties.empty()) children.push_back(box(2000, properties));
    return box(3500, children);
}

Bytes instance(std::uint64_t id, std::string_view name, std::uint64_t definition, const std::vector<double>& transform,
               const std::vector<Bytes>& properties) {
    std::vector<Bytes> children = {identity(id), rec(6501, name), rec(6503, num(definition, 4))};
    // An empty transform leaves the record out altogether instead of writing one of length 0; the
    // property box below follows the same rule.
    if (!transform.empty()) children.push_back(rec(6502, f64s(transform)));
    if (!properties.empty()) children.push_back(box(2000, properties));
    return box(6500, children);
}

Bytes definition(std::uint64_t id, std::string_view name, const std::vector<Bytes>& entities) {
    std::vector<Bytes> children = {identity(id), rec(5502, name)};
    children.insert(children.end(), entities.begin(), entities.end());
    return box(5500, children);
}

// Returns two sibling records side by side, not one enclosing record. Keys and values alternate
// inside the 1501 box, so their order alone pairs them.
Bytes dictionary(std::string_view name, const std::vector<std::pair<std::string_view, Bytes>>& entries) {
    std::vector<Bytes> pairs;
    for (const auto& [key, value] : entries) {
        pairs.push_back(rec(14006, key));
        pairs.push_back(rec(14500, value));
    }
    return cat({rec(14004, name), box(1501, pairs)});
}

Bytes text_value(std::string_view text) { return rec(14509, text); }
Bytes integer_value(std::int32_t value) { return rec(14503, i32(value)); }
Bytes real_value(double value) { return rec(14505, f64(value)); }

}  // namespace korvel_testkit::vff
