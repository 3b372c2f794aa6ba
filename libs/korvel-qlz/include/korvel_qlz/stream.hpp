#pragma once
// Streaming decoding of one QuickLZ level-3 block too large to hold twice in memory.
//
// The compressed bytes are pulled from a reader callback in the smallest pieces the format allows
// (1 to 8 bytes, so the reader is expected to buffer), only the last 128 KiB of output are kept
// as the history that match tokens refer to, and the output is pushed to a writer callback in
// 64 KiB pieces and one final tail. Memory use does not grow with the block's size.
//
// Callbacks, each returning std::expected<void, E>:
//   reader(std::span<std::uint8_t>)          fills the slice completely with the next bytes;
//   writer(std::span<const std::uint8_t>)    accepts decoded bytes;
//   progress()                               a failure (a cancellation) stops decoding.
// E must be constructible from a korvel_qlz::Error; failures of the callbacks pass unchanged.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <expected>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvel_base/bytes.hpp"
#include "korvel_qlz/qlz.hpp"
#include "korvel_qlz/token.hpp"

namespace korvel_qlz::stream {

namespace limits {
// Covers the largest match distance (131,071).
inline constexpr std::uint64_t ring_bytes = 0x20000;
inline constexpr std::uint64_t ring_mask = ring_bytes - 1;
inline constexpr std::uint64_t piece_bytes = 0x10000;
inline constexpr std::uint64_t progress_step_bytes = 4096;
}  // namespace limits

namespace detail {

template <class E>
std::unexpected<E> failed(Error error) {
    return std::unexpected(E(std::move(error)));
}
template <class E>
std::unexpected<E> malformed(const char* message) {
    return failed<E>(Error{ErrorKind::Malformed, message});
}

}  // namespace detail

// The output history of a compressed block: a ring of the last min(decoded length, 128 KiB)
// bytes. Output byte p lives in ring slot p AND 0x1FFFF.
template <class E, class Writer>
class History {
public:
    // A zero-filled ring for a block of `decoded_len` bytes, writing to `writer`.
    static std::expected<History, Error> create(std::uint64_t decoded_len, Writer& writer) {
        History history(writer);
        try {
            history.ring_.assign(static_cast<std::size_t>(std::min(decoded_len, limits::ring_bytes)), 0);
        } catch (const std::exception& e) {
            return std::unexpected(korvel_qlz::detail::allocation_failure(e.what()));
        }
        return history;
    }

    // Stores one byte, and writes each 64 KiB half of the ring as it completes.
    std::expected<void, E> push(std::uint8_t byte) {
        const std::uint64_t slot = produced_ & limits::ring_mask;
        if (slot >= ring_.size()) return detail::malformed<E>("invalid history cursor");
        ring_[static_cast<std::size_t>(slot)] = byte;
        ++produced_;
        if (produced_ % limits::piece_bytes == 0)
            return write_window((produced_ - limits::piece_bytes) & limits::ring_mask, limits::piece_bytes);
        return {};
    }

    // Appends `length` bytes copied from `distance` bytes back, as `push` of each would, in runs
    // that stop at the ring's end and at a 64 KiB piece boundary and never read what they write.
    // A match shorter in distance than in length repeats its first `distance` bytes: once `c`
    // bytes of it are copied, the output is periodic far enough back to copy from any multiple of
    // `distance` up to `distance + c`, so runs grow with what is already copied. The caller has
    // checked that 0 < distance ≤ produced and distance ≤ the ring's length.
    std::expected<void, E> repeat(std::uint64_t distance, std::uint64_t length) {
        const std::uint64_t size = ring_.size();
        std::uint64_t copied = 0;
        while (copied < length) {
            // A multiple of the distance, so that the copy stays in step with the pattern.
            const std::uint64_t back = distance * std::min(1 + copied / distance, size / distance);
            const std::uint64_t to = produced_ & limits::ring_mask;
            const std::uint64_t from = (produced_ - back) & limits::ring_mask;
            if (to >= size || from >= size) return detail::malformed<E>("invalid history range");
            const std::uint64_t run = std::min({length - copied, back, size - to, size - from,
                                                limits::piece_bytes - produced_ % limits::piece_bytes});
            std::memmove(ring_.data() + to, ring_.data() + from, static_cast<std::size_t>(run));
            produced_ += run;
            copied += run;
            if (produced_ % limits::piece_bytes == 0) {
                if (auto written = write_window((produced_ - limits::piece_bytes) & limits::ring_mask, limits::piece_bytes);
                    !written)
                    return written;
            }
        }
        return {};
    }

    // Writes the last n decoded bytes.
    std::expected<void, E> flush_tail(std::uint64_t n) {
        return write_window((produced_ - n) & limits::ring_mask, n);
    }

    std::uint64_t produced() const { return produced_; }
    std::uint64_t ring_len() const { return ring_.size(); }
    // The byte in a ring slot; the caller has checked that the slot lies inside the ring.
    std::uint8_t at(std::uint64_t slot) const { return ring_[static_cast<std::size_t>(slot)]; }

private:
    explicit History(Writer& writer) : writer_(&writer) {}

    std::expected<void, E> write_window(std::uint64_t start, std::uint64_t n) {
        if (start > ring_.size() || n > ring_.size() - start)
            return detail::malformed<E>("invalid history output window");
        return (*writer_)(std::span<const std::uint8_t>(ring_.data() + start, static_cast<std::size_t>(n)));
    }

    std::vector<std::uint8_t> ring_;
    Writer* writer_;
    std::uint64_t produced_ = 0;
};

namespace detail {

template <class E, class Reader>
class Input {
public:
    Input(Reader& read, std::uint64_t left) : read_(read), left_(left) {}

    std::uint64_t left() const { return left_; }

    // Reads n bytes into `into`, or fails with "truncated QuickLZ input" when fewer are left.
    std::expected<void, E> take(std::span<std::uint8_t> into) {
        if (into.size() > left_) return malformed<E>("truncated QuickLZ input");
        left_ -= into.size();
        return read_(into);
    }

private:
    Reader& read_;
    std::uint64_t left_;
};

inline std::uint32_t read_le(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(korvel_base::bytes::le_uint(bytes));
}

template <class E, class Reader, class Writer, class Progress>
std::expected<void, E> copy_stored(std::uint64_t decoded_len, Input<E, Reader>& in, Writer& write,
                                   Progress& progress) {
    if (in.left() != decoded_len) return malformed<E>("QuickLZ raw length mismatch");
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(decoded_len, korvel_qlz::limits::copy_step_bytes)));
    } catch (const std::exception& e) {
        return failed<E>(korvel_qlz::detail::allocation_failure(e.what()));
    }
    while (in.left() > 0) {
        if (auto step = progress(); !step) return std::unexpected(std::move(step).error());
        auto piece = std::span(buffer).first(static_cast<std::size_t>(std::min<std::uint64_t>(in.left(), buffer.size())));
        if (auto got = in.take(piece); !got) return got;
        if (auto put = write(std::span<const std::uint8_t>(piece)); !put) return put;
    }
    return {};
}

template <class E, class Reader, class Writer, class Progress>
std::expected<void, E> expand(std::uint64_t decoded_len, Input<E, Reader>& in, Writer& write,
                              Progress& progress) {
    auto created = History<E, Writer>::create(decoded_len, write);
    if (!created) return failed<E>(std::move(created).error());
    History<E, Writer>& history = *created;
    std::uint32_t control = 1;
    std::uint64_t next_progress = 0;
    std::array<std::uint8_t, token::max_token_bytes> bytes{};
    while (history.produced() < decoded_len) {
        if (history.produced() >= next_progress) {
            if (auto step = progress(); !step) return std::unexpected(std::move(step).error());
            next_progress = history.produced() + limits::progress_step_bytes;
        }
        if (control == 1) {
            if (auto got = in.take(std::span(bytes).first(token::control_word_bytes)); !got) return got;
            control = read_le(bytes);
            if ((control & token::sentinel) == 0) return malformed<E>("invalid QuickLZ control sentinel");
        }
        if ((control & 1) == 0) {
            if (auto got = in.take(std::span(bytes).first(1)); !got) return got;
            if (auto pushed = history.push(bytes[0]); !pushed) return pushed;
        } else {
            if (auto got = in.take(std::span(bytes).first(1)); !got) return got;
            const std::size_t size = token::size(bytes[0]);
            if (size > 1) {
                if (auto got = in.take(std::span(bytes).subspan(1, size - 1)); !got) return got;
            }
            const token::Match match = token::decode(read_le(std::span(bytes).first(size)));
            const std::uint64_t produced = history.produced();
            if (match.distance == 0 || match.distance > produced || match.distance > history.ring_len() ||
                match.length > decoded_len - produced)
                return malformed<E>("invalid QuickLZ reference range");
            if (auto copied = history.repeat(match.distance, match.length); !copied) return copied;
        }
        control >>= 1;
    }
    if (in.left() > korvel_qlz::limits::trailing_payload_bytes) return malformed<E>("unconsumed QuickLZ data");
    while (in.left() > 0) {
        if (auto got = in.take(std::span(bytes).first(1)); !got) return got;
    }
    if (const std::uint64_t tail = decoded_len % limits::piece_bytes; tail != 0) return history.flush_tail(tail);
    return {};
}

}  // namespace detail

// Decodes one block of `encoded_len` bytes (header included) read through `read`, writing its
// output through `write`; returns the decoded length announced by the header once all of it has
// been written. After a failure the writer has received a prefix of the output.
template <class E, class Reader, class Writer, class Progress>
std::expected<std::uint64_t, E> decode_stream(std::uint64_t encoded_len, std::uint64_t limit, Reader&& read,
                                              Writer&& write, Progress&& progress) {
    if (auto step = progress(); !step) return std::unexpected(std::move(step).error());
    if (encoded_len == 0) return detail::malformed<E>("truncated QuickLZ input");

    std::array<std::uint8_t, korvel_qlz::limits::long_header_bytes> head{};
    if (auto got = read(std::span(head).first(1)); !got) return std::unexpected(std::move(got).error());
    const std::size_t header_len = (head[0] & flag::long_header) ? korvel_qlz::limits::long_header_bytes
                                                                 : korvel_qlz::limits::short_header_bytes;
    if (encoded_len < header_len) return detail::malformed<E>("truncated QuickLZ input");
    if (auto got = read(std::span(head).subspan(1, header_len - 1)); !got)
        return std::unexpected(std::move(got).error());
    auto header = parse_header(std::span<const std::uint8_t>(head).first(header_len), encoded_len, limit);
    if (!header) return detail::failed<E>(std::move(header).error());

    detail::Input<E, std::remove_reference_t<Reader>> in(read, encoded_len - header_len);
    auto decoded = header->compressed() ? detail::expand<E>(header->decoded_len, in, write, progress)
                                        : detail::copy_stored<E>(header->decoded_len, in, write, progress);
    if (!decoded) return std::unexpected(std::move(decoded).error());
    if (auto step = progress(); !step) return std::unexpected(std::move(step).error());
    return header->decoded_len;
}

}  // namespace korvel_qlz::stream
