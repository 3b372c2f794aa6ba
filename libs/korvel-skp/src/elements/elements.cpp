/*
 * Builds a catalogue of model elements and converts a saved camera into a view. read_elements is
 * called once per node and fills the catalogue with names, attribute groups and counts per
 * definition, while a shared text budget limits the attributes. count_placements then consumes the
 * catalogue and writes the final counts, so it has to run after the last node. The identifiers
 * come from element_guid or hash_id, and saved_view_camera works on its own.
 */
#include "korvel_skp/elements.hpp"

#include <cmath>
#include <limits>

#include "korvel_base/utf8.hpp"
#include "korvel_skp/decode/vff/attributes.hpp"

namespace korvel_skp::elements {

namespace {

constexpr double inch = 0.0254;
constexpr double degree = 0.017453292519943295;
constexpr double min_direction = 2.220446049250313e-16;
constexpr double min_fov = 1, max_fov = 170;
constexpr std::string_view ellipsis = "\xE2\x80\xA6";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Cuts at a character boundary so that no UTF-8 sequence is split. The ellipsis comes on top, so a
// shortened value can exceed the limit by three bytes.
std::string kept_value(std::string_view value) {
    if (value.size() <= limits::value_bytes) return std::string(value);
    std::string out(value.substr(0, korvel_base::utf8::floor_char_boundary(value, limits::value_bytes)));
    out += ellipsis;
    return out;
}

// Adds the entry when it fits the catalogue's text budget; false (and the catalogue marked
// truncated) when it does not.
bool add_entry(ElementCatalogue& catalogue, AttributeGroup& group, const std::string& key, std::string_view value) {
    std::string kept = kept_value(value);
    const std::uint64_t size = key.size() + kept.size();
    // The used amount grows only by sizes that passed this test, so it stays within the limit and
    // the subtraction cannot wrap.
    if (size > limits::attribute_bytes - catalogue.attribute_bytes) {
        catalogue.truncated = true;
        return false;
    }
    catalogue.attribute_bytes += size;
    group.entries.emplace_back(key, std::move(kept));
    return true;
}

}  // namespace

// A text with exactly 32 hex digits, ignoring dashes and braces, becomes the identifier itself, in
// either letter case. Any other text is hashed as a whole, punctuation included.
SkpId element_guid(std::string_view guid) {
    ElementKey bytes{};
    std::size_t digits = 0;
    bool valid = true;
    for (const char c : guid) {
        if (c == '-' || c == '{' || c == '}') continue;
        const int d = hex_digit(c);
        // Stopping at a 33rd digit also keeps the index digits / 2 at 15 or below.
        if (d < 0 || digits == 32) {
            valid = false;
            break;
        }
        // Two digits fill a byte, high half first: "a5" stores 0x0a and then 0xa5.
        bytes[digits / 2] = static_cast<std::uint8_t>(bytes[digits / 2] << 4 | d);
        ++digits;
    }
    if (valid && digits == 32) return SkpId::from_bytes(bytes);
    const std::span<const std::uint8_t> parts[] = {bytes_of(guid)};
    return hash_id("guid", parts);
}

SkpId hash_id(std::string_view label, std::span<const std::span<const std::uint8_t>> parts) {
    SkpIdBuilder builder(label);
    for (const auto part : parts) builder.add(part);
    return builder.id();
}

void read_elements(ElementCatalogue& catalogue, const SkpId& id, const prepare::hierarchy::SkpNode& node, bool root) {
    const ElementKey key = key_of(id);
    // The first node with a given identifier wins. Returning before the counters means a repeated
    // node does not add a placement.
    if (catalogue.elements.contains(key)) return;
    if (node.definition) {
        ++catalogue.placements_per_definition[*node.definition];
        catalogue.definition_of[key] = *node.definition;
    }
    ElementRecord record;
    AttributeGroup dynamic{"dynamic_attributes", {}};
    for (const auto& [name, value] : node.attributes) {
        if (name.starts_with('_')) continue;
        // A full group just ends, while a used-up budget also marks the catalogue as truncated.
        // Later groups are still tried and may fit shorter entries.
        if (dynamic.entries.size() == limits::group_entries || !add_entry(catalogue, dynamic, name, value)) break;
    }
    if (!dynamic.entries.empty()) record.groups.push_back(std::move(dynamic));
    for (const auto& [name, entries] : node.dictionaries) {
        AttributeGroup group{name, {}};
        for (const auto& [entry, value] : entries)
            if (group.entries.size() == limits::group_entries ||
                !add_entry(catalogue, group, entry, decode::vff::attributes::value_text(value)))
                break;
        if (!group.entries.empty()) record.groups.push_back(std::move(group));
    }
    // The root gets neither a name nor a definition name, but keeps its layer and material.
    if (!root && !node.nameless) record.name = node.name;
    if (!root) record.definition_name = node.definition_name;
    record.layer_name = node.layer;
    record.material_name = node.material_name;
    catalogue.elements.emplace(key, std::move(record));
}

// Gives each element the total for its definition: three nodes of one definition all get 3. An
// element without a definition gets 1.
SkpElements count_placements(ElementCatalogue&& catalogue) {
    SkpElements out;
    out.attributes_truncated = catalogue.truncated;
    for (auto& [key, record] : catalogue.elements) {
        std::uint64_t count = 0;
        if (const auto d = catalogue.definition_of.find(key); d != catalogue.definition_of.end())
            if (const auto c = catalogue.placements_per_definition.find(d->second); c != catalogue.placements_per_definition.end())
                count = c->second;
        record.placements = count == 0 ? 1 : count;
    }
    out.elements = std::move(catalogue.elements);
    // Leaves the caller with an empty catalogue instead of half-moved maps and old counters.
    catalogue = ElementCatalogue{};
    return out;
}

std::expected<ViewCamera, std::string_view> saved_view_camera(const std::optional<decode::ModelCamera>& camera) {
    if (!camera) return std::unexpected(texts::no_camera);
    ViewCamera out;
    for (std::size_t i = 0; i < 3; ++i) out.position[i] = camera->eye[i] * inch;
    const double dx = camera->target[0] - camera->eye[0];
    const double dy = camera->target[1] - camera->eye[1];
    const double dz = camera->target[2] - camera->eye[2];
    const double length = std::hypot(std::hypot(dx, dy), dz);
    for (const double c : out.position)
        if (!std::isfinite(c)) return std::unexpected(texts::no_direction);
    // An eye that coincides with the target gives length 0 and no direction to divide by.
    if (!std::isfinite(length) || length <= min_direction) return std::unexpected(texts::no_direction);
    out.direction = {dx / length, dy / length, dz / length};
    const double f = camera->field_of_view;
    // A parallel camera, or an angle that is out of range or NaN, keeps the default field of view.
    // Otherwise the angle is widened from the height of a 16:9 picture to its diagonal and given
    // in radians: 30 degrees becomes about 1.0.
    if (!camera->parallel && f >= min_fov && f <= max_fov)
        out.field_of_view = 2 * std::atan(std::tan(f * degree * 0.5) * std::sqrt((16.0 / 9) * (16.0 / 9) + 1));
    return out;
}

}  // namespace korvel_skp::elements
