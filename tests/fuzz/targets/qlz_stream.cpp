// The streaming QuickLZ decoder, reading the block through a callback in small pieces and
// writing its output through another, beside the in-memory block decoder. The first byte picks
// the limit on the decoded length (4 KiB, 64 KiB, 1 MiB, 16 MiB).
//
// Invariants: a failure has a text; the reader is never asked for bytes beyond the block; the
// output arrives in pieces of at most 64 KiB and is the block decoder's output, and the two
// decoders accept the same blocks.

#include <vector>

#include "fuzz_check.hpp"
#include "korvel_qlz/qlz.hpp"
#include "korvel_qlz/stream.hpp"

namespace qlz = korvel_qlz;

namespace {

constexpr std::uint64_t decode_limits[] = {4096, 65'536, 1'048'576, 16'777'216};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, std::size(decode_limits));
    const std::uint64_t limit = decode_limits[input.choice];
    const std::span<const std::uint8_t> block(input.data, input.size);

    std::size_t taken = 0;
    std::vector<std::uint8_t> output;
    auto streamed = qlz::stream::decode_stream<qlz::Error>(
        block.size(), limit,
        [&](std::span<std::uint8_t> into) -> qlz::Result<void> {
            FUZZ_CHECK_MSG(into.size() <= block.size() - taken, "the stream decoder read past its block");
            std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(taken), into.size(), into.begin());
            taken += into.size();
            return {};
        },
        [&](std::span<const std::uint8_t> piece) -> qlz::Result<void> {
            FUZZ_CHECK(piece.size() <= qlz::stream::limits::piece_bytes);
            output.insert(output.end(), piece.begin(), piece.end());
            return {};
        },
        []() -> qlz::Result<void> { return {}; });

    auto decoded = qlz::decode(block, limit);
    if (!streamed) {
        FUZZ_CHECK(!streamed.error().text().empty());
        FUZZ_CHECK_MSG(!decoded, "only the stream decoder refused the block: " + streamed.error().text());
        return 0;
    }
    FUZZ_CHECK_MSG(decoded, "only the block decoder refused the block: " + decoded.error().text());
    FUZZ_CHECK(*streamed == decoded->size());
    FUZZ_CHECK(output == *decoded);
    FUZZ_CHECK(taken == block.size());
    return 0;
}
