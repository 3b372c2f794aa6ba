// The kept files' checksum and the pruning of their folder.
#include "korvel_render/kept_file.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace korvel_render::kept {

namespace {

// The checksum's eight accumulators each take one 8-byte word of every 64-byte stripe: the word
// goes to its neighbour whole, and the product of its two halves (after a mask of the lane's and
// the stripe's own, so that stripes do not commute) to the accumulator itself; every 16 stripes
// each accumulator's bits are mixed among themselves. Eight independent lanes of 32 × 32-bit
// products: the processor's vectors take two stripes' worth a step, and the memory's speed is the
// limit.
constexpr std::size_t stripe = 64, stripes_per_block = ChecksumStream::block / stripe;
constexpr std::uint64_t p1 = 0x9E3779B185EBCA87ull, p2 = 0xC2B2AE3D27D4EB4Full, p3 = 0x165667B19E3779F9ull;
using StripeMasks = std::array<std::array<std::uint64_t, 8>, stripes_per_block>;
constexpr StripeMasks stripe_masks = [] {
    StripeMasks out{};
    std::uint64_t state = 0x4B56454E564C3032ull;
    for (auto& lanes : out)
        for (auto& mask : lanes) {
            std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            mask = z ^ (z >> 31);
        }
    return out;
}();
constexpr const std::array<std::uint64_t, 8>& masks = stripe_masks[0];

using Accumulators = ChecksumStream::Accumulators;

// `stripes` stripes from `at`, the first of them the stripe `first` of its block.
void accumulate_words(Accumulators& acc, const std::uint8_t* at, std::size_t first, std::size_t stripes) {
    for (std::size_t s = first; s < first + stripes; ++s, at += stripe)
        for (std::size_t i = 0; i < 8; ++i) {
            std::uint64_t word = 0;
            std::memcpy(&word, at + 8 * i, 8);
            const std::uint64_t masked = word ^ stripe_masks[s][i];
            acc[i ^ 1] += word;
            acc[i] += (masked & 0xFFFF'FFFFull) * (masked >> 32);
        }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void accumulate_vectors(Accumulators& acc, const std::uint8_t* at, std::size_t first,
                                                        std::size_t stripes) {
    __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc.data()));
    __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc.data() + 4));
    for (std::size_t s = first; s < first + stripes; ++s, at += stripe) {
        const __m256i m0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stripe_masks[s].data()));
        const __m256i m1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stripe_masks[s].data() + 4));
        const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        const __m256i x0 = _mm256_xor_si256(d0, m0), x1 = _mm256_xor_si256(d1, m1);
        // Each lane's low half times its high half; the words swapped with their neighbours.
        const __m256i product0 = _mm256_mul_epu32(x0, _mm256_srli_epi64(x0, 32));
        const __m256i product1 = _mm256_mul_epu32(x1, _mm256_srli_epi64(x1, 32));
        a0 = _mm256_add_epi64(a0, _mm256_add_epi64(product0, _mm256_shuffle_epi32(d0, _MM_SHUFFLE(1, 0, 3, 2))));
        a1 = _mm256_add_epi64(a1, _mm256_add_epi64(product1, _mm256_shuffle_epi32(d1, _MM_SHUFFLE(1, 0, 3, 2))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc.data()), a0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc.data() + 4), a1);
}

bool has_avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

void mix(Accumulators& acc) {
    for (std::size_t i = 0; i < 8; ++i) {
        std::uint64_t a = acc[i];
        a ^= a >> 47;
        a ^= masks[(i + 3) % 8];
        acc[i] = a * 0x9E3779B1ull;
    }
}

}  // namespace

ChecksumStream::ChecksumStream(std::uint64_t length, bool vectors) : length_(length), vectors_(vectors) {
    for (std::size_t i = 0; i < 8; ++i) acc_[i] = masks[i] ^ (length * p1);
}

void ChecksumStream::blocks(const std::uint8_t* at, std::size_t count) {
    auto accumulate = &accumulate_words;
#if defined(__x86_64__)
    if (vectors_ && has_avx2()) accumulate = &accumulate_vectors;
#endif
    for (std::size_t b = 0; b < count; ++b, at += block) {
        accumulate(acc_, at, 0, stripes_per_block);
        mix(acc_);
    }
}

void ChecksumStream::update(std::span<const std::uint8_t> bytes) {
    if (pending_size_ > 0) {
        const std::size_t taken = std::min(bytes.size(), block - pending_size_);
        std::memcpy(pending_.data() + pending_size_, bytes.data(), taken);
        pending_size_ += taken;
        bytes = bytes.subspan(taken);
        if (pending_size_ < block) return;
        blocks(pending_.data(), 1);
        pending_size_ = 0;
    }
    const std::size_t whole = bytes.size() / block;
    blocks(bytes.data(), whole);
    const std::size_t rest = bytes.size() - whole * block;
    std::memcpy(pending_.data(), bytes.data() + whole * block, rest);
    pending_size_ = rest;
}

Checksum ChecksumStream::finish() {
    auto accumulate = &accumulate_words;
#if defined(__x86_64__)
    if (vectors_ && has_avx2()) accumulate = &accumulate_vectors;
#endif
    const std::size_t stripes = pending_size_ / stripe;
    accumulate(acc_, pending_.data(), 0, stripes);
    // The last bytes in a stripe of their own, ended by their count, so that no zeros after them
    // read as theirs.
    std::array<std::uint8_t, stripe> last{};
    const std::size_t rest = pending_size_ - stripes * stripe;
    if (rest > 0) std::memcpy(last.data(), pending_.data() + stripes * stripe, rest);
    last[stripe - 1] ^= static_cast<std::uint8_t>(rest + 1);
    accumulate(acc_, last.data(), stripes, 1);
    mix(acc_);
    Checksum out{};
    for (std::size_t k = 0; k < 4; ++k) {
        // Every output byte from every accumulator.
        std::uint64_t h = length_ ^ masks[k];
        for (std::size_t i = 0; i < 8; ++i) h = std::rotl((h ^ acc_[(i + 2 * k) % 8]) * p1, 27);
        h ^= h >> 33;
        h *= p2;
        h ^= h >> 29;
        h *= p3;
        h ^= h >> 32;
        std::memcpy(out.data() + 8 * k, &h, 8);
    }
    return out;
}

Checksum checksum(std::span<const std::uint8_t> bytes, bool vectors) {
    ChecksumStream stream(bytes.size(), vectors);
    stream.update(bytes);
    return stream.finish();
}

void prune(const std::filesystem::path& folder, std::uint64_t bytes) {
    std::error_code ec;
    struct File {
        std::filesystem::file_time_type time;
        std::filesystem::path path;
        std::uint64_t size = 0;
    };
    std::vector<File> files;
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".bin") continue;
        const auto time = std::filesystem::last_write_time(entry.path(), ec);
        if (ec) continue;
        const auto size = std::filesystem::file_size(entry.path(), ec);
        if (ec) continue;
        files.push_back({time, entry.path(), size});
        total += size;
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.time < b.time; });
    for (const auto& file : files) {
        if (total <= bytes) break;
        std::filesystem::remove(file.path, ec);
        total -= file.size;
    }
}

}  // namespace korvel_render::kept
