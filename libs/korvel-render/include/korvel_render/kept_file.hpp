#pragma once
// The files of the program's cache folder that the renderer keeps (compiled programs, filtered
// environment maps, a cube's angles).
//
// A file written whole or not at all: the bytes go to a file of
// their own beside the place and are renamed into it, so that a reader meets a whole file or none.
// Each write takes a name of its own, so that two contexts of one process (the frame thread's and
// a warm-up's) may keep the same file at once.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <system_error>
#include <array>
#include <cstddef>

namespace korvel_render::kept {

//
// The file's bytes may be given as pieces written one after another (a header and the data it
// describes), so that they need not be copied together first.
inline std::expected<void, std::string> write_kept_file(const std::filesystem::path& path,
                                                        std::initializer_list<std::span<const std::uint8_t>> pieces) {
    static std::atomic<std::uint64_t> parts{0};
    std::error_code ec;
    std::filesystem::path part = path;
    part += ".part" + std::to_string(::getpid()) + "-" + std::to_string(parts.fetch_add(1));
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        for (const auto bytes : pieces) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::filesystem::remove(part, ec);
            return std::unexpected(part.string() + ": not written");
        }
    }
    std::filesystem::rename(part, path, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return std::unexpected(path.string() + ": " + ec.message());
    }
    return {};
}
inline std::expected<void, std::string> write_kept_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    return write_kept_file(path, {bytes});
}

// Removes the least recently used files named *.bin of `folder` until the rest hold at most
// `bytes`; a file is used when it is written or loaded (its time of last change).
void prune(const std::filesystem::path& folder, std::uint64_t bytes);

// The bytes of kept files the environment folder holds at most (the filtered maps and the angles
// of a model environment's cube): beyond them the least recently used go (every model's
// atmosphere probe sees a sky of its own, and every environment picture is one more).
inline constexpr std::uint64_t environment_bytes = 96ull << 20;

// The checksum that finds a damaged kept file (and names a filtered cube's source): 32 bytes from
// multiplying and adding 8-byte words in eight lanes, each output byte from all of them. It tells
// texels apart and finds damage; it is no cryptographic digest, which the files (pixels and
// angles in the user's own cache folder, loaded as such) need not have, and it runs at the
// memory's speed. `vectors` lets the processor's vectors take the lanes where it has them: the
// same bytes either way.
using Checksum = std::array<std::uint8_t, 32>;
Checksum checksum(std::span<const std::uint8_t> bytes, bool vectors = true);
// The same checksum of bytes given piece by piece, pieces of any size, their whole length known
// from the start.
class ChecksumStream {
public:
    static constexpr std::size_t block = 1024;  // the bytes between two mixings of the lanes
    using Accumulators = std::array<std::uint64_t, 8>;
    explicit ChecksumStream(std::uint64_t length, bool vectors = true);
    void update(std::span<const std::uint8_t> bytes);
    // After the `length` bytes.
    Checksum finish();

private:
    void blocks(const std::uint8_t* at, std::size_t count);
    Accumulators acc_{};
    std::array<std::uint8_t, block> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t length_ = 0;
    bool vectors_ = true;
};

}  // namespace korvel_render::kept
