/*
 * Generates pseudo-random bytes that mix XML-like text, float triples and index runs, and makes
 * zstd and gzip copies of a payload with the command-line tools. The decompress functions run the
 * same tools on a file and discard the output. Every tool goes through the shell, and a failure
 * aborts the process.
 */
#include "korvel_testkit/bench_data.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace korvel_testkit::bench {

Bytes model_like_payload(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    auto put = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        // Clipping the last chunk makes the result exactly size bytes long, and keeps size -
        // out.size() from wrapping.
        out.insert(out.end(), b, b + std::min(n, size - out.size()));
    };
    static const char* types[] = {"WAL2", "DOOR", "WIND", "SLAB", "CWAL", "ROOM"};
    while (out.size() < size) {
        switch (rng() % 3) {
        case 0: {
            char text[160];
            // The longest line is 86 characters, so nothing is truncated and n is the real length.
            const int n = std::snprintf(text, sizeof text,
                                        "<Elem id=\"%08x-%04x-4%03x-a%03x-%012llx\" type=\"%s\" level=\"%u\" area=\"%.3f\"/>\n",
                                        static_cast<unsigned>(rng()), static_cast<unsigned>(rng() & 0xFFFF),
                                        static_cast<unsigned>(rng() & 0xFFF), static_cast<unsigned>(rng() & 0xFFF),
                                        static_cast<unsigned long long>(rng()), types[rng() % 6],
                                        static_cast<unsigned>(rng() % 5), (rng() % 100000) / 1000.0);
            put(text, static_cast<std::size_t>(n));
            break;
        }
        case 1: {
            float base[3] = {float(rng() % 1000), float(rng() % 1000), float(rng() % 30)};
            for (int v = 0; v < 64; ++v) {
                float p[3] = {base[0] + float(rng() % 8) * 0.25f, base[1] + float(rng() % 8) * 0.25f, base[2]};
                put(p, sizeof p);
            }
            break;
        }
        default: {
            std::uint32_t first = rng() % 60000;
            for (std::uint32_t i = 0; i < 96; ++i) {
                // Triangles overlap like a strip: i = 0, 1, 2 gives first, first + 1, first + 2,
                // and i = 3, 4, 5 starts again at first + 1.
                std::uint32_t index = first + i / 3 + (i % 3);
                put(&index, sizeof index);
            }
            break;
        }
        }
    }
    return out;
}

void run_tool(const char* line, const std::filesystem::path& file) {
    // The extra "sh" fills $0, so the path arrives as $1 and needs no quoting of its own.
    auto result = run_process("/bin/sh", {"-c", line, "sh", file.string()}, {.close_stdin = false, .timeout_seconds = 600});
    if (result.exit_code != 0) {
        std::fprintf(stderr, "%s failed: %s\n", line, result.err.c_str());
        std::abort();
    }
}

// Both paths are built from dir, so dir must be initialised before them.
CompressedCopies::CompressedCopies(const Bytes& payload) : zstd_file(dir / "payload.zst"), gzip_file(dir / "payload.gz") {
    const auto raw = dir / "payload";
    write_file(raw, payload);
    // The redirection target $1.zst is zstd_file because raw is dir / "payload"; the names must
    // change together.
    run_tool("zstd -q -c -- \"$1\" > \"$1.zst\"", raw);
    run_tool("gzip -c -- \"$1\" > \"$1.gz\"", raw);
    std::filesystem::remove(raw);
}

void CompressedCopies::zstd_decompress(const std::filesystem::path& file) {
    // exec replaces the shell with the decompressor, so no shell process waits beside it.
    run_tool("exec zstd -d -q -c -- \"$1\" > /dev/null", file);
}

void CompressedCopies::gzip_decompress(const std::filesystem::path& file) {
    run_tool("exec gzip -d -c -- \"$1\" > /dev/null", file);
}

}  // namespace korvel_testkit::bench
