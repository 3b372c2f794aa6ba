// The disk tile cache's scan of a folder whose file names are any bytes: names separated by "/"
// (which no name holds) are sorted into entries, temporaries, old-layout files and others, and
// the first sixteen are made as files of a fresh cache folder that an inventory then scans.
//
// Invariants: a name is an entry exactly when it ends in ".ktx2", ".png" or ".rgb" (with
// something before the dot) and does not begin ".tmp-"; only ".tmp-" names and the four
// old-layout kinds of "m-" name are deleted; everything else, the home page's folder among it, is
// left alone. After the scan the inventory holds exactly the entry files, by their own
// bytes, with their sizes; deleted kinds are gone and every other file is still there.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "fuzz_check.hpp"
#include "korvel_base/io.hpp"
#include "platform/disk_cache.hpp"

namespace {

namespace dc = platform::disk_cache;

bool ends_with_any(std::string_view name, std::initializer_list<std::string_view> endings) {
    for (std::string_view ending : endings)
        if (name.size() > ending.size() && name.ends_with(ending)) return true;
    return false;
}

// The kind a name must have, from its bytes alone.
dc::NameKind expected_kind(std::string_view name) {
    if (name.starts_with(".tmp-")) return dc::NameKind::Temporary;
    if (name.starts_with("m-") && ends_with_any(name, {".page", ".pack", ".model", ".index"}))
        return dc::NameKind::OldLayout;
    if (ends_with_any(name, {".ktx2", ".png", ".rgb"})) return dc::NameKind::Entry;
    return dc::NameKind::Ignored;
}

// A folder of its own below the temporary folder, removed again.
struct Scratch {
    std::filesystem::path path;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-cache-names-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = korvel_fuzz::as_text(data, size);
    std::vector<std::string_view> names;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('/', at), text.size());
        names.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    for (std::string_view name : names) FUZZ_CHECK(dc::classify_name(name) == expected_kind(name));

    // Names a folder can hold: no NUL, not empty, "." or "..", at most 255 bytes.
    std::map<std::string, std::size_t> made;
    for (std::string_view name : names) {
        if (made.size() == 16) break;
        if (name.empty() || name == "." || name == ".." || name.size() > 255 ||
            name.find('\0') != std::string_view::npos || name == ".display-p4-r1.lock")
            continue;
        made.emplace(std::string(name), made.size() + 1);
    }
    Scratch scratch;
    if (scratch.path.empty()) return 0;
    const std::filesystem::path folder = scratch.path / "display-p4-r1";
    std::filesystem::create_directory(folder);
    for (const auto& [name, length] : made) {
        korvel_base::UniqueFd fd(::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        FUZZ_CHECK(fd.valid());
        FUZZ_CHECK(korvel_base::write_all(fd.get(), std::string(length, 'x')).has_value());
    }

    auto inventory = dc::Inventory::open(folder, std::nullopt, dc::limits::scan_entries);
    FUZZ_CHECK_MSG(inventory.has_value(), inventory ? std::string() : inventory.error());
    std::uint64_t total = 0;
    for (const auto& [name, length] : made) {
        const dc::NameKind kind = dc::classify_name(name);
        const bool present = std::filesystem::exists(std::filesystem::symlink_status(folder / name));
        const bool deleted = kind == dc::NameKind::Temporary || kind == dc::NameKind::OldLayout;
        FUZZ_CHECK(present != deleted);
        const auto entry = inventory->entries().find(name);
        FUZZ_CHECK((entry != inventory->entries().end()) == (kind == dc::NameKind::Entry));
        if (kind == dc::NameKind::Entry) {
            FUZZ_CHECK(entry->second.size == length);
            total += length;
        }
    }
    FUZZ_CHECK(inventory->size() == static_cast<std::size_t>(std::count_if(made.begin(), made.end(), [](const auto& m) {
                   return dc::classify_name(m.first) == dc::NameKind::Entry;
               })));
    FUZZ_CHECK(inventory->total() == total);
    return 0;
}
