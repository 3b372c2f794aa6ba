#pragma once
// Fixture writer for the record stream of packaged SketchUp models ("model.dat"): records of a
// type and a payload, container records of child records, typed payloads, and the entities the
// reader knows, so that a test spells a model as a tree:
//
//     box(502, {vertex(1, {0, 0, 0}), vertex(2, {1, 0, 0}), edge(3, 1, 2)})
//
// Lengths are always the true ones; a broken record is written with `raw_record`.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::vff {

// type (u16), payload length (u32), payload.
Bytes rec(std::uint16_t type, const Bytes& payload = {});
Bytes rec(std::uint16_t type, std::string_view text);
Bytes rec(std::uint16_t type, std::initializer_list<std::uint8_t> bytes);
// A record whose length field says `length` whatever the payload holds.
Bytes raw_record(std::uint16_t type, std::uint32_t length, const Bytes& payload);
// A record whose payload is its children, one after the other.
Bytes box(std::uint16_t type, const std::vector<Bytes>& children);
Bytes cat(const std::vector<Bytes>& parts);

// Typed payloads: the low `width` bytes of a number, doubles, a signed 32-bit value.
Bytes num(std::uint64_t value, int width = 8);
Bytes f64(double value);
Bytes f64s(const std::vector<double>& values);
Bytes i32(std::int32_t value);
// Items of one length byte and that many little-endian bytes (the fewest that hold the value).
Bytes id_list(const std::vector<std::uint64_t>& ids);

// The identity of an entity: a 1500 record holding a 1502 record with the number.
Bytes identity(std::uint64_t id, int width = 4);
// Entities as the reader finds them.
Bytes vertex(std::uint64_t id, const std::vector<double>& xyz);
Bytes edge(std::uint64_t id, std::uint64_t start, std::uint64_t end);
struct Use {
    std::uint64_t edge;
    bool reversed = false;
};
// A face with its loops of edge uses, its normal and property records (2001, 2002, 2003, ...)
// inside its 2000 block.
Bytes face(std::uint64_t id, const std::vector<std::vector<Use>>& loops, const std::vector<double>& normal = {0, 0, 1},
           const std::vector<Bytes>& properties = {});
// A component instance: 6501 name, 6503 definition, 6502 transform of thirteen doubles (none
// when empty), and property records inside its 2000 block.
Bytes instance(std::uint64_t id, std::string_view name, std::uint64_t definition, const std::vector<double>& transform = {},
               const std::vector<Bytes>& properties = {});
// A definition (5500) with a name and its entities.
Bytes definition(std::uint64_t id, std::string_view name, const std::vector<Bytes>& entities);

// A dictionary run for a "DC05" payload: "B436" name, then a "DD05" container of key/value
// pairs ("B636" key, "A438" holder of the value record).
Bytes dictionary(std::string_view name, const std::vector<std::pair<std::string_view, Bytes>>& entries);
Bytes text_value(std::string_view text);
Bytes integer_value(std::int32_t value);
Bytes real_value(double value);

}  // namespace korvel_testkit::vff
