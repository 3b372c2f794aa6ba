#pragma once
// BLAKE3 hashing: streaming update/finalize with a 32-byte digest (and longer output on request),
// plus the keyed and key-derivation modes. Portable code, checked against b3sum in the tests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvel_base::blake3 {

inline constexpr std::size_t digest_bytes = 32;
inline constexpr std::size_t key_bytes = 32;

using Digest = std::array<std::uint8_t, digest_bytes>;
using Key = std::array<std::uint8_t, key_bytes>;

class Hasher {
public:
    Hasher();
    // The keyed mode: a message authentication code under a 32-byte key.
    static Hasher keyed(const Key& key);
    // The key-derivation mode: `context` should be a fixed, unique text naming the purpose.
    static Hasher derive_key(std::string_view context);

    Hasher& update(std::span<const std::uint8_t> bytes);
    Hasher& update(std::string_view bytes);

    // The digest of everything given so far. The hasher is unchanged and may take more input.
    Digest finalize() const;
    // Extended output: fills `out` with the first out.size() bytes of the output stream (the
    // first 32 of which are the digest).
    void finalize_into(std::span<std::uint8_t> out) const;

    // Forgets the input, keeping the mode and key.
    void reset();

private:
    struct ChunkState {
        std::array<std::uint32_t, 8> cv;
        std::uint64_t counter = 0;
        std::array<std::uint8_t, 64> block{};
        std::uint8_t block_len = 0;
        std::uint8_t blocks_compressed = 0;
        std::uint32_t flags = 0;

        std::size_t len() const { return std::size_t{64} * blocks_compressed + block_len; }
        void update(const std::uint8_t* input, std::size_t n);
    };
    struct Output;

    Hasher(const std::array<std::uint32_t, 8>& key, std::uint32_t flags);
    Output chunk_output() const;
    void push_chunk_cv(std::array<std::uint32_t, 8> cv, std::uint64_t total_chunks);

    std::array<std::uint32_t, 8> key_;
    std::uint32_t flags_;
    ChunkState chunk_;
    // One chaining value per level of the tree: 54 levels cover 2^64 bytes.
    std::array<std::array<std::uint32_t, 8>, 54> stack_{};
    std::uint8_t stack_len_ = 0;
};

Digest hash(std::span<const std::uint8_t> bytes);
Digest hash(std::string_view bytes);

// 64 lowercase hexadecimal digits.
std::string to_hex(const Digest& digest);
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace korvel_base::blake3
