#pragma once
// What every fuzz target shares: the invariant check that stops the run with a message (libFuzzer
// then keeps the input as a crash), and views of the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_fuzz {

[[noreturn]] inline void check_failed(const char* condition, const char* file, int line, std::string_view detail) {
    std::fprintf(stderr, "%s:%d: fuzz invariant broken: %s\n", file, line, condition);
    if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::fflush(stderr);
    std::abort();
}

// The input as text and as bytes.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
inline std::vector<std::uint8_t> as_bytes(const std::uint8_t* data, std::size_t size) {
    return std::vector<std::uint8_t>(data, data + size);
}

// Targets that try one entry point several ways take the way from the first byte of the input
// (the rest is the input proper), so that libFuzzer learns each way's inputs on its own.
struct Selected {
    std::size_t choice = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::string_view text() const { return as_text(data, size); }
};
inline Selected select(const std::uint8_t* data, std::size_t size, std::size_t ways) {
    if (size == 0) return {0, data, 0};
    return {static_cast<std::size_t>(data[0]) % ways, data + 1, size - 1};
}

}  // namespace korvel_fuzz

// Stops the run when an invariant of the reader under test does not hold.
#define FUZZ_CHECK(condition) \
    ((condition) ? void(0) : ::korvel_fuzz::check_failed(#condition, __FILE__, __LINE__, {}))
#define FUZZ_CHECK_MSG(condition, detail) \
    ((condition) ? void(0) : ::korvel_fuzz::check_failed(#condition, __FILE__, __LINE__, (detail)))

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
