#pragma once
// The engine's handles, over MuPDF. Every document has a MuPDF context of its own, made when the
// document loads and dropped once the document and all its pages are closed, so that what MuPDF
// keeps (its store of decoded images, fonts and glyphs, within limits::store_bytes) belongs to one
// document and goes with it. A document and its pages are used from one thread at a time and no
// context is shared between threads, so the contexts need no lock callbacks.
//
// MuPDF reports failures by a longjmp out of its fz_try blocks. Every call into it is made inside
// `guarded` (or a function of the same shape) whose body holds nothing that needs a destructor,
// and a failure becomes a return value of this interface: a longjmp never leaves a C++ object
// behind, and no C++ exception ever passes through MuPDF.

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf_engine_api.h"

namespace pdf_engine {

namespace limits {
// MuPDF's store per document: decoded images, fonts and the like, evicted least recently used
// first once it is full. With the document's bytes and the two loaded pages' drawing lists it is
// what a helper holds.
inline constexpr std::size_t store_bytes = std::size_t{128} << 20;
// A bitmap the engine allocates.
inline constexpr std::size_t bitmap_bytes = std::size_t{1} << 30;
// Page-label trees: nesting, and label ranges read in all.
inline constexpr int label_tree_depth = 32;
inline constexpr std::size_t label_ranges = 65'536;
// A label longer than this many UTF-16 units is none.
inline constexpr std::size_t label_units = 32'768;
}  // namespace limits

// Runs `body`, which calls MuPDF and keeps nothing that needs a destructor, inside fz_try.
// Gives MuPDF's error code: FZ_ERROR_NONE when the body ran to its end.
template <class Body>
int guarded(fz_context* ctx, Body&& body) {
    int code = FZ_ERROR_NONE;
    fz_try(ctx) { body(); }
    fz_catch(ctx) { code = fz_caught(ctx); }
    return code;
}

// One range of the page-label tree: from its first page on, the prefix then the page's number
// in the style ('D', 'R', 'r', 'A', 'a', or 0 for none) counted from `start`.
struct LabelRange {
    int first_page = 0;
    std::string prefix;  // UTF-8
    char style = 0;
    int start = 1;
};

// x' = a x + c y + e, y' = b x + d y + f, in double precision.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

}  // namespace pdf_engine

struct pdf_engine_dest {
    int page_index = -1;
};

struct pdf_engine_document {
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    int page_count = 0;
    // The page-label ranges in page order, read at the first label asked for; none when the
    // catalog has no page-label tree.
    bool labels_read = false;
    std::optional<std::vector<pdf_engine::LabelRange>> labels;
    // Pages still open keep the context alive after the document is closed.
    int open_pages = 0;
    bool closed = false;

    pdf_engine_document() = default;
    pdf_engine_document(const pdf_engine_document&) = delete;
    pdf_engine_document& operator=(const pdf_engine_document&) = delete;
    ~pdf_engine_document();
};

struct pdf_engine_action {
    unsigned long type = PDF_ENGINE_ACTION_UNSUPPORTED;
    std::optional<pdf_engine_dest> dest;
};

struct pdf_engine_link {
    std::optional<FPDF_RECTF> rect;
    std::optional<pdf_engine_dest> dest;      // the annotation's own /Dest
    std::optional<pdf_engine_action> action;  // its /A
};

struct pdf_engine_page {
    pdf_engine_document* document = nullptr;
    int index = 0;
    pdf_page* page = nullptr;
    // The crop box in the page's own space (points, y upwards), MuPDF's transform from there to
    // the displayed page (its rotation and user unit applied, y downwards), and the displayed
    // page's bounds after it.
    fz_rect box{};
    fz_matrix page_ctm{};
    fz_rect bounds{};
    int turns = 0;  // the page's own rotation, clockwise quarter turns
    // What the page draws, recorded at the first drawing, with or without its annotations.
    fz_display_list* list = nullptr;
    bool list_has_annotations = false;
    // The page's link annotations, read at the first enumeration.
    std::optional<std::vector<std::unique_ptr<pdf_engine_link>>> links;

    pdf_engine_page() = default;
    pdf_engine_page(const pdf_engine_page&) = delete;
    pdf_engine_page& operator=(const pdf_engine_page&) = delete;
    ~pdf_engine_page();
};

namespace pdf_engine {

// The displayed page's width and height in points.
void displayed_size(const pdf_engine_page& page, double& width, double& height);
// From MuPDF's displayed page to device pixels: the page drawn `size_x` by `size_y` pixels with
// its top-left corner at (`start_x`, `start_y`), turned by `rotate` more clockwise quarter
// turns. None when the page has no area or the size is not positive.
std::optional<Transform> device_transform(const pdf_engine_page& page, int start_x, int start_y, int size_x,
                                          int size_y, int rotate);

}  // namespace pdf_engine
