// The viewer's reader of PDF helper responses on a stream held in memory, read in pieces of a
// size the first byte picks.
//
// Invariants: the helper's writer turns each response read back into the very bytes of its frame
// (numbers travel as their bits, so NaNs too), but for the ignored target of a link without one,
// which it writes as 0; that frame reads again; a failure has a text and is a framing error or an
// unexpected end of input; a clean end comes only after the last byte.

#include <algorithm>

#include "fuzz_check.hpp"
#include "korvel_pdf/protocol.hpp"

namespace protocol = korvel_pdf::protocol;

namespace {

constexpr std::size_t pieces[] = {1, 5, 4096, 1 << 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, std::size(pieces));
    protocol::MemoryReader in(std::span(input.data, input.size), pieces[input.choice]);
    for (;;) {
        const std::size_t start = in.position();
        auto r = protocol::read_response(in);
        if (!r) {
            FUZZ_CHECK(!r.error().message.empty());
            FUZZ_CHECK(r.error().kind == korvel_base::IoErrorKind::InvalidData ||
                       r.error().kind == korvel_base::IoErrorKind::UnexpectedEof);
            return 0;
        }
        if (!*r) {
            FUZZ_CHECK(in.position() == input.size);
            return 0;
        }
        protocol::MemoryWriter out;
        FUZZ_CHECK(protocol::write_response(out, **r));
        std::vector<std::uint8_t> frame(input.data + start, input.data + in.position());
        if (std::holds_alternative<protocol::Response::Links>((*r)->value))
            for (std::size_t at = 4 + 5; at + protocol::limits::link_entry_bytes <= frame.size();
                 at += protocol::limits::link_entry_bytes)
                if (frame[at + 16] == 0) std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(at + 17), 4, 0);
        FUZZ_CHECK(frame == out.bytes());
        protocol::MemoryReader back(out.bytes());
        auto again = protocol::read_response(back);
        FUZZ_CHECK(again && *again);
    }
}
