#pragma once
// Shared by the ZRES tests: readable failures, a store opened over written bytes.

#include <optional>
#include <ostream>

#include "korvel_zres/lib.hpp"
#include "korvel_zres/resource.hpp"
#include "korvel_testkit/zres_writer.hpp"

namespace korvel_zres {

inline void PrintTo(const Error& e, std::ostream* out) {
    *out << "{kind " << static_cast<int>(e.kind) << ", \"" << e.message << "\"}";
}

}  // namespace korvel_zres

namespace korvel_zres::testing {

namespace kit = korvel_testkit::zres;
using korvel_testkit::ascii;

inline const Cancel never = [] { return false; };

// Bytes that compress, but not trivially.
inline Bytes noise(std::size_t n) {
    Bytes out(n);
    std::uint32_t x = 12345;
    for (auto& b : out) {
        x = x * 1103515245 + 12345;
        b = static_cast<std::uint8_t>(x >> 24) & 0x3F;
    }
    return out;
}

// A store written by the test kit, in its own source, opened.
struct OpenedStore {
    explicit OpenedStore(Bytes bytes, bool lend = false) : source(std::move(bytes), lend) {
        auto opened = open_store(source, 0, source.len(), never);
        EXPECT_TRUE(opened) << opened.error().message;
        if (opened) store = std::move(*opened);
        source.reset_counters();
    }
    kit::MemorySource source;
    Store store;
};

}  // namespace korvel_zres::testing
