/*
 * Decodes attribute data stored as nested little-endian records and turns the values into text.
 * Every reader steps through a run with `first_record`, so a truncated or overlong record ends
 * that run and whatever was read before it is kept. `read_entries` pairs names with values,
 * `read_value` decodes one value, and `read_array_elements` calls back into `read_value` for each
 * element, with a depth count passed down to bound the recursion. Undecodable values become Empty
 * instead of errors. The text functions at the end work on the decoded values alone.
 */
#include "korvel_skp/decode/vff/attributes.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "korvel_base/bytes.hpp"

namespace korvel_skp::decode::vff::attributes {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;
using korvel_base::bytes::le64;

// Two bytes of type followed by four bytes of payload length.
constexpr std::uint64_t header_bytes = 6;
constexpr std::uint64_t depth_limit = records::limits::attribute_depth;

// The record at the start of the run as (type, payload), or nothing when it does not fit.
std::optional<std::pair<std::uint16_t, Bytes>> first_record(Bytes run) {
    if (run.size() < header_bytes) return std::nullopt;
    const std::uint64_t length = le32(run, 2);
    // The size check above keeps this subtraction from wrapping. A run of 10 bytes accepts a
    // length of at most 4.
    if (length > run.size() - header_bytes) return std::nullopt;
    return std::pair{le16(run, 0), run.subspan(header_bytes, length)};
}

AttributeValue empty() { return AttributeValue{attribute::Empty{}}; }

// Reads 24 bytes unconditionally, so callers check the payload size first.
std::array<double, 3> triple(Bytes p) {
    return {std::bit_cast<double>(le64(p, 0)), std::bit_cast<double>(le64(p, 8)), std::bit_cast<double>(le64(p, 16))};
}

}  // namespace

// Tells `read_entries` which records to descend into. 14500 and 14510 are listed too, so a value
// with no name before it is still searched for named entries inside.
bool is_container_tag(std::uint16_t type) {
    switch (type) {
    case 1501: case 14000: case 14001: case 14002: case 14003: case 14005: case 14500: case 14510:
        return true;
    default:
        return false;
    }
}

// Adds to `entries` without clearing it, and a repeated name takes the later value. The limit is
// inclusive: a run at `depth_limit` is still read, a deeper one adds nothing.
void read_entries(Bytes run, AttributeEntries& entries, std::uint64_t depth) {
    if (depth > depth_limit) return;
    const std::uint64_t deeper = depth + 1;
    // The name waiting for its value. It is local to this call, so a name never carries into or
    // out of a nested container, but it does survive unrelated records between it and its value.
    std::string pending;
    while (const auto record = first_record(run)) {
        const auto [type, payload] = *record;
        // Moves on by at least the header size, so even empty payloads cannot stall the loop.
        run = run.subspan(header_bytes + payload.size());
        if (type == 14006) {
            pending = records::text_of(payload);
        } else if (type == 14500 && !pending.empty()) {
            entries.insert_or_assign(std::move(pending), read_value(payload, deeper));
            // A moved-from string has no guaranteed content, so it is cleared to stop the next
            // 14500 record from reusing the name.
            pending.clear();
        } else if (is_container_tag(type)) {
            read_entries(payload, entries, deeper);
        }
    }
}

// Only the first record of the run counts; anything after it is ignored. A fixed-size type whose
// payload has another length breaks out of the switch and yields Empty.
AttributeValue read_value(Bytes run, std::uint64_t depth) {
    if (depth > depth_limit) return empty();
    const auto record = first_record(run);
    if (!record) return empty();
    const auto [type, p] = *record;
    switch (type) {
    case 14509:
        return AttributeValue{records::text_of(p)};
    case 14506:
        if (p.size() == 1) return AttributeValue{p[0] != 0};
        break;
    case 14511:
        if (p.size() == 8) return AttributeValue{attribute::Raw64{le64(p, 0)}};
        break;
    case 14505:
        if (p.size() == 8) return AttributeValue{std::bit_cast<double>(le64(p, 0))};
        break;
    case 14503:
        // Going through the signed 32-bit type extends the sign: bytes FF FF FF FF give -1, not
        // 4294967295.
        if (p.size() == 4) return AttributeValue{std::int64_t{static_cast<std::int32_t>(le32(p, 0))}};
        break;
    case 14516:
        if (p.size() == 24) return AttributeValue{attribute::Point{triple(p)}};
        break;
    case 14517:
        if (p.size() == 24) return AttributeValue{attribute::Vector{triple(p)}};
        break;
    case 14510:
        return AttributeValue{read_array_elements(p, depth)};
    default:
        break;
    }
    return empty();
}

// Elements that cannot be decoded stay in the array as Empty, so later ones keep their positions.
// Records other than 14500 are skipped.
AttributeArray read_array_elements(Bytes payload, std::uint64_t depth) {
    AttributeArray elements;
    elements.reserve(4);
    while (const auto record = first_record(payload)) {
        const auto [type, p] = *record;
        payload = payload.subspan(header_bytes + p.size());
        // The added depth is what ends nesting of arrays within arrays, since `read_value` hands
        // its own depth back here unchanged.
        if (type == 14500) elements.push_back(read_value(p, depth + 1));
    }
    return elements;
}

// Picks the shorter of scientific and positional notation, positional on a tie: 100000 becomes
// "1e+05", while 10000 stays "10000".
std::string number_text(double value) {
    // NaN and infinity must leave here, because their `to_chars` text has no exponent for the
    // parsing below to find.
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The shortest round-trip digits and exponent, from the scientific form of to_chars.
    char buffer[40];
    const double magnitude = std::fabs(value);
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific).ptr;
    const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at))
        if (c != '.') digits += c;
    int exponent = 0;
    // `from_chars` does not accept a leading plus sign, so it is stepped over.
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    if (magnitude == 0) {
        digits = "0";
        exponent = 0;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int n = static_cast<int>(digits.size());

    std::string scientific(1, digits[0]);
    if (n > 1) scientific += "." + digits.substr(1);
    scientific += exponent >= 0 ? "e+" : "e-";
    const int abs_exponent = exponent < 0 ? -exponent : exponent;
    // Pads the exponent to at least two digits, which also counts in the length comparison.
    if (abs_exponent < 10) scientific += '0';
    scientific += std::to_string(abs_exponent);

    std::string positional;
    if (exponent < 0) {
        // 0.0015 has digits "15" and exponent -3, so two zeros go after the point.
        positional = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (exponent + 1 >= n) {
        // 1500 has digits "15" and exponent 3, so two zeros are appended.
        positional = digits + std::string(static_cast<std::size_t>(exponent + 1 - n), '0');
    } else {
        // 12.5 has digits "125" and exponent 1, so the point goes after two digits.
        positional = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
                     digits.substr(static_cast<std::size_t>(exponent + 1));
    }
    std::string out = scientific.size() < positional.size() ? scientific : positional;
    // The sign was left out of both candidates, so it does not affect the choice; negative zero
    // gives "-0".
    if (std::signbit(value)) out.insert(out.begin(), '-');
    return out;
}

std::string value_text(const AttributeValue& value) {
    using namespace attribute;
    switch (value.kind()) {
    case AttributeValue::Kind::Empty: return {};
    case AttributeValue::Kind::Text: return std::get<std::string>(value.value);
    case AttributeValue::Kind::Integer: return std::to_string(std::get<std::int64_t>(value.value));
    case AttributeValue::Kind::Unsigned32:
        return std::to_string(static_cast<std::int64_t>(std::get<Unsigned32>(value.value).value));
    case AttributeValue::Kind::Double: return number_text(std::get<double>(value.value));
    // The raw bits are printed as the double they encode, not as an integer.
    case AttributeValue::Kind::Raw64: return number_text(std::bit_cast<double>(std::get<Raw64>(value.value).bits));
    case AttributeValue::Kind::Bool: return std::get<bool>(value.value) ? "1" : "0";
    case AttributeValue::Kind::Point:
    case AttributeValue::Kind::Vector: {
        const auto& xyz = value.kind() == AttributeValue::Kind::Point ? std::get<Point>(value.value).xyz
                                                                       : std::get<Vector>(value.value).xyz;
        return number_text(xyz[0]) + "," + number_text(xyz[1]) + "," + number_text(xyz[2]);
    }
    case AttributeValue::Kind::Array: {
        std::string out;
        for (const auto& element : std::get<AttributeArray>(value.value)) {
            if (!out.empty()) out += ',';
            // Nested arrays are flattened without brackets: 1 followed by an array of 2 and 3
            // gives "1,2,3".
            out += value_text(element);
        }
        return out;
    }
    }
    return {};
}

std::map<std::string, std::string> text_map(const AttributeEntries& entries) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : entries) out.emplace(key, value_text(value));
    return out;
}

std::vector<std::pair<std::string, std::map<std::string, std::string>>> other_dictionaries(
    const AttributeDictionaries& dictionaries) {
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> out;
    // Both names are matched exactly, including case; the remaining dictionaries keep their
    // iteration order.
    for (const auto& [name, entries] : dictionaries)
        if (name != "SU_InstanceSet" && name != "dynamic_attributes") out.emplace_back(name, text_map(entries));
    return out;
}

}  // namespace korvel_skp::decode::vff::attributes
