#include "korvel_qlz/binary.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "korvel_base/bytes.hpp"
#include "korvel_qlz/token.hpp"
#include "output.hpp"

namespace korvel_qlz::binary::detail {

namespace {

using Outcome = std::expected<void, std::optional<Error>>;

std::unexpected<std::optional<Error>> failed(Error error) {
    return std::unexpected(std::optional<Error>(std::move(error)));
}
std::unexpected<std::optional<Error>> failed(const char* message) {
    return failed(Error{ErrorKind::Malformed, message});
}
std::unexpected<std::optional<Error>> stopped() { return std::unexpected(std::optional<Error>()); }

bool keep_going(const ProgressHook* progress) {
    return progress == nullptr || progress->call(progress->context);
}

Outcome copy_stored(const Header& header, std::vector<std::uint8_t>& out, const ProgressHook* progress) {
    if (header.payload.size() != header.decoded_len) return failed("QuickLZ raw length mismatch");
    Cursor in(header.payload);
    std::uint8_t* dst = out.data();
    while (in.remaining() > 0) {
        if (!keep_going(progress)) return stopped();
        auto step = *in.take(std::min(in.remaining(), limits::copy_step_bytes));
        std::memcpy(dst, step.data(), step.size());
        dst += step.size();
    }
    return {};
}

// The token at `p` with `size` bytes, read little-endian and zero-extended.
std::uint32_t load_token(const std::uint8_t* p, std::size_t size, std::size_t available) {
    if (available >= 4) {
        const std::uint32_t w = korvel_base::bytes::le32({p, 4}, 0);
        return size == 4 ? w : w & ((1u << (8 * size)) - 1);
    }
    return static_cast<std::uint32_t>(korvel_base::bytes::le_uint({p, size}));
}

// Copies a match from `distance` bytes back. A distance shorter than the length repeats the last
// bytes, as a byte-by-byte copy would. With a distance of at least 8, copying 8 bytes at a time
// reads only bytes already final; it may write up to 7 bytes past the match, which later items
// overwrite, so it is used only where those bytes are still inside the output.
void copy_match(std::uint8_t* dst, std::uint8_t* out_end, std::uint32_t distance, std::uint32_t length) {
    const std::uint8_t* src = dst - distance;
    if (distance >= 8 && static_cast<std::size_t>(out_end - dst) >= length + 8) {
        for (std::uint32_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
    } else if (distance >= length) {
        std::memcpy(dst, src, length);
    } else {
        for (std::uint32_t i = 0; i < length; ++i) dst[i] = src[i];
    }
}

Outcome expand(const Header& header, std::vector<std::uint8_t>& out, const ProgressHook* progress) {
    const std::uint8_t* ip = header.payload.data();
    const std::uint8_t* const in_end = ip + header.payload.size();
    std::uint8_t* const base = out.data();
    std::uint8_t* op = base;
    std::uint8_t* const out_end = base + header.decoded_len;
    // Without a callback the progress point stays out of reach.
    std::uint8_t* next_progress = progress != nullptr ? base : out_end;
    std::uint32_t control = 1;
    while (op < out_end) {
        if (op >= next_progress) {
            if (!keep_going(progress)) return stopped();
            next_progress = static_cast<std::size_t>(out_end - op) > limits::copy_step_bytes
                                ? op + limits::copy_step_bytes
                                : out_end;
        }
        if (control == 1) {
            if (in_end - ip < static_cast<std::ptrdiff_t>(token::control_word_bytes))
                return failed(Cursor::truncated());
            control = korvel_base::bytes::le32({ip, token::control_word_bytes}, 0);
            ip += token::control_word_bytes;
            if ((control & token::sentinel) == 0) return failed("invalid QuickLZ control sentinel");
        }
        if ((control & 1) == 0) {
            // A run of literals up to the next match, the end of the control word, the end of the
            // output or the next progress point, whichever comes first.
            std::size_t n = static_cast<std::size_t>(std::countr_zero(control));
            n = std::min<std::size_t>(n, static_cast<std::size_t>(out_end - op));
            if (next_progress > op) n = std::min<std::size_t>(n, static_cast<std::size_t>(next_progress - op));
            if (static_cast<std::size_t>(in_end - ip) < n) return failed(Cursor::truncated());
            std::memcpy(op, ip, n);
            op += n;
            ip += n;
            control >>= n;
            continue;
        }
        if (ip == in_end) return failed("truncated QuickLZ reference");
        const std::size_t available = static_cast<std::size_t>(in_end - ip);
        const std::size_t size = token::size(*ip);
        if (available < size) return failed(Cursor::truncated());
        const token::Match match = token::decode(load_token(ip, size, available));
        ip += size;
        const auto produced = static_cast<std::size_t>(op - base);
        if (match.distance == 0 || match.distance > produced ||
            match.length > static_cast<std::size_t>(out_end - op))
            return failed("invalid QuickLZ reference range");
        copy_match(op, out_end, match.distance, match.length);
        op += match.length;
        control >>= 1;
    }
    if (in_end - ip > static_cast<std::ptrdiff_t>(limits::trailing_payload_bytes))
        return failed("unconsumed QuickLZ data");
    return {};
}

}  // namespace

Outcome decode_block(std::span<const std::uint8_t> block, std::uint64_t limit,
                     std::vector<std::uint8_t>& out, const ProgressHook* progress) {
    if (!keep_going(progress)) return stopped();
    auto header = parse_header(block, block.size(), limit);
    if (!header) return failed(std::move(header).error());
    if (auto reserved = korvel_qlz::detail::reserve_output(out, header->decoded_len); !reserved)
        return failed(std::move(reserved).error());
    Outcome decoded = header->compressed() ? expand(*header, out, progress)
                                           : copy_stored(*header, out, progress);
    if (!decoded) return decoded;
    if (!keep_going(progress)) return stopped();
    return {};
}

}  // namespace korvel_qlz::binary::detail
