// sheet-probe: a developer tool that reads a project's raster sheet and sheet metadata through
// the content layer and prints what it found as one JSON line.
//
//     sheet-probe levels FILE ROW [--complete] [--tile LEVEL COLUMN ROW] [--thumbnail]
//     sheet-probe links|elements|drawings FILE ROW
//
// The line holds the sheet's levels (index, dpi, width, height, highest DPI first), its page and
// identity, its physical size in metres or the note why it has none, and what was asked: the
// completeness check, one decoded tile's size, the thumbnail's size (null when there is none).
// `links` prints the sheet's links with where they lead, `elements` its summary and element
// records, `drawings` its drawings with their geometry; each with the issue texts met.
// A failure prints its text instead and exits 1; a usage error exits 2.

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_vuve/raster/sheets.hpp"
#include "metadata.hpp"
#include "runtime/catalog.hpp"

namespace {

namespace json = korvel_base::json;
using korvel_app::failure::Failure;

constexpr std::string_view usage =
    "usage: sheet-probe levels FILE ROW [--complete] [--tile LEVEL COLUMN ROW] [--thumbnail]\n"
    "       sheet-probe links|elements|drawings FILE ROW\n";

template <class T>
std::optional<T> number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct Request {
    std::string file;
    std::uint64_t row = 0;
    bool complete = false;
    std::optional<korvel_vuve::RasterTileAddress> tile;
    bool thumbnail = false;
};

std::optional<Request> parse(const std::vector<std::string_view>& args) {
    if (args.size() < 3 || args[0] != "levels") return std::nullopt;
    Request request{.file = std::string(args[1])};
    const auto row = number<std::uint64_t>(args[2]);
    if (!row) return std::nullopt;
    request.row = *row;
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

int run(const Request& request) {
    auto document = runtime::open_catalog(request.file);
    if (!document) return failed(document.error());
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
    const auto request = parse(args);
    if (!request) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    return run(*request);
}
