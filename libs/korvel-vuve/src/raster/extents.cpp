/*
 * Builds the raster description of one sheet page: its resolution levels, its tile table and its
 * physical size. Levels and tiles are gathered from one of two storage forms into a common record.
 * The declared pixel extents are then corrected from the PNG header of the corner tile, the grid
 * is checked against the corrected extents, and the physical size is tested last. That order
 * matters, because the later steps read the extents the earlier ones have rewritten. A physical
 * size that cannot be established usually becomes a note, whereas a failure in the earlier steps
 * ends the whole call.
 */
#include "korvel_vuve/raster/extents.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include "korvel_base/result.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/helpers.hpp"
#include "korvel_vuve/image.hpp"
#include "korvel_vuve/raster/bxcn.hpp"

namespace korvel_vuve::raster {

namespace {

constexpr std::string_view tileset_name = "tileset.xml";
constexpr std::string_view signature_name = "signature.txt";

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <class T>
std::optional<T> parse_digits(std::string_view text) {
    // The digit test comes first, so signs, spaces and empty text are refused. Leading zeros pass,
    // so "007" gives 7, and a number too large for T gives no value.
    if (!all_digits(text)) return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Rounds up, so a partly filled last tile counts. The widening before the addition keeps extents
// near the 32-bit maximum from wrapping, and zero pixels need zero tiles.
std::uint64_t tiles_across(std::uint32_t pixels) { return (std::uint64_t{pixels} + limits::tile_side - 1) / limits::tile_side; }

// The members of the sheet package, by name in byte order.
using Children = std::map<std::string_view, std::size_t>;

// Takes the members exactly one step below the package's first path part; deeper paths are left
// out. The keys are views, so the text they point to must outlive the map. If two members share a
// name, the first one stays.
Children children_of(const VuveProject& project, const BxpkMember& package) {
    Children children;
    if (package.path.empty()) return children;
    const auto& members = project.opened.members;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& path = members[i].path;
        if (path.size() == 2 && path[0] == package.path[0]) children.emplace(path[1], i);
    }
    return children;
}

// Builds an error that carries the path of the member at fault, for checks that know which tile or
// file is wrong.
std::unexpected<VuveError> fail_at(VuveErrorKind kind, std::string message, const BxpkMember& member) {
    VuveError error = vuve_error(kind, std::move(message));
    error.path = member.path;
    return std::unexpected(std::move(error));
}

// What step A gathers from either storage form.
struct Declared {
    // Must run from finest to coarsest: check_grid compares neighbours and validate_physical_size
    // takes the front as the finest.
    std::vector<SourceResolution> levels;
    double paper_width = 0;
    double paper_height = 0;
    TileTable tiles;
};

// Step A1: a packaged tile set described by tileset.xml.
VuveResult<Declared> gather_packaged(const VuveProject& project, const Children& children, std::uint64_t page) {
    const auto& members = project.opened.members;
    const auto tileset = children.find(tileset_name);
    if (tileset == children.end()) return fail(VuveErrorKind::Missing, "missing tileset.xml");
    const BxpkMember& tileset_member = members[tileset->second];
    const auto bytes = TRY(source::read_member_bytes(*project.source, tileset_member, limits::tileset_bytes));
    const std::string_view text = korvel_base::bytes::as_text(bytes);
    auto described = read_tileset_xml(text, page);
    // Both readers work on a view into `bytes`, which therefore has to stay alive until the page
    // count is read too.
    if (!described) return std::unexpected(std::move(described.error()).with_member_path(tileset_member.path));
    auto page_count = read_tileset_document(text);
    if (!page_count) return std::unexpected(std::move(page_count.error()).with_member_path(tileset_member.path));

    Declared declared{std::move(described->levels), described->paper_width, described->paper_height, {}};
    for (const auto& [name, index] : children) {
        if (name == tileset_name || name == signature_name || is_thumbnail_name(name)) continue;
        // Apart from the names skipped above, whatever sits in the package must parse as a tile
        // name; one stray file fails the sheet.
        const TileName tile = TRY(tile_member_name(name));
        // Tested before the page filter, so a tile of an undeclared page fails the call even when
        // another page was asked for.
        if (tile.page > *page_count) return fail(VuveErrorKind::Malformed, "tile references undeclared page");
        if (tile.page != page) continue;
        const SourceResolution* level = helpers::find_by_key(declared.levels, tile.level);
        if (level == nullptr) return fail(VuveErrorKind::Unsupported, "tile references undeclared level");
        // Deliberately looser than the final grid, since a declared extent may be one pixel off.
        // With 256-pixel tiles and a declared width of 512, column 2 passes here; if its tile is
        // one pixel wide, the level is later corrected to 513. check_grid applies the strict bound
        // after that.
        if (tile.column > level->width / limits::tile_side || tile.row > level->height / limits::tile_side)
            return fail(VuveErrorKind::Malformed, "out-of-grid tile " + std::string(name));
        const BxpkMember& member = members[index];
        // Two different names can still mean one address, because leading zeros are dropped:
        // "0_1_0_0.png" and "0_1_00_0.png" collide. Neither is preferred.
        if (!declared.tiles.emplace(RasterTileAddress{tile.level, tile.column, tile.row}, member).second)
            return fail(VuveErrorKind::Ambiguous, "duplicate tile address; no candidate selected");
        if (member.length > limits::tile_bytes || declared.tiles.size() > limits::page_tiles)
            return fail_at(VuveErrorKind::ResourceLimit, "tile input/count limit exceeded", member);
    }
    return declared;
}

// Step A2: a BXCN sheet, its resolutions in "MTD" and one tile index per level in "TL…".
VuveResult<Declared> gather_bxcn(const VuveProject& project, const BxpkMember& package, const Children& children) {
    if (package.path.empty()) return fail(VuveErrorKind::Malformed, "missing BXCN package path");
    const auto& members = project.opened.members;
    const auto metadata = children.find(korvel_vuve::bxcn::metadata_tag);
    if (metadata == children.end()) return fail(VuveErrorKind::Missing, "missing BXCN sheet metadata");
    auto canvas = TRY(korvel_vuve::bxcn::read_sheet_canvas(*project.source, members[metadata->second]));

    Declared declared{std::move(canvas.levels), canvas.width, canvas.height, {}};
    for (const SourceResolution& level : declared.levels) {
        // Each declared level needs its own stream, so level 2 is looked up as "TL2" and a missing
        // one fails the sheet.
        const auto stream = children.find("TL" + std::to_string(level.index));
        if (stream == children.end()) return fail(VuveErrorKind::Missing, "missing BXCN tile level");
        auto table = TRY(bxcn::read_tile_index(*project.source, members[stream->second], level.index));
        // The level is part of the address, so tiles of different levels cannot replace one
        // another.
        for (auto& [address, member] : table) declared.tiles.insert_or_assign(address, std::move(member));
        // Tested after each level rather than once at the end, so the table cannot grow past the
        // limit by more than one level's index.
        if (declared.tiles.size() > limits::page_tiles)
            return fail(VuveErrorKind::ResourceLimit, "BXCN sheet tile count limit exceeded");
    }
    // Puts the finest level first, as the later steps need. Levels of equal DPI keep the order of
    // the metadata.
    std::stable_sort(declared.levels.begin(), declared.levels.end(),
                     [](const SourceResolution& a, const SourceResolution& b) { return a.dpi > b.dpi; });
    return declared;
}

// The width and height in the IHDR chunk of a tile's first 33 bytes.
VuveResult<image::PngHeader> tile_header(const VuveProject& project, const BxpkMember& tile) {
    const auto range = TRY(korvel_vuve::bxcn::member_range(*project.source, tile));
    // A tile shorter than the header size is read just to its own end, and the header parser then
    // judges what it got.
    const std::uint64_t length = std::min(tile.length, limits::tile_header_bytes);
    std::uint64_t end = 0;
    if (__builtin_add_overflow(range.start, length, &end))
        return fail_at(VuveErrorKind::Malformed, "PNG header range overflow", tile);
    auto bytes = source::read_range(*project.source, range.start, end, limits::tile_header_bytes);
    if (!bytes) return std::unexpected(std::move(bytes.error()).with_member_path(tile.path));
    auto header = image::read_png_header(*bytes);
    if (!header) return fail_at(VuveErrorKind::Malformed, "PNG header: " + header.error().message, tile);
    return *header;
}

// Step B, for one level: its extents from the tile in its last column and row.
VuveResult<void> reconcile_level(const VuveProject& project, const TileTable& tiles, SourceResolution& level) {
    // Selecting a level as one contiguous run relies on addresses being ordered by level before
    // column and row. A change to that ordering would break these two bounds.
    const auto first = tiles.lower_bound(RasterTileAddress{level.index, 0, 0});
    const auto last = tiles.upper_bound(RasterTileAddress{level.index, UINT32_MAX, UINT32_MAX});
    // Without tiles there is nothing to measure, so the declared extent stands.
    if (first == last) return {};
    std::uint32_t last_column = 0;
    std::uint32_t last_row = 0;
    for (auto it = first; it != last; ++it) {
        // The two maxima are taken separately and may come from different tiles, which is why the
        // corner has to be looked up below.
        last_column = std::max(last_column, it->first.x);
        last_row = std::max(last_row, it->first.y);
    }
    // If the tiles fall short of the declared grid on either axis, the farthest tile is not the
    // real edge and says nothing about the extent. The level is left as declared, and its gaps are
    // reported later by the completeness check. Adding one in 64 bits keeps the highest index from
    // wrapping.
    if (last_column + std::uint64_t{1} < tiles_across(level.width) || last_row + std::uint64_t{1} < tiles_across(level.height))
        return {};
    const auto corner = tiles.find(RasterTileAddress{level.index, last_column, last_row});
    // The last column and last row can both exist while the tile where they meet does not. That is
    // again a gap, not an error here.
    if (corner == tiles.end()) return {};

    const BxpkMember& tile = corner->second;
    const image::PngHeader header = TRY(tile_header(project, tile));
    // Bounded before the extent is computed, since a zero or oversized edge tile would give an
    // extent that does not match the grid.
    if (header.width < 1 || header.width > limits::tile_side || header.height < 1 || header.height > limits::tile_side)
        return fail_at(VuveErrorKind::Malformed, "tile header dimensions exceed tile grid", tile);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The full tiles before the corner plus the corner's own size: last column 3, 256-pixel tiles
    // and a header width of 100 give 3 * 256 + 100 = 868.
    if (__builtin_mul_overflow(last_column, limits::tile_side, &width) || __builtin_add_overflow(width, header.width, &width) ||
        __builtin_mul_overflow(last_row, limits::tile_side, &height) || __builtin_add_overflow(height, header.height, &height))
        return fail(VuveErrorKind::ResourceLimit, "tile extent exceeds coordinate range");
    // Subtracts the smaller from the larger because the values are unsigned. For a measured 868,
    // declared widths of 867, 868 and 869 are accepted.
    const auto near = [](std::uint32_t a, std::uint32_t b) { return (a > b ? a - b : b - a) <= 1; };
    if (!near(width, level.width) || !near(height, level.height))
        return fail_at(VuveErrorKind::Malformed, "tile edge disagrees with declared pixel extent", tile);
    // Written in place, so the grid check, the physical size and the finished sheet all use the
    // measured extent instead of the declared one.
    level.width = width;
    level.height = height;
    return {};
}

// Steps B7 and B8: every tile inside its reconciled level, and no level larger than a finer one.
VuveResult<void> check_grid(const std::vector<SourceResolution>& levels, const TileTable& tiles) {
    for (const auto& [address, member] : tiles) {
        const SourceResolution* level = helpers::find_by_key(levels, address.level);
        if (level == nullptr) return fail(VuveErrorKind::Malformed, "unknown source level");
        // Here the bound is strict: a width of 512 with 256-pixel tiles allows columns 0 and 1,
        // and column 2 fails.
        if (address.x >= tiles_across(level->width) || address.y >= tiles_across(level->height))
            return fail(VuveErrorKind::Malformed, "tile address outside reconciled pixel extent");
    }
    // Relies on the levels running from fine to coarse. Equal extents in neighbouring levels are
    // allowed.
    for (std::size_t i = 1; i < levels.size(); ++i)
        if (levels[i].width > levels[i - 1].width || levels[i].height > levels[i - 1].height)
            return fail(VuveErrorKind::Malformed, "source pixel extents increase as DPI decreases");
    return {};
}

// Step C: the physical size, or the note that says why there is none.
VuveResult<std::variant<PhysicalSize, std::string>> physical_size(const VuveProject& project, std::uint64_t row,
                                                                  const Declared& declared) {
    // The paper size is declared in inches and converted once, so both candidates are compared in
    // metres.
    const PhysicalSize paper{declared.paper_width * limits::metres_per_inch, declared.paper_height * limits::metres_per_inch};
    const auto validate = [&](const PhysicalSize& candidate) {
        return validate_physical_size(candidate, declared.paper_width, declared.paper_height, declared.levels);
    };
    VuveResult<PhysicalSize> outcome = PhysicalSize{};
    if (project.is_bxcn()) {
        outcome = validate(paper);
    } else if (auto layout = project::layout_physical_size(project, row)) {
        // For a packaged sheet the layout is the first choice; the paper size is not consulted
        // yet.
        outcome = validate(PhysicalSize{layout->width, layout->height});
    } else {
        // A cancelled, unreadable or changed file is no note about the sheet: nothing is kept.
        if (ends_reading(layout.error().kind)) return std::unexpected(std::move(layout.error()));
        outcome = std::unexpected(std::move(layout.error()));
    }
    if (!outcome) {
        const CatalogContent::Sheet* sheet = TRY(project::sheet_entry(project, row));
        // A sheet of two or more pages gets a second chance with its paper size, whether the
        // layout was unreadable or merely disagreed with the raster. A single-page sheet keeps the
        // first failure.
        if (sheet->page_count >= 2) outcome = validate(paper);
    }
    if (outcome) return *outcome;
    // The failure is handed back as text in a successful result, so the sheet still opens without
    // a physical size.
    return std::move(outcome.error().message);
}

VuveResult<RasterSheet> reconcile_page(const VuveProject& project, std::uint64_t row, std::size_t package_index,
                                       std::uint64_t page, std::uint64_t identity) {
    const BxpkMember& package = *TRY(project::member(project, package_index));
    const Children children = children_of(project, package);
    Declared declared = project.is_bxcn() ? TRY(gather_bxcn(project, package, children))
                                          : TRY(gather_packaged(project, children, page));
    // Every level is corrected before check_grid runs, because that check compares levels with
    // each other.
    for (SourceResolution& level : declared.levels) TRY(reconcile_level(project, declared.tiles, level));
    TRY(check_grid(declared.levels, declared.tiles));
    auto physical = TRY(physical_size(project, row, declared));
    // The levels are moved out only now, after the physical size has been tested against them. A
    // BXCN sheet is recorded as page 1 whatever page was passed in.
    auto levels = std::make_shared<RasterLevels>(RasterLevels{
        .levels = std::move(declared.levels),
        .physical_size = std::move(physical),
        .page = project.is_bxcn() ? 1 : page,
        .identity = identity,
    });
    return RasterSheet{std::move(levels), package_index, std::move(declared.tiles)};
}

}  // namespace

// Splits a name of the form level_page_column_row.png: "2_1_0_3.png" is level 2, page 1, column 0,
// row 3. The first three underscores cut the name, so a fifth part stays in the last run and fails
// the digit test. Pages count from 1, while level, column and row may be zero.
VuveResult<TileName> tile_member_name(std::string_view name) {
    const auto refused = [&] { return std::unexpected(catalog::tile_member_error(name)); };
    if (!name.ends_with(".png")) return refused();
    std::string_view rest = name.substr(0, name.size() - 4);
    std::string_view runs[4];
    for (int i = 0; i < 3; ++i) {
        const auto cut = rest.find('_');
        if (cut == std::string_view::npos) return refused();
        runs[i] = rest.substr(0, cut);
        rest.remove_prefix(cut + 1);
    }
    runs[3] = rest;
    const auto level = parse_digits<std::uint64_t>(runs[0]);
    const auto page = parse_digits<std::uint64_t>(runs[1]);
    const auto column = parse_digits<std::uint32_t>(runs[2]);
    const auto row = parse_digits<std::uint32_t>(runs[3]);
    if (!level || !page || !column || !row || *page < 1 || *page > limits::max_page) return refused();
    // The page comes first here, although the name puts the level first.
    return TileName{*page, *level, *column, *row};
}

bool is_thumbnail_name(std::string_view name) {
    constexpr std::string_view head = "thumb_";
    constexpr std::string_view tail = "_.png";
    // The length test demands at least one character between head and tail, which also keeps the
    // subtraction below from going under zero.
    if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return false;
    std::string_view number = name.substr(head.size(), name.size() - head.size() - tail.size());
    // A single leading plus is tolerated, so "thumb_+3_.png" is page 3; "thumb_++3_.png" fails the
    // digit test.
    if (number.starts_with('+')) number.remove_prefix(1);
    const auto page = parse_digits<std::uint64_t>(number);
    return page && *page >= 1 && *page <= limits::max_page;
}

VuveResult<PhysicalSize> validate_physical_size(const PhysicalSize& candidate, double paper_width,
                                                double paper_height, std::span<const SourceResolution> levels) {
    if (levels.empty()) return fail(VuveErrorKind::Missing, "no source resolutions");
    const SourceResolution& finest = levels.front();
    const auto fits = [&](double metres, double inches, std::uint32_t pixels) {
        // Converts the candidate to dots at the finest DPI and allows one dot of difference from
        // both the pixels and the paper. At 300 DPI, 0.2794 m is 11 inches or 3300 dots, so 3299
        // to 3301 pixels agree. A NaN fails both comparisons and is refused.
        const double dots = metres / limits::metres_per_inch * finest.dpi;
        return std::abs(dots - pixels) <= 1 && std::abs(dots - inches * finest.dpi) <= 1;
    };
    if (!fits(candidate.width, paper_width, finest.width) || !fits(candidate.height, paper_height, finest.height))
        return fail(VuveErrorKind::Malformed, "physical layout and raster dimensions disagree");
    return candidate;
}

namespace extents {

VuveResult<RasterSheet> reconcile(const VuveProject& project, std::uint64_t row, std::size_t package,
                                  std::uint64_t page, std::uint64_t identity) {
    auto sheet = reconcile_page(project, row, package, page, identity);
    if (sheet) return sheet;
    // The index itself may be what made the call fail, so it is tested before being used to name
    // the package in the error.
    if (package < project.opened.members.size())
        return std::unexpected(std::move(sheet.error()).with_member_path(project.opened.members[package].path));
    return sheet;
}

}  // namespace extents
}  // namespace korvel_vuve::raster
