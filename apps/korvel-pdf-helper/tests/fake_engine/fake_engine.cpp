// The scripted PDF engine of the helper's tests; fake_engine.h describes its documents.

#include "fake_engine.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pdf_engine_api.h"

// Plays a PDF engine from a text script: the bytes given as a document are parsed into a Script,
// and the exported engine functions answer from it. The script is shared by the document handle
// and by `active`, which steers the crashes, delays and bitmap faults. Engine functions pass
// through enter, which logs the call before it may abort or sleep. Documents, pages and bitmaps
// are heap objects that the caller gives back through the matching close or destroy call; links,
// actions and targets are borrowed pointers into the script.
struct pdf_engine_dest {
    int page_index = -1;
};

// has_dest is separate from the type so that a go-to action without a target can be scripted:
// FPDFAction_GetType then reports a go-to while FPDFAction_GetDest returns null.
struct pdf_engine_action {
    unsigned long type = PDF_ENGINE_ACTION_UNSUPPORTED;
    bool has_dest = false;
    pdf_engine_dest dest;
};

// The getters return the addresses of dest and action inside this object, or null when the flag
// beside them is false. The page's vector of links must therefore not change once a document is
// loaded.
struct pdf_engine_link {
    FPDF_RECTF rect{};
    bool has_rect = true;
    bool has_dest = false;
    pdf_engine_dest dest;
    bool has_action = false;
    pdf_engine_action action;
};

namespace {

// Sizes come straight from the script, so they may be zero, negative, infinite or NaN. The
// rotation is only reported; neither drawing nor FPDF_PageToDevice applies it.
struct FakePage {
    float width = 0;
    float height = 0;
    int rotation = 0;
    bool load_fails = false;
    std::vector<pdf_engine_link> links;
};

struct Script {
    std::vector<FakePage> pages;
    // Replaces the number of page lines in FPDF_GetPageCount only. With one page line and "count
    // 5" the engine reports 5 pages, yet loading page 1 returns null.
    std::optional<int> count;
    std::optional<unsigned long> error;
    std::map<int, std::u16string> labels;
    int stride_delta = 0;
    int height_delta = 0;
    bool no_bitmap = false;
    std::map<std::string, int> delays;
    std::vector<std::string> crashes;
};

std::string call_log;
// Set by each FPDF_LoadMemDocument64, success included, and by nothing else: a page that fails to
// load leaves it as it was.
unsigned long last_error = PDF_ENGINE_ERR_SUCCESS;
// The script of the document loaded last: its crashes and delays, its bitmap faults.
std::shared_ptr<const Script> active;

// The name must be spelled exactly like the exported function, since crash and delay lines are
// matched against it. enter("FPDF_LoadPage", "1") logs the line "FPDF_LoadPage 1".
void enter(const char* name, const std::string& arguments = {}) {
    call_log += name;
    if (!arguments.empty()) call_log += " " + arguments;
    call_log += "\n";
    // Until a first document has been handed in there is no script, so an earlier FPDF_InitLibrary
    // is logged but can neither crash nor wait.
    if (!active) return;
    for (const auto& crash : active->crashes)
        if (crash == name) std::abort();
    if (auto it = active->delays.find(name); it != active->delays.end())
        std::this_thread::sleep_for(std::chrono::milliseconds(it->second));
}

// Joins the values with single spaces: args(3, 4) gives "3 4". Floating-point values have the
// stream's default six significant digits, so 0.1234567 is logged as 0.123457.
template <class... T>
std::string args(const T&... values) {
    std::ostringstream out;
    bool first = true;
    ((out << (first ? "" : " ") << values, first = false), ...);
    return out.str();
}

// Appends to `out` without clearing it. The input is not validated: a sequence cut off by the end
// of the text yields the bits read so far, and a lone continuation byte becomes a unit of its own
// value.
void utf8_to_units(const std::string& text, std::u16string& out) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t v = c;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // Keeps the payload bits of the lead byte: for E2 82 AC, extra is 2 and the mask 0x0F,
        // which leaves 2; the two bytes after it then make 0x20AC.
        if (extra) v = c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k) v = v << 6 | (text[i + k] & 0x3F);
        i += 1 + extra;
        // Beyond 16 bits a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, which splits
        // into D83D and DE00.
        if (v >= 0x10000) {
            v -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(v));
        }
    }
}

// A number as strtod reads it, "nan" and "inf" included.
bool number(std::istringstream& in, float& out) {
    std::string word;
    if (!(in >> word)) return false;
    char* end = nullptr;
    out = std::strtof(word.c_str(), &end);
    // The whole word must be consumed, so "12pt" is refused rather than read as 12.
    return end && *end == 0;
}

// Expects left, top, right, bottom and a kind, then a page index for "dest" and "goto" only, as in
// "10 90 20 80 goto 2". That index is not checked against the pages, so a target may lie outside
// the document.
bool parse_link(std::istringstream& in, pdf_engine_link& link) {
    std::string kind;
    if (!number(in, link.rect.left) || !number(in, link.rect.top) || !number(in, link.rect.right) ||
        !number(in, link.rect.bottom) || !(in >> kind))
        return false;
    int n = 0;
    if (kind == "dest" || kind == "goto") {
        if (!(in >> n)) return false;
    }
    if (kind == "dest") {
        link.has_dest = true;
        link.dest.page_index = n;
    } else if (kind == "goto") {
        link.has_action = true;
        link.action = {PDF_ENGINE_ACTION_GOTO, true, {n}};
    } else if (kind == "goto-nodest") {
        link.has_action = true;
        link.action = {PDF_ENGINE_ACTION_GOTO, false, {}};
    } else if (kind == "uri") {
        link.has_action = true;
        link.action = {PDF_ENGINE_ACTION_URI, false, {}};
    } else if (kind == "norect") {
        // The four numbers are still required on the line, though FPDFLink_GetAnnotRect will not
        // hand them out.
        link.has_rect = false;
    } else if (kind != "none") {
        return false;
    }
    return true;
}

// Reads a script; false when it is not one.
bool parse(std::string_view bytes, Script& script) {
    // Only the start of the first line counts; the rest of it is skipped by the getline below.
    if (bytes.substr(0, 5) != "%PDF-") return false;
    std::istringstream lines{std::string(bytes)};
    std::string line;
    std::getline(lines, line);
    // Links and load failures wait here until the whole script is read, so their lines may come
    // before the page lines they refer to.
    std::vector<std::pair<int, pdf_engine_link>> links;
    std::vector<int> failing;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        if (word == "page") {
            FakePage page;
            // Width and height are required. A rotation may follow and is 0 when left out.
            if (!number(in, page.width) || !number(in, page.height)) return false;
            in >> page.rotation;
            script.pages.push_back(page);
        } else if (word == "count") {
            int n;
            if (!(in >> n)) return false;
            script.count = n;
        } else if (word == "error") {
            unsigned long n;
            if (!(in >> n)) return false;
            script.error = n;
        } else if (word == "label") {
            int p;
            if (!(in >> p)) return false;
            // The entry is created even when no units follow, so "label 3" gives page 3 an empty
            // label, which is not the same as none. A second line for the same page appends to the
            // first.
            std::u16string& units = script.labels[p];
            std::string hex;
            while (in >> hex) units.push_back(static_cast<char16_t>(std::stoul(hex, nullptr, 16)));
        } else if (word == "label-text") {
            int p;
            if (!(in >> p)) return false;
            std::string text;
            // Takes the rest of the line, inner spaces included: "label-text 2 Part one" gives
            // "Part one".
            std::getline(in >> std::ws, text);
            utf8_to_units(text, script.labels[p]);
        } else if (word == "link") {
            int p;
            pdf_engine_link link;
            if (!(in >> p) || !parse_link(in, link)) return false;
            links.emplace_back(p, link);
        } else if (word == "load-fail") {
            int p;
            if (!(in >> p)) return false;
            failing.push_back(p);
        } else if (word == "stride-delta") {
            if (!(in >> script.stride_delta)) return false;
        } else if (word == "height-delta") {
            if (!(in >> script.height_delta)) return false;
        } else if (word == "no-bitmap") {
            script.no_bitmap = true;
        } else if (word == "crash") {
            std::string name;
            if (!(in >> name)) return false;
            script.crashes.push_back(name);
        } else if (word == "delay") {
            std::string name;
            int ms;
            if (!(in >> name >> ms)) return false;
            script.delays[name] = ms;
        } else {
            // An unknown word refuses the whole script, so a misspelt line shows up as a failed
            // open instead of being ignored.
            return false;
        }
    }
    for (auto& [p, link] : links) {
        // Checked against the page lines, not against a "count" line: with one page line and
        // "count 5", a link on page 1 refuses the script.
        if (p < 0 || static_cast<std::size_t>(p) >= script.pages.size()) return false;
        script.pages[static_cast<std::size_t>(p)].links.push_back(link);
    }
    for (int p : failing) {
        if (p < 0 || static_cast<std::size_t>(p) >= script.pages.size()) return false;
        script.pages[static_cast<std::size_t>(p)].load_fails = true;
    }
    return true;
}

}  // namespace

// Holding its own reference keeps pages and links alive when a later load replaces `active`.
// Crashes, delays and bitmap faults follow the later script even for this document.
struct pdf_engine_document {
    std::shared_ptr<const Script> script;
};

// `page` points into the script and owns nothing, so it is valid only as long as the document or
// `active` still holds that script.
struct pdf_engine_page {
    pdf_engine_document* document;
    int index;
    const FakePage* page;
};

// Drawing uses the real width, height and stride; the shown values are what the caller is told,
// and they differ when the script sets a delta.
struct pdf_engine_bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;       // of the memory
    int shown_stride = 0; // what FPDFBitmap_GetStride reports
    int shown_height = 0;
    std::vector<std::uint8_t> memory;
};

extern "C" {

// The pointer goes into the live log, so the next engine call or a clear may invalidate it; copy
// the text before going on.
PDF_ENGINE_EXPORT const char* fake_engine_log() { return call_log.c_str(); }
PDF_ENGINE_EXPORT void fake_engine_clear_log() { call_log.clear(); }

PDF_ENGINE_EXPORT void FPDF_InitLibrary(void) { enter("FPDF_InitLibrary"); }

PDF_ENGINE_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data, size_t size, const char* password) {
    auto script = std::make_shared<Script>();
    // Parsing comes before enter so that a script can crash or delay the very call that loads it.
    // Null data is read as empty and so refused.
    const bool ok = parse(std::string_view(static_cast<const char*>(data), data ? size : 0), *script);
    // Replaced even when the load is about to fail; a refused script leaves whatever was parsed up
    // to the bad line in force.
    active = script;
    // A password is logged in quotes and a missing one as the bare word null, which tells an empty
    // password from none.
    enter("FPDF_LoadMemDocument64", args(size, password ? "\"" + std::string(password) + "\"" : "null"));
    if (!ok) {
        last_error = PDF_ENGINE_ERR_FORMAT;
        return nullptr;
    }
    // An "error" line fails a script that parsed well, with the code it names, so any engine error
    // can be produced on open.
    if (script->error) {
        last_error = *script->error;
        return nullptr;
    }
    last_error = PDF_ENGINE_ERR_SUCCESS;
    return std::make_unique<pdf_engine_document>(pdf_engine_document{script}).release();
}

PDF_ENGINE_EXPORT unsigned long FPDF_GetLastError(void) {
    enter("FPDF_GetLastError");
    return last_error;
}

PDF_ENGINE_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document) {
    enter("FPDF_GetPageCount");
    return document->script->count.value_or(static_cast<int>(document->script->pages.size()));
}

PDF_ENGINE_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document) {
    enter("FPDF_CloseDocument");
    std::unique_ptr<pdf_engine_document> owned(document);
}

// Returns the size in bytes with the terminator, whether or not anything was written: "ii" needs
// (2 + 1) * 2 = 6. A null or too short buffer is left untouched, which lets a caller ask for the
// size first. 0 means no label.
PDF_ENGINE_EXPORT unsigned long FPDF_GetPageLabel(FPDF_DOCUMENT document, int page_index, void* buffer,
                                                  unsigned long length) {
    enter("FPDF_GetPageLabel", args(page_index, length));
    const auto& labels = document->script->labels;
    auto it = labels.find(page_index);
    if (it == labels.end()) return 0;
    const unsigned long size = (it->second.size() + 1) * 2;
    if (buffer && length >= size) {
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::size_t i = 0; i <= it->second.size(); ++i) {
            const char16_t unit = i < it->second.size() ? it->second[i] : 0;
            // The units go out low byte first whatever the host's byte order: 0x00F6 becomes F6
            // 00. The last round writes the zero terminator.
            out[2 * i] = static_cast<std::uint8_t>(unit);
            out[2 * i + 1] = static_cast<std::uint8_t>(unit >> 8);
        }
    }
    return size;
}

// The call is logged before the checks, so failed loads appear in the log too. Null is returned
// for an index without a page line and for a "load-fail" page.
PDF_ENGINE_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index) {
    enter("FPDF_LoadPage", args(page_index));
    const auto& pages = document->script->pages;
    if (page_index < 0 || static_cast<std::size_t>(page_index) >= pages.size()) return nullptr;
    const FakePage& page = pages[static_cast<std::size_t>(page_index)];
    if (page.load_fails) return nullptr;
    return std::make_unique<pdf_engine_page>(pdf_engine_page{document, page_index, &page}).release();
}

PDF_ENGINE_EXPORT void FPDF_ClosePage(FPDF_PAGE page) {
    enter("FPDF_ClosePage", args(page->index));
    std::unique_ptr<pdf_engine_page> owned(page);
}

PDF_ENGINE_EXPORT float FPDF_GetPageWidthF(FPDF_PAGE page) {
    enter("FPDF_GetPageWidthF", args(page->index));
    return page->page->width;
}

PDF_ENGINE_EXPORT float FPDF_GetPageHeightF(FPDF_PAGE page) {
    enter("FPDF_GetPageHeightF", args(page->index));
    return page->page->height;
}

PDF_ENGINE_EXPORT int FPDFPage_GetRotation(FPDF_PAGE page) {
    enter("FPDFPage_GetRotation", args(page->index));
    return page->page->rotation;
}

// Accepts only BGRA with memory of the engine's own. The stride argument is logged and otherwise
// ignored.
PDF_ENGINE_EXPORT FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride) {
    enter("FPDFBitmap_CreateEx", args(width, height, format, first_scan ? "buffer" : "null", stride));
    if ((active && active->no_bitmap) || width <= 0 || height <= 0 || format != PDF_ENGINE_BITMAP_BGRA || first_scan)
        return nullptr;
    auto bitmap = std::make_unique<pdf_engine_bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    const int delta_stride = active ? active->stride_delta : 0;
    const int delta_height = active ? active->height_delta : 0;
    // At width 10, a delta of 8 reports 48 bytes and the rows really take 48; a delta of -8
    // reports 32 while the rows stay at 40.
    bitmap->shown_stride = width * 4 + delta_stride;
    bitmap->shown_height = height + delta_height;
    // The memory holds whatever the reported layout promises, so that no reader goes past it.
    bitmap->stride = std::max(width * 4, bitmap->shown_stride);
    bitmap->memory.assign(static_cast<std::size_t>(bitmap->stride) *
                              static_cast<std::size_t>(std::max(height, bitmap->shown_height)),
                          0);
    return bitmap.release();
}

PDF_ENGINE_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                                                FPDF_DWORD color) {
    std::ostringstream hex;
    hex << std::hex << color;
    enter("FPDFBitmap_FillRect", args(left, top, width, height, hex.str()));
    // Clipped to the real bitmap, so a rectangle reaching past its edges writes only the part
    // inside.
    for (int y = std::max(0, top); y < std::min(bitmap->height, top + height); ++y)
        for (int x = std::max(0, left); x < std::min(bitmap->width, left + width); ++x) {
            std::uint8_t* p = &bitmap->memory[static_cast<std::size_t>(y) * bitmap->stride + static_cast<std::size_t>(x) * 4];
            // The lowest byte of the colour is blue and the highest alpha: 0xFFFF0000 is stored as
            // 00 00 FF FF, opaque red.
            p[0] = static_cast<std::uint8_t>(color);
            p[1] = static_cast<std::uint8_t>(color >> 8);
            p[2] = static_cast<std::uint8_t>(color >> 16);
            p[3] = static_cast<std::uint8_t>(color >> 24);
        }
    return 1;
}

// Each pixel is chosen by its place in the page's raster, not in the bitmap: with start_x -480,
// column 0 asks for x 480. Tiles of one page at the same size therefore fit together. rotate and
// flags are only logged.
PDF_ENGINE_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                                             int size_y, int rotate, int flags) {
    enter("FPDF_RenderPageBitmap", args(page->index, start_x, start_y, size_x, size_y, rotate, flags));
    for (int row = 0; row < bitmap->height; ++row)
        for (int col = 0; col < bitmap->width; ++col) {
            const int x = col - start_x;
            const int y = row - start_y;
            // Outside the raster the bitmap keeps what it held, so an earlier fill shows through
            // there.
            if (x < 0 || y < 0 || x >= size_x || y >= size_y) continue;
            fake_engine_pixel(page->index, x, y,
                              &bitmap->memory[static_cast<std::size_t>(row) * bitmap->stride + static_cast<std::size_t>(col) * 4]);
        }
}

// The bitmap owns this memory; the pointer ends with FPDFBitmap_Destroy.
PDF_ENGINE_EXPORT void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) {
    enter("FPDFBitmap_GetBuffer");
    return bitmap->memory.data();
}

PDF_ENGINE_EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) {
    enter("FPDFBitmap_GetStride");
    return bitmap->shown_stride;
}

PDF_ENGINE_EXPORT int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap) {
    enter("FPDFBitmap_GetHeight");
    return bitmap->shown_height;
}

PDF_ENGINE_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) {
    enter("FPDFBitmap_Destroy");
    std::unique_ptr<pdf_engine_bitmap> owned(bitmap);
}

// *start_pos is the index of the next link: start at 0 and call until 0 comes back. At the end
// neither output is changed, and the link must not be freed.
PDF_ENGINE_EXPORT FPDF_BOOL FPDFLink_Enumerate(FPDF_PAGE page, int* start_pos, FPDF_LINK* link) {
    enter("FPDFLink_Enumerate", args(page->index, *start_pos));
    const auto& links = page->page->links;
    if (*start_pos < 0 || static_cast<std::size_t>(*start_pos) >= links.size()) return 0;
    *link = const_cast<pdf_engine_link*>(&links[static_cast<std::size_t>(*start_pos)]);
    ++*start_pos;
    return 1;
}

// On failure `rect` is left as the caller had it.
PDF_ENGINE_EXPORT FPDF_BOOL FPDFLink_GetAnnotRect(FPDF_LINK link, FPDF_RECTF* rect) {
    enter("FPDFLink_GetAnnotRect");
    if (!link->has_rect) return 0;
    *rect = link->rect;
    return 1;
}

PDF_ENGINE_EXPORT FPDF_DEST FPDFLink_GetDest(FPDF_DOCUMENT, FPDF_LINK link) {
    enter("FPDFLink_GetDest");
    return link->has_dest ? &link->dest : nullptr;
}

PDF_ENGINE_EXPORT FPDF_ACTION FPDFLink_GetAction(FPDF_LINK link) {
    enter("FPDFLink_GetAction");
    return link->has_action ? &link->action : nullptr;
}

PDF_ENGINE_EXPORT unsigned long FPDFAction_GetType(FPDF_ACTION action) {
    enter("FPDFAction_GetType");
    return action->type;
}

PDF_ENGINE_EXPORT FPDF_DEST FPDFAction_GetDest(FPDF_DOCUMENT, FPDF_ACTION action) {
    enter("FPDFAction_GetDest");
    return action->has_dest ? &action->dest : nullptr;
}

PDF_ENGINE_EXPORT int FPDFDest_GetDestPageIndex(FPDF_DOCUMENT, FPDF_DEST dest) {
    enter("FPDFDest_GetDestPageIndex");
    return dest->page_index;
}

#ifndef FAKE_ENGINE_WITHOUT_PAGE_TO_DEVICE
// Page y runs upwards and device y downwards, hence h - page_y. On a 200 by 100 page drawn at 400
// by 200 from 0, the point (10, 90) maps to (20, 20). Results are rounded to whole pixels, and
// rotate is only logged.
PDF_ENGINE_EXPORT FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                                              int rotate, double page_x, double page_y, int* device_x, int* device_y) {
    enter("FPDF_PageToDevice", args(page->index, start_x, start_y, size_x, size_y, rotate, page_x, page_y));
    // Fails without touching the outputs, as a NaN has no pixel to round to.
    if (std::isnan(page_x) || std::isnan(page_y)) return 0;
    const double w = page->page->width;
    const double h = page->page->height;
    *device_x = start_x + static_cast<int>(std::lround(page_x * size_x / w));
    *device_y = start_y + static_cast<int>(std::lround((h - page_y) * size_y / h));
    return 1;
}
#endif

}  // extern "C"
