// A ZRES store opened over its whole input held between guard bytes, and every resource of its
// inventory both loaded whole and spooled. The first byte picks whether the source lends its bytes.
//
// Invariants: a failure has a text; the source is read (and lent) only inside the store; the
// inventory's entries lie in front of the directory with names that are UTF-8 and differ in more
// than letter case, and no two non-empty resources share a byte; loading and spooling agree on
// every resource: both fail, or both give the same bytes, as many as the handle's decoded length.

#include <set>

#include "fuzz_check.hpp"
#include "guarded_stores.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_zres/lib.hpp"
#include "korvel_zres/resource.hpp"
#include "korvel_zres/spool.hpp"

namespace {

namespace zres = korvel_zres;

// Decoded resources are held whole here, so the fuzzer's budgets are smaller than a loader's.
zres::Budgets budgets() { return zres::clamp_budgets(16'777'216, 16'777'216); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 2);
    const korvel_fuzz::GuardedBytes bytes(input.data, input.size);
    korvel_fuzz::GuardedZresSource source(bytes, input.choice == 1);
    const zres::Cancel never;

    auto store = zres::open_store(source, bytes.start(), bytes.end(), never);
    if (!store) {
        FUZZ_CHECK(!store.error().message.empty());
        return 0;
    }
    std::set<std::string> names;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const zres::Entry& entry : store->inventory) {
        FUZZ_CHECK(!entry.name.empty() && entry.name.size() <= 511 && korvel_base::utf8::is_valid(entry.name));
        FUZZ_CHECK(names.insert(zres::ascii_lower(entry.name)).second);
        FUZZ_CHECK(entry.start >= bytes.start() && entry.start <= entry.end && entry.end <= bytes.end() - 8);
        if (entry.start < entry.end) ranges.emplace_back(entry.start, entry.end);
    }
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i) FUZZ_CHECK(ranges[i - 1].second <= ranges[i].first);

    for (std::size_t index = 0; index < store->inventory.size(); ++index) {
        zres::Budgets whole_budgets = budgets();
        const auto whole = zres::load_resource_with_progress(*store, index, whole_budgets, never);
        zres::Budgets spool_budgets = budgets();
        const auto handle = zres::open_resource(*store, index, spool_budgets, never);
        if (!handle) {
            FUZZ_CHECK(!handle.error().message.empty());
            FUZZ_CHECK_MSG(!whole, "only the whole load opened the resource");
            continue;
        }
        std::vector<std::uint8_t> spooled;
        const auto written = zres::spool::spool_resource(
            *handle,
            [&](std::span<const std::uint8_t> piece) -> zres::Result<void> {
                spooled.insert(spooled.end(), piece.begin(), piece.end());
                return {};
            },
            never);
        FUZZ_CHECK_MSG(whole.has_value() == written.has_value(),
                       whole ? "only the spool failed: " + written.error().message
                             : "only the whole load failed: " + whole.error().message);
        if (!whole) {
            FUZZ_CHECK(!whole.error().message.empty() && !written.error().message.empty());
            continue;
        }
        FUZZ_CHECK(*written == handle->decoded_len && whole->size() == handle->decoded_len);
        FUZZ_CHECK(spooled == *whole);
    }
    return 0;
}
