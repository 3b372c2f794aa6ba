/*
 * Derives 128-bit ids by running FNV-1a over a namespace and whatever is added after it, and
 * converts ids to and from 16 bytes. The other add overloads reduce their input to bytes for the
 * span one, which advances the state, so the order of adds matters. Reading id() leaves the state
 * unchanged, so adding can continue afterwards.
 */
#include "korvel_skp/scene.hpp"

namespace korvel_skp {

namespace {

constexpr unsigned __int128 make128(std::uint64_t high, std::uint64_t low) {
    return (static_cast<unsigned __int128>(high) << 64) | low;
}
constexpr unsigned __int128 offset_basis = make128(0x6C62272E07BB0142ULL, 0x62B821756295C58DULL);
constexpr unsigned __int128 prime = make128(0x0000000001000000ULL, 0x000000000000013BULL);

}  // namespace

// Low half first, least significant byte first, whatever the host's byte order: low = 0x0102 gives
// out[0] = 0x02, out[1] = 0x01.
std::array<std::uint8_t, 16> SkpId::bytes() const {
    std::array<std::uint8_t, 16> out{};
    for (int i = 0; i < 8; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(low >> (8 * i));
        out[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(high >> (8 * i));
    }
    return out;
}

SkpId SkpId::from_bytes(const std::array<std::uint8_t, 16>& bytes) {
    SkpId id;
    // Counts down so that byte 0 is shifted in last and ends up lowest, undoing bytes().
    for (int i = 7; i >= 0; --i) {
        id.low = id.low << 8 | bytes[static_cast<std::size_t>(i)];
        id.high = id.high << 8 | bytes[static_cast<std::size_t>(8 + i)];
    }
    return id;
}

SkpIdBuilder::SkpIdBuilder(std::string_view name_space) : state_(offset_basis) {
    add(name_space);
    // Ends the namespace, so "a" then "bc" feeds different bytes from "ab" then "c".
    const std::uint8_t zero = 0;
    add(std::span<const std::uint8_t>(&zero, 1));
}

SkpIdBuilder& SkpIdBuilder::add(std::span<const std::uint8_t> bytes) {
    // The state stays in registers over the run: the bytes may not alias it.
    unsigned __int128 state = state_;
#pragma GCC unroll 8
    for (const std::uint8_t b : bytes) {
        state ^= b;
        // Unsigned overflow wraps modulo 2^128, as the hash requires.
        state *= prime;
    }
    state_ = state;
    return *this;
}

SkpIdBuilder& SkpIdBuilder::add(std::string_view text) {
    // No length or terminator goes in: adding "ab" then "c" equals adding "abc".
    return add(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

SkpIdBuilder& SkpIdBuilder::add(std::uint64_t number) {
    std::array<std::uint8_t, 8> b{};
    // Always eight bytes, so 1 and 256 both take the same width.
    for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(number >> (8 * i));
    return add(std::span<const std::uint8_t>(b));
}

SkpIdBuilder& SkpIdBuilder::add(const SkpId& id) {
    const auto b = id.bytes();
    return add(std::span<const std::uint8_t>(b));
}

SkpId SkpIdBuilder::id() const { return SkpId{static_cast<std::uint64_t>(state_), static_cast<std::uint64_t>(state_ >> 64)}; }

}  // namespace korvel_skp
