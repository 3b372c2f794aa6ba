#pragma once
// The block decoder with a progress callback, and the byte cursor it reads payloads through.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "korvel_qlz/qlz.hpp"

namespace korvel_qlz::binary {

// A forward cursor over a byte slice.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The next n bytes, or "truncated binary field" when fewer remain.
    Result<std::span<const std::uint8_t>> take(std::size_t n) {
        if (n > remaining()) return std::unexpected(truncated());
        auto out = bytes_.subspan(pos_, n);
        pos_ += n;
        return out;
    }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::size_t position() const { return pos_; }

    static Error truncated() { return Error{ErrorKind::Malformed, "truncated binary field"}; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

namespace detail {

// The decoder's view of a caller's progress callback: false stops decoding, and the caller keeps
// the failure that its callback returned.
struct ProgressHook {
    bool (*call)(void* context) = nullptr;
    void* context = nullptr;
};

// Decodes a whole block into `out` (emptied first, grown only when its capacity is short).
// A failure without an Error means that the progress hook stopped decoding.
std::expected<void, std::optional<Error>> decode_block(std::span<const std::uint8_t> block,
                                                       std::uint64_t limit,
                                                       std::vector<std::uint8_t>& out,
                                                       const ProgressHook* progress);

}  // namespace detail

// Decodes a whole block into a new buffer, calling `progress` (a callable returning
// std::expected<void, E>) before the header, before each 4,096-byte step of a stored payload or
// once the output of a compressed one has grown by 4,096 bytes, and once before success. A
// failure of the callback is returned unchanged; a decoder failure becomes E(Error).
template <class E, class Progress>
std::expected<std::vector<std::uint8_t>, E> decode_with_progress(std::span<const std::uint8_t> block,
                                                                 std::uint64_t limit,
                                                                 Progress&& progress) {
    struct State {
        Progress& progress;
        std::optional<E> failure;
    } state{progress, std::nullopt};
    const detail::ProgressHook hook{
        [](void* context) -> bool {
            auto& s = *static_cast<State*>(context);
            auto step = s.progress();
            if (step) return true;
            s.failure.emplace(std::move(step).error());
            return false;
        },
        &state};
    std::vector<std::uint8_t> out;
    auto decoded = detail::decode_block(block, limit, out, &hook);
    if (!decoded) {
        if (decoded.error()) return std::unexpected(E(std::move(*decoded.error())));
        return std::unexpected(std::move(*state.failure));
    }
    return out;
}

}  // namespace korvel_qlz::binary
