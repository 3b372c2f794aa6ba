#pragma once
// Shared pieces of the QuickLZ tests: a caller failure type, generated data and decoding helpers.

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "korvel_qlz/qlz.hpp"
#include "korvel_qlz/stream.hpp"
#include "korvel_testkit/testkit.hpp"

namespace qlz_test {

using korvel_testkit::Bytes;

// A caller's failure type, as the stores that embed the decoder have one.
struct Failure {
    enum class Kind { Malformed, Unsupported, ResourceLimit, Cancelled, Io };
    Kind kind;
    std::string message;

    Failure(Kind k, std::string m) : kind(k), message(std::move(m)) {}
    explicit Failure(korvel_qlz::Error e) : kind(map(e.kind)), message(std::move(e.message)) {}

    static Kind map(korvel_qlz::ErrorKind k) {
        switch (k) {
        case korvel_qlz::ErrorKind::Malformed: return Kind::Malformed;
        case korvel_qlz::ErrorKind::Unsupported: return Kind::Unsupported;
        case korvel_qlz::ErrorKind::ResourceLimit: return Kind::ResourceLimit;
        }
        return Kind::Malformed;
    }
};

using Status = std::expected<void, Failure>;

// Deterministic test data of a few shapes.
enum class Shape { Random, Text, Runs, Zeros, FarRepeat };

inline Bytes generate(Shape shape, std::size_t n, std::uint32_t seed = 7) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(n);
    static const char* words[] = {"wall ", "door ", "<Elem id=\"", "level ", "A-101 ", "0.5 ", "\n", "slab "};
    switch (shape) {
    case Shape::Random:
        while (out.size() < n) out.push_back(static_cast<std::uint8_t>(rng()));
        break;
    case Shape::Text:
        while (out.size() < n) {
            for (const char* c = words[rng() % 8]; *c && out.size() < n; ++c) out.push_back(*c);
        }
        break;
    case Shape::Runs:
        while (out.size() < n) {
            const auto b = static_cast<std::uint8_t>(rng());
            for (auto k = rng() % 600; k > 0 && out.size() < n; --k) out.push_back(b);
        }
        break;
    case Shape::Zeros: out.assign(n, 0); break;
    case Shape::FarRepeat: {
        // A random stretch repeated at a distance beyond the first 64 KiB, so that matches reach
        // far back and the streaming ring wraps.
        Bytes unit = generate(Shape::Random, 70001, seed + 1);
        while (out.size() < n) out.push_back(unit[out.size() % unit.size()]);
        break;
    }
    }
    return out;
}

// Streams a whole in-memory block through decode_stream, collecting the written pieces.
struct Streamed {
    std::expected<std::uint64_t, Failure> result;
    Bytes output;
    std::vector<std::size_t> pieces;
    std::size_t progress_calls = 0;
    std::size_t consumed = 0;
};

inline Streamed stream_decode(std::span<const std::uint8_t> block, std::uint64_t limit,
                              std::uint64_t encoded_len) {
    Streamed s;
    std::size_t at = 0;
    auto read = [&](std::span<std::uint8_t> into) -> Status {
        if (into.size() > block.size() - at) return std::unexpected(Failure(Failure::Kind::Io, "read past the end"));
        std::copy_n(block.data() + at, into.size(), into.data());
        at += into.size();
        return {};
    };
    auto write = [&](std::span<const std::uint8_t> piece) -> Status {
        s.output.insert(s.output.end(), piece.begin(), piece.end());
        s.pieces.push_back(piece.size());
        return {};
    };
    auto progress = [&]() -> Status {
        ++s.progress_calls;
        return {};
    };
    s.result = korvel_qlz::stream::decode_stream<Failure>(encoded_len, limit, read, write, progress);
    s.consumed = at;
    return s;
}

inline Streamed stream_decode(std::span<const std::uint8_t> block, std::uint64_t limit) {
    return stream_decode(block, limit, block.size());
}

}  // namespace qlz_test
