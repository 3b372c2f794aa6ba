#pragma once
// Fixture writer for legacy ZRES stores: resources (raw, or wrapped as "QLZ", a version byte and
// one QuickLZ block through the block writer) in the payload, then the 520-byte directory slots
// (empty ones on request) and the 8-byte trailer; every slot field and the trailer have knobs
// that write them broken. A Settings.bin writer, and a korvel_zres source over bytes that counts
// its calls, lends its bytes on request and fails on request. Written from the format alone.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "korvel_testkit/testkit.hpp"
#include "korvel_zres/source.hpp"

namespace korvel_testkit::zres {

struct ResourceSpec {
    Bytes name;   // raw bytes, so a name need not be UTF-8
    Bytes bytes;  // what goes into the payload: raw content or a wrapped resource
    std::uint64_t gap_before = 0;  // zero bytes in the payload before the resource
    bool write_bytes = true;       // false: nothing goes into the payload for it
    // Slot fields written instead of the real ones, or the whole slot as is.
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> length;
    std::optional<Bytes> slot;
};

// "QLZ", the version and one block holding `content`: compressed, or stored when `compress` is
// false. `content` must not be empty.
Bytes wrapped(std::span<const std::uint8_t> content, bool compress = true, std::uint8_t version = 1);

class StoreBuilder {
public:
    StoreBuilder& add(std::string_view name, Bytes bytes);
    StoreBuilder& add(ResourceSpec resource);
    // An all-zero slot at this place of the directory.
    StoreBuilder& empty_slot();

    // Trailer knobs and bytes between the payload and the directory.
    std::optional<std::uint32_t> count;
    Bytes tag = ascii("ZRES");
    Bytes payload_tail;

    ResourceSpec& resource(std::size_t i) { return resources_.at(i); }
    // Where resource i's bytes start, relative to the store's first byte.
    std::uint64_t offset_of(std::size_t i) const;
    Bytes build() const;

private:
    std::size_t slot_count_ = 0;
    std::vector<ResourceSpec> resources_;
    std::vector<std::size_t> resource_slot_;  // the slot of each resource
};

// One 520-byte slot: the name, NUL padding, u32 offset, u32 length.
Bytes slot(std::span<const std::uint8_t> name, std::uint32_t offset, std::uint32_t length);

struct SettingsSpec {
    std::uint32_t first_word = 1;
    std::uint32_t background = 3;
    std::array<float, 8> values{1, 2, 3, 4, 5, 6, 7, 8};
    bool extension = false;               // the 200-byte form, its extension bytes 0x00, 0x01, ...
    std::optional<std::size_t> length;    // cut or padded (zeros) to this many bytes
};
// Settings.bin: 104 bytes, or 200 with the extension.
Bytes settings_bin(const SettingsSpec& spec = {});

// A korvel_zres source over bytes.
class MemorySource final : public korvel_zres::source::Source {
public:
    explicit MemorySource(Bytes bytes, bool lend = false) : bytes_(std::move(bytes)), lend_(lend) {}

    std::uint64_t len() const override { return bytes_.size(); }
    korvel_zres::Result<void> check() override;
    std::optional<std::span<const std::uint8_t>> borrow(std::uint64_t start, std::uint64_t end) const override;
    korvel_zres::Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

    // Checks fail with SourceChanged once this many more have passed.
    void change_after(std::uint64_t checks) { change_after_ = checks; }
    void fail_reads(std::optional<korvel_zres::Error> error) { read_failure_ = std::move(error); }
    // Run before every read.
    std::function<void()> on_read;

    std::uint64_t checks() const { return checks_; }
    std::uint64_t reads() const { return reads_.size(); }
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& read_log() const { return reads_; }  // offset, length
    void reset_counters();

    static constexpr std::string_view changed_text = "memory source changed";

private:
    Bytes bytes_;
    bool lend_;
    std::optional<std::uint64_t> change_after_;
    std::optional<korvel_zres::Error> read_failure_;
    std::uint64_t checks_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reads_;
};

// A cancellation callback that answers true from its `n`th question on (counting from 1), and
// counts the questions.
struct CancelAfter {
    std::uint64_t n = 0;
    std::uint64_t asked = 0;
    korvel_zres::Cancel callback() {
        return [this] { return ++asked >= n && n != 0; };
    }
};

}  // namespace korvel_testkit::zres
