// The package readers through the read-ahead window against the same readers reading range by
// range: the first byte sets the window of the member reading (16 to 1,024 bytes, so that small
// inputs move it), the rest is the source. Opening the whole source uses the window the program
// uses.
//
// Invariants: the members, or the failure, are the same either way; so is the opened source
// (members, catalog entries, publisher items, diagnostics, catalog document).

#include <type_traits>

#include "fuzz_check.hpp"
#include "korvel_testkit/batched_source.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/container.hpp"

namespace {

template <class T>
void check_same(const korvel_vuve::VuveResult<T>& by_range, const korvel_vuve::VuveResult<T>& by_window) {
    FUZZ_CHECK(by_range.has_value() == by_window.has_value());
    if (!by_range) {
        FUZZ_CHECK_MSG(by_range.error() == by_window.error(), by_range.error().message + " / " + by_window.error().message);
        return;
    }
    if constexpr (std::is_same_v<T, korvel_vuve::OpenedSource>) {
        FUZZ_CHECK(by_range->members == by_window->members);
        FUZZ_CHECK(by_range->entries == by_window->entries);
        FUZZ_CHECK(by_range->publisher_items == by_window->publisher_items);
        FUZZ_CHECK(by_range->diagnostics == by_window->diagnostics);
        FUZZ_CHECK(by_range->catalog_document == by_window->catalog_document);
    } else {
        FUZZ_CHECK(*by_range == *by_window);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 64);
    const auto bytes = korvel_fuzz::as_bytes(input.data, input.size);
    {
        const korvel_testkit::MemorySource memory(bytes);
        const korvel_testkit::BatchedSource batched(bytes);
        korvel_vuve::source::ReadAhead reads(batched, 0, 16 * (input.choice + 1));
        check_same(korvel_vuve::container::read_bxpk_members(memory), korvel_vuve::container::read_bxpk_members(reads));
    }
    {
        const korvel_testkit::MemorySource memory(bytes);
        const korvel_testkit::BatchedSource batched(bytes);
        check_same(korvel_vuve::bxcn::open_source(memory), korvel_vuve::bxcn::open_source(batched));
    }
    return 0;
}
