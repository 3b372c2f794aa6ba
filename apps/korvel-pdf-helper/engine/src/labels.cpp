// Page labels: the catalog's page-label number tree read once into ranges, and a page's label
// made from its range (prefix, then the number in decimal, roman or letters) as UTF-16LE.

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine.hpp"

namespace {

using pdf_engine::guarded;
using pdf_engine::LabelRange;
namespace limits = pdf_engine::limits;

// Turns a 0-based page index into label bytes for a C caller. The first request walks the number
// tree depth first, gathers its ranges in one Reading and leaves them sorted in the document, so
// later requests need no second walk. A request then searches for the range covering the page,
// formats the number in that range's style, joins it to the prefix and converts the result to
// UTF-16. The search relies on the sort, and a missing label travels as an empty optional until
// the exported function turns it into 0.
struct Reading {
    fz_context* ctx;
    std::vector<LabelRange> ranges;
    // Nodes entered in the whole walk, so those that add no range still count towards the limit.
    std::size_t nodes = 0;
};

// The range a label dictionary starts at `first_page`.
LabelRange range_of(fz_context* ctx, int first_page, pdf_obj* dict) {
    LabelRange range{first_page, {}, 0, 1};
    const char* prefix = nullptr;
    const char* style = nullptr;
    int start = 1;
    bool has_start = false;
    guarded(ctx, [&] {
        prefix = pdf_to_text_string(ctx, pdf_dict_get(ctx, dict, PDF_NAME(P)));
        style = pdf_to_name(ctx, pdf_dict_get(ctx, dict, PDF_NAME(S)));
        pdf_obj* st = pdf_dict_gets(ctx, dict, "St");
        has_start = pdf_is_number(ctx, st);
        start = pdf_to_int(ctx, st);
    });
    // The strings are built only after `guarded` has returned, since an allocation that throws
    // must not pass through MuPDF.
    if (prefix) range.prefix = prefix;
    // A name that is not exactly one of these letters leaves the style at 0, and the label is then
    // the prefix alone.
    if (style && std::string_view(style).size() == 1 && std::string_view("DRrAa").find(style[0]) != std::string_view::npos)
        range.style = style[0];
    if (has_start) range.start = start;
    return range;
}

// A node of the number tree: its /Nums pairs, then its /Kids, depth first.
void read_node(Reading& r, pdf_obj* node, int depth) {
    // A kid may refer back to its own ancestor. The depth limit alone would end that too late: a
    // node listing itself twice doubles the calls at every level, so the nodes are capped as well.
    if (depth > limits::label_tree_depth || r.nodes >= limits::label_ranges) return;
    ++r.nodes;
    fz_context* ctx = r.ctx;
    pdf_obj* nums = nullptr;
    pdf_obj* kids = nullptr;
    int num_count = 0, kid_count = 0;
    if (guarded(ctx, [&] {
            nums = pdf_dict_get(ctx, node, PDF_NAME(Nums));
            kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
            num_count = pdf_is_array(ctx, nums) ? pdf_array_len(ctx, nums) : 0;
            kid_count = pdf_is_array(ctx, kids) ? pdf_array_len(ctx, kids) : 0;
        }) != FZ_ERROR_NONE)
        return;
    // Keys and values alternate: an array of 5 gives the pairs at 0 and 2, and the last key,
    // having no value, is ignored.
    for (int i = 0; i + 1 < num_count && r.ranges.size() < limits::label_ranges; i += 2) {
        pdf_obj* dict = nullptr;
        int key = 0;
        bool usable = false;
        guarded(ctx, [&] {
            pdf_obj* k = pdf_array_get(ctx, nums, i);
            dict = pdf_array_get(ctx, nums, i + 1);
            usable = pdf_is_number(ctx, k) && pdf_is_dict(ctx, dict);
            key = pdf_to_int(ctx, k);
        });
        if (usable && key >= 0) r.ranges.push_back(range_of(ctx, key, dict));
    }
    for (int i = 0; i < kid_count; ++i) {
        pdf_obj* kid = nullptr;
        guarded(ctx, [&] { kid = pdf_array_get(ctx, kids, i); });
        if (kid) read_node(r, kid, depth + 1);
    }
}

// The ranges of the document's page-label tree in page order; none without a tree.
std::optional<std::vector<LabelRange>> read_ranges(pdf_engine_document& d) {
    fz_context* ctx = d.ctx;
    pdf_obj* tree = nullptr;
    bool present = false;
    guarded(ctx, [&] {
        tree = pdf_dict_getp(ctx, pdf_trailer(ctx, d.doc), "Root/PageLabels");
        present = pdf_is_dict(ctx, tree);
    });
    if (!present) return std::nullopt;
    Reading r{ctx, {}};
    read_node(r, tree, 0);
    // Kids may come out of order, and label_of's binary search needs them sorted. Being stable,
    // the sort keeps ranges with the same first page in reading order, so the last one read is the
    // one label_of picks.
    std::stable_sort(r.ranges.begin(), r.ranges.end(),
                     [](const LabelRange& a, const LabelRange& b) { return a.first_page < b.first_page; });
    return std::move(r.ranges);
}

std::string roman(std::int64_t n, bool upper) {
    static const std::pair<int, const char*> table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                       {90, "xc"},   {50, "l"},   {40, "xl"},  {10, "x"},   {9, "ix"},
                                                       {5, "v"},     {4, "iv"},   {1, "i"}};
    std::string out;
    // Values fall and include the subtractive pairs, so taking the largest that fits is enough:
    // 1994 gives m, cm, xc, iv.
    for (const auto& [value, text] : table)
        for (; n >= value; n -= value) out += text;
    if (upper) std::transform(out.begin(), out.end(), out.begin(), [](char c) { return static_cast<char>(c - 'a' + 'A'); });
    return out;
}

// The number part of a label, none when it would be too long to be a label.
std::optional<std::string> number_text(char style, std::int64_t value) {
    switch (style) {
    case 'D': return std::to_string(value);
    case 'R':
    case 'r':
        if (value < 1) return std::string();
        // Each thousand adds one "m", so a huge number is refused before its string is built.
        // 32,768,999 still passes here and fails label_of's check of the whole length.
        if (value / 1000 > static_cast<std::int64_t>(limits::label_units)) return std::nullopt;
        return roman(value, style == 'R');
    case 'A':
    case 'a': {
        // 1 to 26 are the letters, then they double: AA to ZZ, then AAA...
        if (value < 1) return std::string();
        // Counting from value - 1 keeps 26 a single Z; 28 gives repeat 2 and letter index 1, so
        // BB.
        const std::int64_t repeat = (value - 1) / 26 + 1;
        if (repeat > static_cast<std::int64_t>(limits::label_units)) return std::nullopt;
        return std::string(static_cast<std::size_t>(repeat), static_cast<char>((style == 'A' ? 'A' : 'a') + (value - 1) % 26));
    }
    default: return std::string();
    }
}

// UTF-8 (as MuPDF gives text strings) to UTF-16 code units; malformed bytes become U+FFFD.
std::u16string utf16_of(const std::string& text) {
    std::u16string out;
    for (std::size_t at = 0; at < text.size();) {
        int rune = 0;
        // Moving on by at least one byte guarantees that the loop ends.
        at += static_cast<std::size_t>(std::max(1, fz_chartorune(&rune, text.c_str() + at)));
        if (rune < 0 || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) rune = 0xFFFD;
        // Beyond 16 bits a surrogate pair is needed: U+1F600 becomes D83D DE00.
        if (rune >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((rune - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((rune - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(rune));
        }
    }
    return out;
}

// The label of a page, none when it has none.
std::optional<std::u16string> label_of(pdf_engine_document& d, int page) {
    if (!d.labels_read) {
        d.labels = read_ranges(d);
        // Set only after the read succeeds: if memory runs out during it, the next request tries
        // again.
        d.labels_read = true;
    }
    if (!d.labels) return std::nullopt;
    const auto& ranges = *d.labels;
    // Finds the first range starting after the page; the one before it covers the page. With
    // ranges at 0 and 4, page 3 belongs to the first and page 4 to the second.
    auto after = std::upper_bound(ranges.begin(), ranges.end(), page,
                                  [](int p, const LabelRange& r) { return p < r.first_page; });
    if (after == ranges.begin()) return std::nullopt;
    const LabelRange& range = *std::prev(after);
    // Widened before adding, because a start near the largest int would overflow. A range from
    // page 4 with start 1 numbers page 6 as 3.
    const auto number = number_text(range.style, static_cast<std::int64_t>(range.start) + (page - range.first_page));
    if (!number) return std::nullopt;
    std::u16string units = utf16_of(range.prefix + *number);
    if (units.size() > limits::label_units) return std::nullopt;
    return units;
}

}  // namespace

extern "C" {

PDF_ENGINE_EXPORT unsigned long FPDF_GetPageLabel(FPDF_DOCUMENT document, int page_index, void* buffer,
                                                  unsigned long length) {
    if (!document || document->closed || page_index < 0 || page_index >= document->page_count) return 0;
    try {
        const auto units = label_of(*document, page_index);
        if (!units) return 0;
        // An empty label still gives 2 bytes for its terminator, which tells it apart from no
        // label.
        const auto size = static_cast<unsigned long>(units->size() + 1) * 2;
        if (buffer && length >= size) {
            auto* out = static_cast<std::uint8_t*>(buffer);
            for (std::size_t i = 0; i <= units->size(); ++i) {
                const char16_t unit = i < units->size() ? (*units)[i] : u'\0';
                // Written byte by byte, low byte first, so neither the machine's byte order nor
                // the buffer's alignment matters.
                out[2 * i] = static_cast<std::uint8_t>(unit);
                out[2 * i + 1] = static_cast<std::uint8_t>(unit >> 8);
            }
        }
        return size;
    } catch (...) {
        // Memory ran out: the page has no label.
        return 0;
    }
}

}  // extern "C"
