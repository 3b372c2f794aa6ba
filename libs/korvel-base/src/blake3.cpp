/*
 * Computes BLAKE3 digests of input given in pieces of any size: plain, keyed or for deriving keys.
 * `update` fills 64-byte blocks inside 1024-byte chunks, and each finished chunk is reduced to
 * eight words that `push_chunk_cv` joins into a binary tree, whose completed left subtrees wait on
 * `stack_`. The last block and the last chunk stay open, since only finalizing shows that they are
 * the last. `finalize_into` joins them with the stack and compresses the top node with the root
 * flag; it leaves the hasher unchanged, so more input may follow.
 */
#include "korvel_base/blake3.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "korvel_base/bytes.hpp"
#include "korvel_base/hex.hpp"

namespace korvel_base::blake3 {

namespace {

constexpr std::uint32_t block_bytes = 64;
constexpr std::size_t chunk_bytes = 1024;

// One bit each, so that they can be combined: a chunk of a single block carries both start and
// end, and `root` as well when it is the whole input.
constexpr std::uint32_t chunk_start = 1u << 0;
constexpr std::uint32_t chunk_end = 1u << 1;
constexpr std::uint32_t parent = 1u << 2;
constexpr std::uint32_t root = 1u << 3;
constexpr std::uint32_t keyed_hash = 1u << 4;
constexpr std::uint32_t derive_key_context = 1u << 5;
constexpr std::uint32_t derive_key_material = 1u << 6;

constexpr std::array<std::uint32_t, 8> iv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                             0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// The message word order of each of the seven rounds: the permutation applied round after round.
constexpr std::array<std::array<std::uint8_t, 16>, 7> schedule = [] {
    constexpr std::array<std::uint8_t, 16> permutation = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
    std::array<std::array<std::uint8_t, 16>, 7> s{};
    for (std::uint8_t i = 0; i < 16; ++i) s[0][i] = i;
    // Each row is the row before it read through the permutation: row 1 starts 2, 6, 3, and row 2
    // starts s[1][2] = 3, s[1][6] = 4, s[1][3] = 10.
    for (std::size_t r = 1; r < 7; ++r)
        for (std::size_t i = 0; i < 16; ++i) s[r][i] = s[r - 1][permutation[i]];
    return s;
}();

// `n` must lie between 1 and 31, as shifting a 32-bit word by 32 is undefined.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline void g(std::uint32_t* v, int a, int b, int c, int d, std::uint32_t x, std::uint32_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 12);
    v[a] = v[a] + v[b] + y;
    v[d] = rotr(v[d] ^ v[a], 8);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 7);
}

template <std::size_t r>
inline void round(std::uint32_t* v, const std::array<std::uint32_t, 16>& m) {
    constexpr auto& s = schedule[r];
    // The first four calls mix the columns of the 4 × 4 state and the next four its diagonals.
    // Within each group no two calls share a state word, but the diagonals need the columns
    // finished.
    g(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
    g(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
    g(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
    g(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
    g(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
    g(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
    g(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
    g(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
}

// Writes the low byte first whatever the machine's own byte order, so that digests are the same
// everywhere.
void store32(std::uint8_t* p, std::uint32_t w) {
    p[0] = std::uint8_t(w);
    p[1] = std::uint8_t(w >> 8);
    p[2] = std::uint8_t(w >> 16);
    p[3] = std::uint8_t(w >> 24);
}

std::array<std::uint32_t, 16> words_of(const std::uint8_t* block) {
    std::array<std::uint32_t, 16> m;
    for (std::size_t i = 0; i < 16; ++i) m[i] = bytes::le32({block, block_bytes}, 4 * i);
    return m;
}

std::array<std::uint32_t, 16> compress(const std::array<std::uint32_t, 8>& cv, const std::array<std::uint32_t, 16>& m,
                                       std::uint64_t counter, std::uint32_t len, std::uint32_t flags) {
    // The counter goes in low word first. It is the chunk's number for chunk blocks, 0 for parent
    // nodes and the number of the 64-byte output block for root output.
    std::uint32_t v[16] = {cv[0], cv[1], cv[2], cv[3], cv[4], cv[5], cv[6], cv[7],
                           iv[0], iv[1], iv[2], iv[3], std::uint32_t(counter), std::uint32_t(counter >> 32), len, flags};
    // Unrolled over the rounds so that every message index is a constant.
    [&]<std::size_t... r>(std::index_sequence<r...>) {
        (round<r>(v, m), ...);
    }(std::make_index_sequence<7>());
    std::array<std::uint32_t, 16> out;
    for (std::size_t i = 0; i < 8; ++i) {
        // The first eight words are the chaining value; the other eight, mixed with the incoming
        // `cv`, are used only for root output.
        out[i] = v[i] ^ v[i + 8];
        out[i + 8] = v[i + 8] ^ cv[i];
    }
    return out;
}

std::array<std::uint32_t, 8> first_eight(const std::array<std::uint32_t, 16>& w) {
    std::array<std::uint32_t, 8> cv;
    std::copy_n(w.begin(), 8, cv.begin());
    return cv;
}

std::array<std::uint32_t, 8> key_words(const std::uint8_t* key) {
    std::array<std::uint32_t, 8> k;
    for (std::size_t i = 0; i < 8; ++i) k[i] = bytes::le32({key, key_bytes}, 4 * i);
    return k;
}

}  // namespace

// A node whose chaining value or root output is yet to be computed.
struct Hasher::Output {
    // The inputs of the node's compression are kept rather than its result, because the root flag
    // must go in before compressing, and whether a node is the root shows only at the end.
    std::array<std::uint32_t, 8> cv;
    std::array<std::uint32_t, 16> block;
    std::uint64_t counter;
    std::uint32_t len;
    std::uint32_t flags;

    std::array<std::uint32_t, 8> chaining_value() const { return first_eight(compress(cv, block, counter, len, flags)); }

    void root_bytes(std::span<std::uint8_t> out) const {
        std::uint64_t block_counter = 0;
        std::size_t at = 0;
        while (at < out.size()) {
            // Every further 64 bytes come from compressing the same node again with the next
            // counter, so a shorter output is the beginning of a longer one.
            const auto words = compress(cv, block, block_counter++, len, flags | root);
            std::uint8_t bytes[64];
            for (std::size_t i = 0; i < 16; ++i) store32(bytes + 4 * i, words[i]);
            const std::size_t n = std::min<std::size_t>(64, out.size() - at);
            std::memcpy(out.data() + at, bytes, n);
            at += n;
        }
    }
};

void Hasher::ChunkState::update(const std::uint8_t* input, std::size_t n) {
    while (n > 0) {
        // A full block is compressed only when more input follows: the chunk's last block must
        // wait for the chunk-end flag.
        if (block_len == block_bytes) {
            const std::uint32_t start = blocks_compressed == 0 ? chunk_start : 0u;
            cv = first_eight(compress(cv, words_of(block.data()), counter, block_len, flags | start));
            ++blocks_compressed;
            block_len = 0;
            // A short last block is compressed with all its 64 bytes, so the unused ones must be
            // zero and not left over from the block before. `block_len` tells padding from zeros
            // of the input.
            block.fill(0);
        }
        const std::size_t take = std::min<std::size_t>(block_bytes - block_len, n);
        std::memcpy(block.data() + block_len, input, take);
        block_len = static_cast<std::uint8_t>(block_len + take);
        input += take;
        n -= take;
    }
}

Hasher::Hasher() : Hasher(iv, 0) {}

Hasher::Hasher(const std::array<std::uint32_t, 8>& key, std::uint32_t flags) : key_(key), flags_(flags) {
    chunk_.cv = key_;
    chunk_.flags = flags_;
}

Hasher Hasher::keyed(const Key& key) { return Hasher(key_words(key.data()), keyed_hash); }

Hasher Hasher::derive_key(std::string_view context) {
    Hasher context_hasher(iv, derive_key_context);
    context_hasher.update(context);
    std::array<std::uint8_t, key_bytes> context_key;
    // The context is hashed under its own flag into a key, and the hasher given back works with
    // that key under another flag. The caller then passes the key material to `update`.
    context_hasher.finalize_into(context_key);
    return Hasher(key_words(context_key.data()), derive_key_material);
}

Hasher& Hasher::update(std::string_view bytes) {
    return update(bytes::of_text(bytes));
}

Hasher& Hasher::update(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* input = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        // A full chunk is closed only when more input follows, for the same reason as blocks.
        if (chunk_.len() == chunk_bytes) {
            const auto cv = chunk_output().chaining_value();
            // Chunks are numbered from 0, so the number plus one is the count of finished chunks,
            // which decides the merges.
            const std::uint64_t total = chunk_.counter + 1;
            push_chunk_cv(cv, total);
            chunk_ = ChunkState{};
            // Each chunk starts again from the key words, not from the chunk before it; only the
            // tree links them.
            chunk_.cv = key_;
            chunk_.counter = total;
            chunk_.flags = flags_;
        }
        const std::size_t take = std::min(chunk_bytes - chunk_.len(), n);
        chunk_.update(input, take);
        input += take;
        n -= take;
    }
    return *this;
}

Hasher::Output Hasher::chunk_output() const {
    const std::uint32_t start = chunk_.blocks_compressed == 0 ? chunk_start : 0u;
    return Output{chunk_.cv, words_of(chunk_.block.data()), chunk_.counter, chunk_.block_len,
                  chunk_.flags | start | chunk_end};
}

// Merges completed subtrees: after chunk number `total_chunks`, one merge per trailing zero bit.
void Hasher::push_chunk_cv(std::array<std::uint32_t, 8> cv, std::uint64_t total_chunks) {
    // After chunk 4 (binary 100) there are two merges: chunk 4 with chunk 3, then that pair with
    // the pair 1-2. After chunk 3 (binary 11) there is none. The stack thus holds one entry per
    // one bit of the count. The count must not be 0, which would never end the loop.
    while ((total_chunks & 1) == 0) {
        std::array<std::uint32_t, 16> block;
        std::copy(stack_[stack_len_ - 1].begin(), stack_[stack_len_ - 1].end(), block.begin());
        // The entry from the stack is the older input and goes left; swapping the halves would
        // change the digest.
        std::copy(cv.begin(), cv.end(), block.begin() + 8);
        --stack_len_;
        cv = Output{key_, block, 0, block_bytes, flags_ | parent}.chaining_value();
        total_chunks >>= 1;
    }
    stack_[stack_len_++] = cv;
}

void Hasher::finalize_into(std::span<std::uint8_t> out) const {
    Output output = chunk_output();
    // The top of the stack is joined first, as it covers the input just before the open chunk.
    // With seven chunks the stack holds 1-4 and 5-6: chunk 7 is joined to 5-6, and the result to
    // 1-4. The last join is left uncompressed for `root_bytes`.
    for (std::size_t i = stack_len_; i > 0; --i) {
        std::array<std::uint32_t, 16> block;
        std::copy(stack_[i - 1].begin(), stack_[i - 1].end(), block.begin());
        const auto right = output.chaining_value();
        std::copy(right.begin(), right.end(), block.begin() + 8);
        output = Output{key_, block, 0, block_bytes, flags_ | parent};
    }
    output.root_bytes(out);
}

Digest Hasher::finalize() const {
    Digest d;
    finalize_into(d);
    return d;
}

// The key words and flags are carried over, so a keyed hasher stays keyed.
void Hasher::reset() { *this = Hasher(key_, flags_); }

Digest hash(std::span<const std::uint8_t> bytes) { return Hasher().update(bytes).finalize(); }
Digest hash(std::string_view bytes) { return Hasher().update(bytes).finalize(); }

std::string to_hex(std::span<const std::uint8_t> bytes) { return hex::encode(bytes); }

std::string to_hex(const Digest& digest) { return to_hex(std::span<const std::uint8_t>(digest)); }

}  // namespace korvel_base::blake3
