// The QuickLZ block decoder held in memory, each way it is offered: into a new buffer, into a
// reused buffer, with a progress callback, and the header alone. The first byte picks the limit
// on the decoded length (4 KiB, 64 KiB, 1 MiB, 16 MiB).
//
// Invariants: a failure has a text; the ways agree on the outcome, the output and the failure;
// an output has the length the header announces, within the limit; progress is reported at the
// steps promised and no more often.

#include <vector>

#include "fuzz_check.hpp"
#include "korvel_qlz/binary.hpp"
#include "korvel_qlz/qlz.hpp"

namespace qlz = korvel_qlz;

namespace {

constexpr std::uint64_t decode_limits[] = {4096, 65'536, 1'048'576, 16'777'216};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, std::size(decode_limits));
    const std::uint64_t limit = decode_limits[input.choice];
    const std::span<const std::uint8_t> block(input.data, input.size);

    auto decoded = qlz::decode(block, limit);

    // A buffer kept from earlier inputs: its old bytes and capacity must not show through.
    static std::vector<std::uint8_t> reused;
    auto into = qlz::decode_into(block, limit, reused);

    std::uint64_t progress_calls = 0;
    auto progressed = qlz::binary::decode_with_progress<qlz::Error>(block, limit, [&]() -> qlz::Result<void> {
        ++progress_calls;
        return {};
    });

    auto announced = qlz::decoded_len(block, block.size(), limit);

    if (!decoded) {
        FUZZ_CHECK(!decoded.error().text().empty());
        FUZZ_CHECK(!into && into.error() == decoded.error());
        FUZZ_CHECK(!progressed && progressed.error() == decoded.error());
        return 0;
    }
    FUZZ_CHECK_MSG(into, into.error().text());
    FUZZ_CHECK(reused == *decoded);
    FUZZ_CHECK_MSG(progressed, progressed.error().text());
    FUZZ_CHECK(*progressed == *decoded);
    FUZZ_CHECK_MSG(announced, announced.error().text());
    FUZZ_CHECK(*announced == decoded->size());
    FUZZ_CHECK(decoded->size() <= limit);
    // Before the header, once per 4 KiB step, once before success.
    FUZZ_CHECK(progress_calls >= 2);
    FUZZ_CHECK(progress_calls <= 3 + decoded->size() / qlz::limits::copy_step_bytes);
    return 0;
}
