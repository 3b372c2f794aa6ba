// Objects of the older format's archive read from the input: one after the other, and as
// top-level entities one at a time through the speculative list. The first byte picks the file
// version (3, 4, 5, 6, 8, 13 to 20), the second the way.
//
// Invariants: the cursor never passes the end; the depth is 0 between objects; a speculative
// entity that fails leaves the archive exactly as it was before it (slots, class names,
// counters, reserved ranges, cursor) apart from its warning; a failure has a text.

#include <map>

#include "fuzz_check.hpp"
#include "korvel_skp/decode/legacy/archive.hpp"
#include "korvel_skp/decode/legacy/archive/entity_list.hpp"

namespace legacy = korvel_skp::decode::legacy;

namespace {

constexpr int versions[] = {3, 4, 5, 6, 8, 13, 14, 15, 16, 17, 18, 19, 20};

struct Snapshot {
    std::map<std::uint64_t, std::tuple<std::size_t, std::string, bool>> slots;
    std::map<std::string, std::uint64_t> class_names;
    std::vector<legacy::ReservedRange> reserved;
    std::optional<std::uint64_t> pending_reserve, trailer_length;
    std::uint64_t next_slot, current_loop, reserved_total, depth, position;
    std::size_t gap_levels, inline_levels;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const legacy::LegacyArchive& a) {
    Snapshot s;
    for (const auto& [slot, entry] : a.slots)
        s.slots[slot] = {entry.value.index(), entry.class_name ? *entry.class_name : std::string("<none>"), entry.is_class()};
    s.class_names.insert(a.class_names.begin(), a.class_names.end());
    s.reserved = a.reserved;
    s.pending_reserve = a.pending_reserve;
    s.trailer_length = a.trailer_length;
    s.next_slot = a.next_slot;
    s.current_loop = a.current_loop;
    s.reserved_total = a.reserved_total;
    s.depth = a.depth;
    s.position = a.cursor.position;
    s.gap_levels = a.gap_counters.size();
    s.inline_levels = a.inline_slots.size();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int version = versions[data[0] % std::size(versions)];
    const bool speculative = data[1] & 1;
    const std::span<const std::uint8_t> bytes(data + 2, size - 2);
    legacy::LegacyArchive archive(bytes, version, {});
    archive.next_slot = archive.premodel_limit = 1 + (data[1] >> 1);
    for (int objects = 0; objects < 10'000 && archive.cursor.remaining() > 0; ++objects) {
        if (!speculative) {
            const auto ref = legacy::archive::read_object(archive);
            FUZZ_CHECK(archive.depth == 0);
            FUZZ_CHECK(archive.cursor.position <= bytes.size());
            if (!ref) {
                FUZZ_CHECK(!ref.error().message().empty());
                break;
            }
            continue;
        }
        const Snapshot before = snapshot(archive);
        const std::size_t warnings = archive.warnings.size();
        const auto list = legacy::archive::entity_list::read_entity_list(archive, 1, true);
        FUZZ_CHECK_MSG(list.has_value(), std::string(list ? "" : list.error().message()));
        FUZZ_CHECK(archive.depth == 0 && !archive.trace);
        if (list->empty()) {
            FUZZ_CHECK(archive.warnings.size() == warnings + 1);
            FUZZ_CHECK(snapshot(archive) == before);
            break;
        }
    }
    return 0;
}
