// Replays saved inputs through a fuzz target without libFuzzer, so that the ordinary test suite
// keeps every seed and every fixed crash, hang and out-of-memory input passing.
//
//     korvel_fuzz_replay TARGET DIR_OR_FILE...
//
// The program holds every target (their files compiled in batches, each target's
// LLVMFuzzerTestOneInput renamed korvel_fuzz_replay_<target>: see replay_batch.cmake), and TARGET
// names the one to run. Each file (a folder stands for the files directly in it, in name order)
// is copied into a buffer of exactly its size, so that a sanitized build sees any read past the
// input, and handed to the target. A broken invariant aborts the program; an unknown target, an
// input that runs longer than the hang limit, or finding no input at all, fails it.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The table of targets (replay_targets.inc, written when the build is configured) lists each as
// KORVEL_FUZZ_REPLAY_TARGET(<name>).
#define KORVEL_FUZZ_REPLAY_TARGET(name) extern "C" int korvel_fuzz_replay_##name(const std::uint8_t*, std::size_t);
#include "replay_targets.inc"
#undef KORVEL_FUZZ_REPLAY_TARGET

namespace {

struct Target {
    std::string_view name;
    int (*test_one_input)(const std::uint8_t* data, std::size_t size);
};

constexpr Target targets[] = {
#define KORVEL_FUZZ_REPLAY_TARGET(name) {#name, korvel_fuzz_replay_##name},
#include "replay_targets.inc"
#undef KORVEL_FUZZ_REPLAY_TARGET
};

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
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvel_fuzz_replay TARGET DIR_OR_FILE...\n");
        return 2;
    }
    const std::string_view name = argv[1];
    const auto target = std::find_if(std::begin(targets), std::end(targets),
                                      [&](const Target& t) { return t.name == name; });
    if (target == std::end(targets)) {
        std::fprintf(stderr, "replay: no target %s\n", argv[1]);
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = 2; i < argc; ++i) {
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
        target->test_one_input(exact.get(), size);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > hang_seconds) {
            std::fprintf(stderr, "replay: %s took %.1f s\n", path.c_str(), seconds);
            ++slow;
        }
    }
    std::printf("replay: %zu inputs\n", inputs.size());
    return slow == 0 ? 0 : 1;
}
