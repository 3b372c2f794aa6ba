#pragma once
// A disk tile cache folder in a test's own folder, with files placed and back-dated by hand.

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "korvel_content/sheet_container.hpp"
#include "korvel_testkit/testkit.hpp"
#include "platform/disk_cache.hpp"
#include "platform/disk_cache/native.hpp"

namespace disk_cache_fixture {

namespace fs = std::filesystem;
using platform::disk_cache::DiskCache;
using korvel_content::sheet_image::NativeSheetTile;

struct Folder {
    korvel_testkit::TempDir dir;
    fs::path folder = dir / "Cache" / "display-p4-r1";

    Folder() { fs::create_directories(folder); }

    std::shared_ptr<DiskCache> cache(std::uint64_t scan_bound = platform::disk_cache::limits::scan_entries) const {
        return std::make_shared<DiskCache>(folder, scan_bound);
    }
    fs::path operator/(const std::string& name) const { return folder / name; }

    // A file of `size` bytes whose last-write time is `seconds` after 1970.
    void place(const std::string& name, std::size_t size, std::int64_t seconds = 1'000'000) const {
        korvel_testkit::write_file(folder / name, std::string(size, 'x'));
        back_date(name, seconds);
    }
    void back_date(const std::string& name, std::int64_t seconds) const {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ::utimensat(AT_FDCWD, (folder / name).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    bool has(const std::string& name) const { return fs::exists(fs::symlink_status(folder / name)); }
    std::size_t files() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& item : fs::directory_iterator(folder)) ++n;
        return n;
    }
};

// A sound tile of `width` × `height` pixels in `code`, its blocks counting up from `seed`.
inline NativeSheetTile tile(std::uint32_t width = 4, std::uint32_t height = 4, std::uint8_t code = 2,
                            std::uint8_t seed = 0) {
    NativeSheetTile t;
    t.width = width;
    t.height = height;
    t.padded_width = (width + 3) / 4 * 4;
    t.padded_height = (height + 3) / 4 * 4;
    t.block_format = code;
    t.data.resize(std::size_t{t.padded_width} * t.padded_height);
    for (std::size_t i = 0; i < t.data.size(); ++i) t.data[i] = static_cast<std::uint8_t>(seed + i);
    return t;
}

inline std::uint64_t container_size(const NativeSheetTile& t) {
    return korvel_content::sheet_container::write_tile(t)->size();
}

}  // namespace disk_cache_fixture
