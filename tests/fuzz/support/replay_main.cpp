// Replays saved inputs through a fuzz target without libFuzzer, so that the ordinary test suite
// keeps every seed and every fixed crash, hang and out-of-memory input passing.
//
//     korvel_fuzz_replay_<target> DIR_OR_FILE...
//
// Each file (a folder stands for the files directly in it, in name order) is copied into a buffer
// of exactly its size, so that a sanitized build sees any read past the input, and handed to
// LLVMFuzzerTestOneInput. A broken invariant aborts the program; an input that runs longer than
// the hang limit, or finding no input at all, fails it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_check.hpp"

namespace {

// Far above the 1 s a fuzzing run allows, so that a slow or sanitized build never fails on time
// alone, and still well short of a hang.
constexpr double hang_seconds = 10;

std::vector<std::filesystem::path> inputs_of(const std::filesystem::path& place) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    if (std::filesystem::is_directory(place, error)) {
        for (const auto& entry : std::filesystem::directory_iterator(place, error))
            if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.'))
                found.push_back(entry.path());
        std::sort(found.begin(), found.end());
    } else if (std::filesystem::is_regular_file(place, error)) {
        found.push_back(place);
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        auto found = inputs_of(argv[i]);
        inputs.insert(inputs.end(), found.begin(), found.end());
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs found\n");
        return 1;
    }
    int slow = 0;
    for (const auto& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file.good() && !file.eof()) {
            std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 1;
        }
        // An exact-size buffer of its own: the sanitizers see a read one byte past the input.
        const std::size_t size = content.size();
        auto exact = std::make_unique<std::uint8_t[]>(size);
        std::copy(content.begin(), content.end(), exact.get());
        const auto start = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(exact.get(), size);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > hang_seconds) {
            std::fprintf(stderr, "replay: %s took %.1f s\n", path.c_str(), seconds);
            ++slow;
        }
    }
    std::printf("replay: %zu inputs\n", inputs.size());
    return slow == 0 ? 0 : 1;
}
