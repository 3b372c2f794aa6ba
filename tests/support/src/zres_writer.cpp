/*
 * Builds resource stores and settings blocks as bytes and provides an in-memory source that logs
 * its use. A store holds the payloads first, then the directory slots, the slot count and the tag,
 * so its directory lies near the end. StoreBuilder counts slots apart from resources, since an
 * empty slot takes a directory position without having a payload. MemorySource hands out bytes by
 * borrowing or copying and can be set up to report a change or a read failure.
 */
#include "korvel_testkit/zres_writer.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "korvel_testkit/qlz_writer.hpp"

namespace korvel_testkit::zres {

namespace {

constexpr std::size_t name_field = 512;

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

Bytes wrapped(std::span<const std::uint8_t> content, bool compress, std::uint8_t version) {
    Bytes out = ascii("QLZ");
    out.push_back(version);
    append(out, compress ? qlz::compress(content) : qlz::stored_block(content));
    return out;
}

// Pads the name with zeros to 512 bytes and adds two 32-bit values, 520 bytes in all. A name of
// exactly 512 bytes is accepted and has no zero after it.
Bytes slot(std::span<const std::uint8_t> name, std::uint32_t offset, std::uint32_t length) {
    if (name.size() > name_field) throw std::invalid_argument("zres writer: a name takes at most 512 bytes");
    Bytes out(name.begin(), name.end());
    out.resize(name_field, 0);
    put_u32(out, offset);
    put_u32(out, length);
    return out;
}

StoreBuilder& StoreBuilder::add(std::string_view name, Bytes bytes) {
    ResourceSpec resource;
    resource.name = ascii(name);
    resource.bytes = std::move(bytes);
    return add(std::move(resource));
}

StoreBuilder& StoreBuilder::add(ResourceSpec resource) {
    // Fixes the directory position at the time of the call: add, empty_slot, add gives the two
    // resources slots 0 and 2.
    resource_slot_.push_back(slot_count_++);
    resources_.push_back(std::move(resource));
    return *this;
}

StoreBuilder& StoreBuilder::empty_slot() {
    ++slot_count_;
    return *this;
}

// Has to mirror the payload loop in build. With a first resource of gap 4 and 10 bytes and a
// second of gap 2, the second starts at 16. Offset overrides in the spec are ignored.
std::uint64_t StoreBuilder::offset_of(std::size_t i) const {
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < resources_.size(); ++k) {
        at += resources_[k].gap_before;
        if (k == i) return at;
        if (resources_[k].write_bytes) at += resources_[k].bytes.size();
    }
    throw std::out_of_range("zres writer: no such resource");
}

Bytes StoreBuilder::build() const {
    Bytes out;
    // Slots start out as zeros, and those without a resource stay that way.
    std::vector<Bytes> directory(slot_count_, Bytes(520, 0));
    for (std::size_t k = 0; k < resources_.size(); ++k) {
        const ResourceSpec& r = resources_[k];
        out.insert(out.end(), r.gap_before, 0);
        const auto offset = static_cast<std::uint32_t>(out.size());
        if (r.write_bytes) append(out, r.bytes);
        // A ready-made slot is used unchanged, whatever its size. Otherwise the slot states an
        // offset and length even when write_bytes is off and no payload was written.
        directory[resource_slot_[k]] =
            r.slot ? *r.slot
                   : slot(r.name, r.offset.value_or(offset), r.length.value_or(static_cast<std::uint32_t>(r.bytes.size())));
    }
    append(out, payload_tail);
    for (const Bytes& s : directory) append(out, s);
    put_u32(out, count.value_or(static_cast<std::uint32_t>(slot_count_)));
    append(out, tag);
    return out;
}

Bytes settings_bin(const SettingsSpec& spec) {
    Bytes out;
    put_u32(out, spec.first_word);
    Bytes block(56, 0);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(0x40 + i);
    // Overwrites bytes 16 to 19 of the filler, low byte first: 0x11223344 is stored as 44 33 22
    // 11.
    for (int i = 0; i < 4; ++i) block[16 + i] = static_cast<std::uint8_t>(spec.background >> (8 * i));
    append(out, block);
    put_u32(out, 60);
    put_u32(out, 64);
    put_u32(out, 68);
    for (float v : spec.values) put_u32(out, std::bit_cast<std::uint32_t>(v));
    if (spec.extension)
        for (int i = 0; i < 96; ++i) out.push_back(static_cast<std::uint8_t>(i));
    // Comes last so that it can cut the finished block short or extend it with zeros.
    if (spec.length) out.resize(*spec.length, 0);
    return out;
}

korvel_zres::Result<void> MemorySource::check() {
    ++checks_;
    // The counter stops at 0, so a value of 2 lets two checks pass and fails all later ones until
    // it is changed.
    if (change_after_) {
        if (*change_after_ == 0)
            return std::unexpected(korvel_zres::Error{korvel_zres::ErrorKind::SourceChanged, std::string(changed_text)});
        --*change_after_;
    }
    return {};
}

// An empty range within bounds yields an empty span, not nullopt. The span points into bytes_, and
// borrowing is not logged in reads_.
std::optional<std::span<const std::uint8_t>> MemorySource::borrow(std::uint64_t start, std::uint64_t end) const {
    if (!lend_ || start > end || end > bytes_.size()) return std::nullopt;
    return std::span<const std::uint8_t>(bytes_).subspan(static_cast<std::size_t>(start),
                                                         static_cast<std::size_t>(end - start));
}

korvel_zres::Result<void> MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    // Runs before the log and the checks, so the hook can still affect the read in progress. Reads
    // that fail are logged as well.
    if (on_read) on_read();
    reads_.emplace_back(offset, buffer.size());
    if (read_failure_) return std::unexpected(*read_failure_);
    // Subtracting after the first test avoids the overflow that offset plus size could cause: with
    // 10 bytes, 3 bytes at offset 8 are refused because 3 exceeds 2.
    if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset)
        return std::unexpected(korvel_zres::Error{korvel_zres::ErrorKind::Io, "memory read outside source"});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
    return {};
}

// Clears the check count and the read log; a pending change or read failure stays set.
void MemorySource::reset_counters() {
    checks_ = 0;
    reads_.clear();
}

}  // namespace korvel_testkit::zres
