#pragma once
// Data and helpers shared by the benchmarks: model-like bytes to compress and decode, and the
// external tools (zstd, gzip) they are measured beside.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::bench {

// `size` bytes of what model stores and their metadata hold, the same for the same seed: text
// records with identities and numbers, vertex arrays of nearby floats, and index lists.
Bytes model_like_payload(std::size_t size, std::uint32_t seed = 2024);

// Runs a fixed shell line with `file` as its only argument ("$1"), so the path is never parsed;
// stops the program when the line fails.
void run_tool(const char* line, const std::filesystem::path& file);

// The same bytes compressed by Debian's zstd (level 3) and gzip (level 6) into files of a
// temporary folder, for decompression beside our decoders.
struct CompressedCopies {
    explicit CompressedCopies(const Bytes& payload);

    TempDir dir;
    std::filesystem::path zstd_file;
    std::filesystem::path gzip_file;

    // Decompresses one of them to /dev/null.
    static void zstd_decompress(const std::filesystem::path& file);
    static void gzip_decompress(const std::filesystem::path& file);
};

}  // namespace korvel_testkit::bench
