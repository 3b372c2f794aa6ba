#include "korvel_skp/decode/legacy/types.hpp"

#include <algorithm>

#include "korvel_base/bytes.hpp"

namespace korvel_skp::decode::legacy {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;

// Blocks start small, so that a small archive stays small, and grow to a fixed size.
constexpr std::size_t first_block = 64;
constexpr std::size_t largest_block = 4096;

}  // namespace

const LegacyObjectLists& LegacyObject::no_lists() {
    static const LegacyObjectLists none;
    return none;
}

const LegacyObjectDetails& LegacyObject::no_details() {
    static const LegacyObjectDetails none;
    return none;
}

LegacyObject::LegacyObject(const LegacyObject& other)
    : curve(other.curve), attribute_container(other.attribute_container), curve_object(other.curve_object),
      start_vertex(other.start_vertex), end_vertex(other.end_vertex), edge(other.edge), material(other.material),
      back_material(other.back_material), layer(other.layer), element_byte_a(other.element_byte_a),
      element_byte_b(other.element_byte_b), element_byte_c(other.element_byte_c), reversed(other.reversed), kind(other.kind),
      lists_(other.lists_ ? std::make_unique<LegacyObjectLists>(*other.lists_) : nullptr),
      details_(other.details_ ? std::make_unique<LegacyObjectDetails>(*other.details_) : nullptr) {}

LegacyObject& LegacyObject::operator=(const LegacyObject& other) {
    if (this != &other) *this = LegacyObject(other);
    return *this;
}

SharedObject ObjectStore::keep(LegacyObject&& object) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
        const std::size_t size = blocks_.empty() ? first_block : std::min(largest_block, 2 * blocks_.back().capacity());
        blocks_.emplace_back().reserve(size);
    }
    ++count_;
    return &blocks_.back().emplace_back(std::move(object));
}

LegacyArchive::LegacyArchive(std::span<const std::uint8_t> data, std::int32_t version_number, std::function<bool()> cancel_check)
    : cursor(data), cancel(std::move(cancel_check)), version(version_number), version_above_16(version_number > 16) {
    // About one slot per 32 bytes of archive, so that the table rarely grows while it is read.
    slots.reserve(data.size() / 32);
}

std::uint64_t LegacyArchive::allocate_slot(SlotEntry entry) {
    const std::uint64_t slot = next_slot++;
    set_slot(slot, std::move(entry));
    return slot;
}

void LegacyArchive::set_slot(std::uint64_t slot, SlotEntry entry) {
    auto [at, inserted] = slots.try_emplace(slot, entry);
    if (trace) trace->slots.emplace_back(slot, inserted ? std::nullopt : std::optional<SlotEntry>(at->second));
    if (!inserted) at->second = std::move(entry);
}

void LegacyArchive::register_class_name(const std::string& name, std::uint64_t slot) {
    auto [at, inserted] = class_names.try_emplace(name, slot);
    if (trace) trace->class_names.emplace_back(name, inserted ? std::nullopt : std::optional<std::uint64_t>(at->second));
    if (!inserted) at->second = slot;
}

void LegacyArchive::reserve_tags(std::uint64_t count) {
    const std::uint64_t start = pending_reserve.value_or(0) + reserved_total;
    reserved.push_back({start, count});
    reserved_total += count;
    pending_reserve.reset();
    if (!gap_counters.empty()) ++gap_counters.back();
}

std::optional<std::uint64_t> LegacyArchive::slot_of_tag(std::uint64_t tag) const {
    std::uint64_t passed = 0;
    for (const ReservedRange& range : reserved) {
        if (range.start > tag) break;
        if (tag < range.start + range.count) return std::nullopt;
        passed += range.count;
    }
    return tag - passed;
}

std::optional<std::uint64_t> LegacyArchive::resolve_object_tag(std::int64_t tag) const {
    if (tag < 0) return std::nullopt;
    const auto slot = slot_of_tag(static_cast<std::uint64_t>(tag));
    if (!slot) return std::nullopt;
    const SlotEntry* found = entry(*slot);
    if (!found || found->is_class) return std::nullopt;
    return slot;
}

const SlotEntry* LegacyArchive::entry(std::uint64_t slot) const {
    const auto found = slots.find(slot);
    return found == slots.end() ? nullptr : &found->second;
}

bool LegacyArchive::is_class_slot(std::uint64_t slot) const {
    const SlotEntry* found = entry(slot);
    return found && found->is_class;
}

std::optional<std::uint64_t> LegacyArchive::class_slot(const std::string& name) const {
    const auto found = class_names.find(name);
    if (found == class_names.end()) return std::nullopt;
    return found->second;
}

bool LegacyArchive::tag_at(std::uint64_t position, bool null_allowed) const {
    const auto data = cursor.data;
    if (position > data.size() || data.size() - position < 2) return false;
    const std::uint16_t tag = le16(data, position);
    if (tag == 0) return null_allowed;
    if (tag == 0x7FFF || tag == 0xFFFF) return true;
    if (tag & 0x8000) return is_class_slot(tag & 0x7FFF);
    return false;
}

bool LegacyArchive::object_start_at(std::uint64_t position) const {
    const auto data = cursor.data;
    if (position > data.size() || data.size() - position < 2) return false;
    const std::uint16_t tag = le16(data, position);
    if (tag == 0 || tag == 0x7FFF || tag == 0xFFFF) return true;
    if (tag & 0x8000) return is_class_slot(tag & 0x7FFF);
    return tag < next_slot;
}

bool LegacyArchive::class_ref_at(std::uint64_t position, std::uint64_t class_slot) const {
    const auto data = cursor.data;
    if (position > data.size()) return false;
    const std::uint64_t left = data.size() - position;
    if (class_slot <= 0x7FFF) return left >= 2 && le16(data, position) == (class_slot | 0x8000);
    return left >= 6 && le16(data, position) == 0x7FFF && le32(data, position + 2) == (class_slot | 0x8000'0000u);
}

}  // namespace korvel_skp::decode::legacy
