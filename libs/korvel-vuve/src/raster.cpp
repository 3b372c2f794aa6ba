/*
 * Reads a tile set's XML description, giving either its page count or one page's paper size and
 * source resolutions. Both ways parse under the same small limits and pass the same root and page
 * count checks. The structure is read strictly: unexpected elements or text are refused, not
 * skipped. Resolutions come out from the highest DPI to the lowest, each with the pixel size it
 * gives the page.
 */
#include "korvel_vuve/raster.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "korvel_base/result.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_vuve/xml/values.hpp"

namespace korvel_vuve::raster {

namespace {

// Serves both a wrong root element and a wrong value in a required attribute.
constexpr std::string_view need_tileset = "need Tileset 1.0 with 512-pixel tiles";

VuveError failure(VuveErrorKind kind, std::string message) { return vuve_error(kind, std::move(message)); }

// Tile set attributes are looked up by local name alone, whatever namespace they carry.
std::optional<std::string_view> local_attribute(xml::Node element, std::string_view name) {
    // If attributes in different namespaces share a local name, the first one wins.
    for (const auto& attribute : element.attributes())
        if (attribute.local_name() == name) return attribute.value();
    return std::nullopt;
}

// The children rule: every child element must be `child` without a namespace; comments,
// processing instructions and blank text are skipped; anything else is refused. Each child
// element goes to `take`; the result is how many there were.
template <class Take>
VuveResult<std::size_t> each_child(xml::Node parent, std::string_view child, Take&& take) {
    std::size_t count = 0;
    for (xml::Node node : parent.children()) {
        // Inside this switch, continue accepts the node and break leads to the refusal below it,
        // so a new case has to choose between them.
        switch (node.kind()) {
        case xml::NodeKind::Comment:
        case xml::NodeKind::ProcessingInstruction: continue;
        case xml::NodeKind::Text:
            if (korvel_base::unicode::trim(node.value()).empty()) continue;
            break;
        case xml::NodeKind::Element:
            if (node.local_name() == child && !node.has_namespace()) {
                // Called as soon as the child is met, so some children may have been taken before
                // a later sibling is refused. Callers must use what they gathered only on success,
                // as children does.
                take(node);
                ++count;
                continue;
            }
            break;
        case xml::NodeKind::Document: break;
        }
        return std::unexpected(failure(VuveErrorKind::Unsupported, "unsupported content in " +
                                                                       std::string(parent.local_name()) + "; need " +
                                                                       std::string(child)));
    }
    return count;
}

VuveResult<std::vector<xml::Node>> children(xml::Node parent, std::string_view child) {
    std::vector<xml::Node> found;
    TRY(each_child(parent, child, [&found](xml::Node node) { found.push_back(node); }));
    return found;
}

// None is Missing and more than one is Unsupported, so duplicates are never settled by taking the
// first.
VuveResult<xml::Node> single_child(xml::Node parent, std::string_view child) {
    const auto found = TRY(children(parent, child));
    if (found.empty()) return std::unexpected(failure(VuveErrorKind::Missing, "missing " + std::string(child)));
    if (found.size() > 1)
        return std::unexpected(failure(VuveErrorKind::Unsupported, "need one " + std::string(child) +
                                                                       "; multipage/duplicate structures are unsupported"));
    return found.front();
}

// A positive finite number from a required attribute, with the three texts of its checks.
VuveResult<double> positive(xml::Node element, std::string_view name, std::string_view invalid,
                            std::string_view range) {
    const auto text = local_attribute(element, name);
    if (!text) return std::unexpected(failure(VuveErrorKind::Malformed, "missing " + std::string(name)));
    const auto value = xml::parse_real(*text);
    if (!value) return std::unexpected(failure(VuveErrorKind::Malformed, std::string(invalid)));
    // Infinity would pass the sign test, so finiteness is tested as well. Zero is refused too.
    if (!std::isfinite(*value) || !(*value > 0)) return std::unexpected(failure(VuveErrorKind::Malformed, std::string(range)));
    return *value;
}

// floor(paper × dpi) as a pixel extent of 1 to 2^32 - 1.
std::optional<std::uint32_t> extent(double paper, double dpi) {
    // Paper 8.5 at 300 DPI gives 2550. A product of 0.75 is rounded down to 0 and refused.
    const double pixels = std::floor(paper * dpi);
    // Two finite factors can still multiply to infinity. The range has to be tested before the
    // cast, since converting a double that does not fit is undefined.
    if (!std::isfinite(pixels) || pixels < 1 || pixels > 4'294'967'295.0) return std::nullopt;
    return static_cast<std::uint32_t>(pixels);
}

VuveResult<xml::Document> parse(std::string_view bytes) { return xml::parse_document(bytes, xml::limits::small); }

}  // namespace

namespace {

// The tile set's root checks, then its one PageList.
VuveResult<xml::Node> page_list(xml::Node root) {
    if (!root.is_element() || root.local_name() != "Tileset" || root.has_namespace())
        return std::unexpected(failure(VuveErrorKind::Unsupported, std::string(need_tileset)));
    // Compared as text, so "512.0" is refused although it is the same number.
    const std::pair<std::string_view, std::string_view> required[] = {
        {"vuveFile_FormatVersion", "1.0"}, {"tileWidth", "512"}, {"tileHeight", "512"}};
    for (const auto& [name, wanted] : required) {
        const auto value = local_attribute(root, name);
        if (!value) return std::unexpected(failure(VuveErrorKind::Malformed, "missing " + std::string(name)));
        if (*value != wanted) return std::unexpected(failure(VuveErrorKind::Unsupported, std::string(need_tileset)));
    }
    return single_child(root, "PageList");
}

// An empty PageList is reported as ResourceLimit too, just like one with too many pages.
VuveResult<void> check_page_count(std::size_t pages) {
    if (pages == 0 || pages > limits::pages)
        return std::unexpected(failure(VuveErrorKind::ResourceLimit, "need 1 to 256 tileset pages"));
    return {};
}

}  // namespace

// Pages come back in document order, which read_tileset_xml relies on to pick one by number.
VuveResult<std::vector<xml::Node>> read_tileset_pages(xml::Node root) {
    const xml::Node pages_of = TRY(page_list(root));
    auto pages = TRY(children(pages_of, "Page"));
    TRY(check_page_count(pages.size()));
    return pages;
}

// The same checks as read_tileset_pages, counting the pages without keeping them.
VuveResult<std::uint64_t> read_tileset_document(std::string_view bytes) {
    const auto document = TRY(parse(bytes));
    const xml::Node pages_of = TRY(page_list(document.root_element()));
    // The callback does nothing because only the returned count is needed; unsupported content is
    // still refused.
    const std::size_t pages = TRY(each_child(pages_of, "Page", [](xml::Node) {}));
    TRY(check_page_count(pages));
    return pages;
}

VuveResult<TilesetPage> read_tileset_xml(std::string_view bytes, std::uint64_t page_number) {
    const auto document = TRY(parse(bytes));
    const auto pages = TRY(read_tileset_pages(document.root_element()));
    // Page numbers start at 1. Zero must be refused here, or the subtraction below would wrap.
    if (page_number == 0 || page_number > pages.size())
        return std::unexpected(failure(VuveErrorKind::Missing, "tileset page does not exist"));
    const xml::Node page = pages[page_number - 1];

    TilesetPage result;
    result.paper_width = TRY(positive(page, "width", "invalid paper width", "paper width must be positive and finite"));
    result.paper_height =
        TRY(positive(page, "height", "invalid paper height", "paper height must be positive and finite"));

    const xml::Node level_list = TRY(single_child(page, "LevelList"));
    const auto levels = TRY(children(level_list, "Level"));
    // Checked before the loop, so an overlong list is refused before its attributes are read.
    if (levels.empty() || levels.size() > limits::levels)
        return std::unexpected(failure(VuveErrorKind::ResourceLimit, "need 1 to 128 source resolution descriptors"));

    for (std::size_t i = 0; i < levels.size(); ++i) {
        SourceResolution level;
        // The position in the document, kept because the sort below changes the order.
        level.index = i;
        level.dpi = TRY(positive(levels[i], "dpi", "invalid DPI", "DPI must be positive and finite"));
        const auto width = extent(result.paper_width, level.dpi);
        // The height is worked out only if the width is valid; one test then covers both edges.
        const auto height = width ? extent(result.paper_height, level.dpi) : std::nullopt;
        if (!width || !height)
            return std::unexpected(
                failure(VuveErrorKind::ResourceLimit, "sheet edge exceeds coordinate range or is below one pixel"));
        level.width = *width;
        level.height = *height;
        result.levels.push_back(level);
    }
    // DPI 96, 300, 150 with indexes 0, 1, 2 becomes 300 (1), 150 (2), 96 (0).
    std::stable_sort(result.levels.begin(), result.levels.end(),
                     [](const SourceResolution& a, const SourceResolution& b) { return a.dpi > b.dpi; });
    // Sorting has put equal values side by side, so comparing neighbours finds every duplicate.
    // The parsed numbers are compared, so "96" and "96.0" clash.
    for (std::size_t i = 1; i < result.levels.size(); ++i)
        if (result.levels[i].dpi == result.levels[i - 1].dpi)
            return std::unexpected(failure(VuveErrorKind::Ambiguous, "duplicate source DPI"));
    return result;
}

}  // namespace korvel_vuve::raster
