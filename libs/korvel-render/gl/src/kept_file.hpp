#pragma once
// A file of the program's cache folder written whole or not at all: the bytes go to a file of
// their own beside the place and are renamed into it, so that a reader meets a whole file or none.
// Each write takes a name of its own, so that two contexts of one process (the frame thread's and
// a warm-up's) may keep the same file at once.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <system_error>

namespace korvel_render::gl {

inline std::expected<void, std::string> write_kept_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    static std::atomic<std::uint64_t> parts{0};
    std::error_code ec;
    std::filesystem::path part = path;
    part += ".part" + std::to_string(::getpid()) + "-" + std::to_string(parts.fetch_add(1));
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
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

}  // namespace korvel_render::gl
