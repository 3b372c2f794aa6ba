// sheet-probe: a developer tool that reads a project's raster sheet and sheet metadata through
// the content layer and prints what it found as one JSON line.
//
//     sheet-probe levels FILE ROW [--complete] [--tile LEVEL COLUMN ROW] [--thumbnail]
//     sheet-probe tiles FILE ROW --level L --format astc|etc2|bc7 [--out DIR] [--cache [--hold]]
//     sheet-probe links|elements|drawings FILE ROW
//     sheet-probe show FILE ROW [--steps LIST] [--screenshot DIR]
//
// `levels`: the line holds the sheet's levels (index, dpi, width, height, highest DPI first), its
// page and identity, its physical size in metres or the note why it has none, and what was asked:
// the completeness check, one decoded tile's size, the thumbnail's size (null when there is none).
// `tiles`: every native tile of level L is prepared as the viewer prepares it and written to DIR
// as the KTX 2.0 file the disk tile cache keeps, named L_COLUMN_ROW.ktx2 (an existing file is
// never replaced); the line holds the level's size, its grid and the number of tiles. With
// `--cache` the project is opened with the user's disk tile cache (in the state folder), as the
// viewer opens it, so tiles stored by earlier runs are read back, and the line holds the cache's
// status text; `--out` is then optional. `--hold` keeps the cache (and, when this run owns it,
// the folder's lock) until standard input ends, so that another run meets it busy.
// `links`: the sheet's links with where they lead, `elements` its summary and element
// records, `drawings` its drawings with their geometry; each with the issue texts met.
// A failure prints its text instead and exits 1; a usage error exits 2.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_base/io.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_content/display/tiles.hpp"
#include "korvel_content/sheet_container.hpp"
#include "korvel_vuve/helpers.hpp"
#include "korvel_vuve/raster/sheets.hpp"
#include "metadata.hpp"
#include "show.hpp"
#include "platform/disk_cache.hpp"
#include "runtime/catalog.hpp"

namespace {

namespace json = korvel_base::json;
using korvel_app::failure::Failure;

constexpr std::string_view no_cache_text = "No disk tile cache: the state folder is unknown";

constexpr std::string_view usage =
    "usage: sheet-probe levels FILE ROW [--complete] [--tile LEVEL COLUMN ROW] [--thumbnail]\n"
    "       sheet-probe tiles FILE ROW --level L --format astc|etc2|bc7 [--out DIR] [--cache [--hold]]\n"
    "       sheet-probe links|elements|drawings FILE ROW\n"
    "       sheet-probe show FILE ROW [--steps fit,1:1,in,out,...] [--screenshot DIR]\n";

template <class T>
std::optional<T> number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// What `tiles` asks for.
struct TilesRequest {
    std::uint32_t level = 0;
    std::uint8_t format = 0;
    std::string format_name;
    std::optional<std::string> out;
    bool cache = false;
    bool hold = false;
};

struct Request {
    std::string file;
    std::uint64_t row = 0;
    bool complete = false;
    std::optional<korvel_vuve::RasterTileAddress> tile;
    bool thumbnail = false;
    std::optional<TilesRequest> tiles;
};

std::optional<std::uint8_t> format_code(std::string_view name) {
    namespace si = korvel_content::sheet_image;
    if (name == "astc") return si::astc_4x4_srgb;
    if (name == "etc2") return si::etc2_rgba8_srgb;
    if (name == "bc7") return si::bc7_srgb;
    return std::nullopt;
}

std::optional<TilesRequest> parse_tiles(const std::vector<std::string_view>& args) {
    std::optional<std::uint32_t> level;
    std::optional<std::uint8_t> format;
    TilesRequest request;
    for (std::size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--cache" && !request.cache) {
            request.cache = true;
            continue;
        }
        if (args[i] == "--hold" && !request.hold) {
            request.hold = true;
            continue;
        }
        if (i + 1 >= args.size()) return std::nullopt;
        if (args[i] == "--level" && !level) {
            level = number<std::uint32_t>(args[i + 1]);
            if (!level) return std::nullopt;
        } else if (args[i] == "--format" && !format) {
            format = format_code(args[i + 1]);
            if (!format) return std::nullopt;
            request.format_name = std::string(args[i + 1]);
        } else if (args[i] == "--out" && !request.out && !args[i + 1].empty()) {
            request.out = std::string(args[i + 1]);
        } else {
            return std::nullopt;
        }
        ++i;
    }
    if (!level || !format || (!request.out && !request.cache) || (request.hold && !request.cache)) return std::nullopt;
    request.level = *level;
    request.format = *format;
    return request;
}

std::optional<Request> parse(const std::vector<std::string_view>& args) {
    if (args.size() < 3 || (args[0] != "levels" && args[0] != "tiles")) return std::nullopt;
    Request request{.file = std::string(args[1])};
    const auto row = number<std::uint64_t>(args[2]);
    if (!row) return std::nullopt;
    request.row = *row;
    if (args[0] == "tiles") {
        request.tiles = parse_tiles(args);
        if (!request.tiles) return std::nullopt;
        return request;
    }
    for (std::size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--complete") {
            request.complete = true;
        } else if (args[i] == "--thumbnail") {
            request.thumbnail = true;
        } else if (args[i] == "--tile" && i + 3 < args.size()) {
            const auto level = number<std::uint64_t>(args[i + 1]);
            const auto column = number<std::uint32_t>(args[i + 2]);
            const auto tile_row = number<std::uint32_t>(args[i + 3]);
            if (!level || !column || !tile_row) return std::nullopt;
            request.tile = korvel_vuve::RasterTileAddress{*level, *column, *tile_row};
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return request;
}

json::Object size_of(const korvel_vuve::image::RgbImage& image) {
    json::Object out;
    out.insert_or_assign("width", image.width);
    out.insert_or_assign("height", image.height);
    return out;
}

int failed(const Failure& failure) {
    std::printf("%s\n", failure.fmt().c_str());
    return 1;
}

// Writes `bytes` as a new file; an existing one is left alone and is the failure.
korvel_base::IoResult<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    korvel_base::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file) return std::unexpected(korvel_base::IoError::last_os_error());
    return korvel_base::write_all(file.get(), bytes);
}

int run_tiles(runtime::Document document, std::uint64_t row, const TilesRequest& request,
              const std::shared_ptr<platform::disk_cache::DiskCache>& cache) {
    namespace display = korvel_content::display;
    const auto levels = document.sheet_description(row);
    if (!levels) return failed(Failure::from_content_error(levels.error()));
    const auto [width, height] = korvel_vuve::helpers::level_lookup((*levels)->levels, request.level);
    const std::uint32_t columns = (width + 255) / 256, rows = (height + 255) / 256;

    const display::JobContext job{
        .session = std::make_shared<display::TileSession>(std::move(document)),
        .sheet = row,
        .cancel = std::make_shared<const std::atomic<bool>>(false),
        .resource_limit = std::make_shared<std::atomic<bool>>(false),
    };
    std::uint64_t written = 0;
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c) {
            const auto tile = display::prepare_tile(job, {request.level, c, r}, request.format);
            if (!tile) return failed(Failure::from_content_error(tile.error()));
            ++written;
            if (!request.out) continue;
            const auto container = korvel_content::sheet_container::write_tile(*tile);
            if (!container) return failed(Failure::from_content_error({korvel_content::ContentErrorKind::Internal, "tile container refused"}));
            const auto name = std::to_string(request.level) + "_" + std::to_string(c) + "_" + std::to_string(r) + ".ktx2";
            const auto path = std::filesystem::path(*request.out) / name;
            if (auto done = write_new_file(path, *container); !done) {
                std::printf("%s: %s\n", path.c_str(), done.error().text().c_str());
                return 1;
            }
        }
    json::Object line;
    line.insert_or_assign("level", request.level);
    line.insert_or_assign("format", request.format_name);
    line.insert_or_assign("width", width);
    line.insert_or_assign("height", height);
    line.insert_or_assign("columns", columns);
    line.insert_or_assign("rows", rows);
    line.insert_or_assign("tiles", written);
    if (cache) line.insert_or_assign("cache", platform::disk_cache::status_text(*cache));
    std::printf("%s\n", json::to_text(line).c_str());
    std::fflush(stdout);
    if (request.hold) {
        // The job's session, and with it the cache, stays until the input ends.
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
    }
    return 0;
}

int run(const Request& request) {
    std::shared_ptr<platform::disk_cache::DiskCache> cache;
    if (request.tiles && request.tiles->cache) {
        cache = platform::disk_cache::open();
        if (!cache) {
            std::printf("%s\n", std::string(no_cache_text).c_str());
            return 1;
        }
    }
    auto document = runtime::open_catalog(request.file, cache);
    if (!document) return failed(document.error());
    if (request.tiles) return run_tiles(std::move(*document), request.row, *request.tiles, cache);
    const auto content_failure = [](const korvel_content::ContentError& error) {
        return failed(Failure::from_content_error(error));
    };

    const auto levels = document->sheet_description(request.row);
    if (!levels) return content_failure(levels.error());
    json::Object line;
    json::Array list;
    for (const auto& level : (*levels)->levels) {
        json::Object entry;
        entry.insert_or_assign("index", level.index);
        entry.insert_or_assign("dpi", json::Number::from_f64(level.dpi));
        entry.insert_or_assign("width", level.width);
        entry.insert_or_assign("height", level.height);
        list.emplace_back(std::move(entry));
    }
    line.insert_or_assign("levels", std::move(list));
    line.insert_or_assign("page", (*levels)->page);
    line.insert_or_assign("identity", (*levels)->identity);
    if (const auto* physical = (*levels)->physical()) {
        json::Object size;
        size.insert_or_assign("width", json::Number::from_f64(physical->width));
        size.insert_or_assign("height", json::Number::from_f64(physical->height));
        line.insert_or_assign("physical_size", std::move(size));
    } else {
        line.insert_or_assign("note", *(*levels)->physical_note());
    }
    if (request.complete) {
        if (auto complete = document->check_sheet_complete(request.row); !complete)
            return content_failure(complete.error());
        line.insert_or_assign("complete", true);
    }
    if (request.tile) {
        const auto tile = document->read_raster_tile(request.row, *request.tile);
        if (!tile) return content_failure(tile.error());
        json::Object entry = size_of(*tile);
        entry.insert_or_assign("level", request.tile->level);
        entry.insert_or_assign("column", request.tile->x);
        entry.insert_or_assign("row", request.tile->y);
        line.insert_or_assign("tile", std::move(entry));
    }
    if (request.thumbnail) {
        const auto project = document->vuve_project();
        if (!project) return content_failure(project.error());
        const auto thumbnail = korvel_vuve::raster::read_thumbnail(**project, request.row);
        if (!thumbnail) return content_failure(korvel_content::error_report(thumbnail.error()));
        if (auto unchanged = document->revalidate(); !unchanged) return content_failure(unchanged.error());
        line.insert_or_assign("thumbnail", *thumbnail ? json::Value(size_of(**thumbnail)) : json::Value(nullptr));
    }
    std::printf("%s\n", json::to_text(line).c_str());
    return 0;
}

}  // namespace

// The metadata answers: `links`, `elements` or `drawings` FILE ROW.
static std::optional<int> run_metadata(const std::vector<std::string_view>& args) {
    using Answer = korvel_content::ContentResult<json::Object> (*)(const korvel_content::lib::Source&, std::uint64_t);
    Answer answer = nullptr;
    if (!args.empty() && args[0] == "links") answer = sheet_probe::links;
    if (!args.empty() && args[0] == "elements") answer = sheet_probe::elements;
    if (!args.empty() && args[0] == "drawings") answer = sheet_probe::drawings;
    if (answer == nullptr) return std::nullopt;
    const auto row = args.size() == 3 ? number<std::uint64_t>(args[2]) : std::nullopt;
    if (!row) return std::nullopt;
    auto document = runtime::open_catalog(args[1]);
    if (!document) return failed(document.error());
    const auto line = answer(*document, *row);
    if (!line) return failed(Failure::from_content_error(line.error()));
    std::printf("%s\n", json::to_text(*line).c_str());
    return 0;
}

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (const auto done = run_metadata(args)) return *done;
    if (!args.empty() && args[0] == "show") {
        const int code = sheet_probe::show(args);
        if (code == 2) std::fputs(usage.data(), stderr);
        return code;
    }
    const auto request = parse(args);
    if (!request) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    return run(*request);
}
