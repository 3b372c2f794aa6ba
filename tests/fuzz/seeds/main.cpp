// Writes the seed corpus of every fuzz target, one folder per target:
//
//     korvel_fuzz_seeds OUT_DIR
//
// Seeds are small: for each reader a few valid inputs made by the fixture writers (or by the
// system's own writers where there is no fixture writer, as for JSON texts), and one input of
// each broken kind the reader refuses. Targets that pick a way by the first byte get that byte
// in front of each seed, once per way where it matters.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "seeds.hpp"

namespace korvel_fuzz::seeds {

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes with_choice(std::uint8_t choice, const Bytes& bytes) {
    Bytes out(bytes.size() + 1);
    out[0] = choice;
    std::copy(bytes.begin(), bytes.end(), out.begin() + 1);
    return out;
}

Bytes with_choice(std::uint8_t choice, std::string_view text) { return with_choice(choice, text_bytes(text)); }

}  // namespace korvel_fuzz::seeds

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvel_fuzz_seeds OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::size_t written = 0;
    try {
        for (const auto& [target, seeds] : korvel_fuzz::seeds::all()) {
            const std::filesystem::path folder = out / target;
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            for (const auto& [name, bytes] : seeds) {
                std::ofstream file(folder / name, std::ios::binary);
                file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                if (!file) {
                    std::fprintf(stderr, "korvel_fuzz_seeds: cannot write %s\n", (folder / name).c_str());
                    return 1;
                }
                ++written;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvel_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    std::printf("korvel_fuzz_seeds: %zu seeds\n", written);
    return 0;
}
