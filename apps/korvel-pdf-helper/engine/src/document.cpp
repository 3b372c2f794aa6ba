// Documents and pages: loading from memory with the password rule, why a load failed, page
// counts, sizes and rotations.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine.hpp"

namespace {

thread_local unsigned long last_error = PDF_ENGINE_ERR_SUCCESS;

// MuPDF's warnings and error texts would reach standard error, which belongs to the program.
void quiet(void*, const char*) {}

// Images are decoded whole, not only the part a tile shows: MuPDF places a decoded part to the
// nearest pixel of the reduced image it decodes, so that parts decoded for neighbouring tiles
// could meet a pixel apart. A whole image is decoded once and kept in the store for the other
// tiles; one too large to be kept beside others (half the store, at four bytes a pixel) is decoded
// in parts as MuPDF chooses.
void whole_images(void*, int w, int h, int l2factor, fz_irect* subarea) {
    const auto pixels = static_cast<std::size_t>(std::max(w >> l2factor, 1)) * static_cast<std::size_t>(std::max(h >> l2factor, 1));
    if (pixels > pdf_engine::limits::store_bytes / 8) return;
    *subarea = fz_irect{0, 0, w, h};
}

// Why MuPDF refused to open the bytes. Encryption it cannot handle (another security handler, or
// a version or revision of the standard one it lacks) is told apart from damage by the beginning
// of its text: these are the texts of the MuPDF build linked into the engine.
unsigned long open_error(int code, const char* message) {
    if (code == FZ_ERROR_MEMORY) return PDF_ENGINE_ERR_UNKNOWN;
    static constexpr const char* unsupported[] = {"unknown encryption", "unspecified encryption handler",
                                                  "unknown crypt revision"};
    for (const char* start : unsupported)
        if (message && std::strncmp(message, start, std::strlen(start)) == 0) return PDF_ENGINE_ERR_SECURITY;
    return PDF_ENGINE_ERR_FORMAT;
}

// Opens the document of `d` over the caller's bytes, without a copy.
unsigned long open_bytes(pdf_engine_document& d, const void* data, std::size_t size) {
    fz_context* ctx = d.ctx;
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    unsigned long error = PDF_ENGINE_ERR_SUCCESS;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx) {
        stream = fz_open_memory(ctx, static_cast<const unsigned char*>(data), size);
        doc = pdf_open_document_with_stream(ctx, stream);
    }
    fz_always(ctx) { fz_drop_stream(ctx, stream); }
    fz_catch(ctx) { error = open_error(fz_caught(ctx), fz_caught_message(ctx)); }
    d.doc = doc;
    return error;
}

// The password rule: a password that is given opens the document as its user's or its owner's;
// the empty password opens only documents that need none or whose user password is empty.
// (MuPDF tries the empty password as either while it opens the document.)
unsigned long authenticate(pdf_engine_document& d, const char* password) {
    const bool given = password && *password;
    int granted = 0;
    if (pdf_engine::guarded(d.ctx, [&] { granted = pdf_authenticate_password(d.ctx, d.doc, given ? password : ""); }) !=
        FZ_ERROR_NONE)
        return PDF_ENGINE_ERR_FORMAT;
    // Bit 0: no password needed; bit 1: the user's; bit 2: the owner's.
    const bool opens = given ? granted != 0 : (granted & 3) != 0;
    return opens ? PDF_ENGINE_ERR_SUCCESS : PDF_ENGINE_ERR_PASSWORD;
}

// The page's own rotation as MuPDF turns it: where the page's x axis points on the display.
int turns_of(const fz_matrix& m) {
    if (std::fabs(m.a) >= std::fabs(m.b)) return m.a >= 0 ? 0 : 2;
    return m.b > 0 ? 1 : 3;
}

}  // namespace

pdf_engine_document::~pdf_engine_document() {
    if (doc) pdf_engine::guarded(ctx, [&] { pdf_drop_document(ctx, doc); });
    if (ctx) fz_drop_context(ctx);
}

pdf_engine_page::~pdf_engine_page() {
    if (!document) return;
    fz_context* ctx = document->ctx;
    if (list) pdf_engine::guarded(ctx, [&] { fz_drop_display_list(ctx, list); });
    if (page) pdf_engine::guarded(ctx, [&] { fz_drop_page(ctx, &page->super); });
    // The last page of a document closed before it takes the document with it.
    if (--document->open_pages == 0 && document->closed) delete document;
}

namespace pdf_engine {

void displayed_size(const pdf_engine_page& page, double& width, double& height) {
    const double w = static_cast<double>(page.box.x1) - page.box.x0;
    const double h = static_cast<double>(page.box.y1) - page.box.y0;
    const bool sideways = page.turns % 2 == 1;
    width = sideways ? h : w;
    height = sideways ? w : h;
}

std::optional<Transform> device_transform(const pdf_engine_page& page, int start_x, int start_y, int size_x,
                                          int size_y, int rotate) {
    const double x0 = page.bounds.x0, y0 = page.bounds.y0;
    const double w = static_cast<double>(page.bounds.x1) - x0, h = static_cast<double>(page.bounds.y1) - y0;
    if (!(w > 0 && h > 0) || size_x <= 0 || size_y <= 0) return std::nullopt;
    // The displayed page from its top-left corner, turned clockwise on a y-downwards raster:
    // first into a shown page of shown_w by shown_h, then scaled to the size.
    Transform t;
    double shown_w = w, shown_h = h;
    switch (((rotate % 4) + 4) % 4) {
    case 1: t = {0, 1, -1, 0, h + y0, -x0}, shown_w = h, shown_h = w; break;
    case 2: t = {-1, 0, 0, -1, w + x0, h + y0}; break;
    case 3: t = {0, -1, 1, 0, -y0, w + x0}, shown_w = h, shown_h = w; break;
    default: t = {1, 0, 0, 1, -x0, -y0}; break;
    }
    const double sx = size_x / shown_w, sy = size_y / shown_h;
    return Transform{t.a * sx, t.b * sy, t.c * sx, t.d * sy, t.e * sx + start_x, t.f * sy + start_y};
}

}  // namespace pdf_engine

extern "C" {

PDF_ENGINE_EXPORT void FPDF_InitLibrary(void) {
    // Nothing is shared between documents: each makes its own context as it loads.
}

PDF_ENGINE_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data, size_t size, const char* password) {
    if (!data && size > 0) {
        last_error = PDF_ENGINE_ERR_FILE;
        return nullptr;
    }
    std::unique_ptr<pdf_engine_document> document(new (std::nothrow) pdf_engine_document);
    if (document) document->ctx = fz_new_context(nullptr, nullptr, pdf_engine::limits::store_bytes);
    if (!document || !document->ctx) {
        last_error = PDF_ENGINE_ERR_UNKNOWN;
        return nullptr;
    }
    fz_set_warning_callback(document->ctx, quiet, nullptr);
    fz_set_error_callback(document->ctx, quiet, nullptr);
    fz_tune_image_decode(document->ctx, whole_images, nullptr);

    unsigned long error = open_bytes(*document, data, size);
    if (error == PDF_ENGINE_ERR_SUCCESS) error = authenticate(*document, password);
    if (error == PDF_ENGINE_ERR_SUCCESS) {
        int count = 0;
        pdf_document* doc = document->doc;
        fz_context* ctx = document->ctx;
        // A document whose page tree cannot be read is damaged beyond repair.
        if (pdf_engine::guarded(ctx, [&] { count = pdf_count_pages(ctx, doc); }) != FZ_ERROR_NONE || count < 0)
            error = PDF_ENGINE_ERR_FORMAT;
        document->page_count = count;
    }
    if (error != PDF_ENGINE_ERR_SUCCESS) {
        last_error = error;
        return nullptr;
    }
    return document.release();
}

PDF_ENGINE_EXPORT unsigned long FPDF_GetLastError(void) { return last_error; }

PDF_ENGINE_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document) { return document ? document->page_count : 0; }

PDF_ENGINE_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document) {
    if (!document) return;
    if (document->open_pages > 0)
        document->closed = true;
    else
        delete document;
}

PDF_ENGINE_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index) {
    if (!document || document->closed || page_index < 0 || page_index >= document->page_count) return nullptr;
    std::unique_ptr<pdf_engine_page> page(new (std::nothrow) pdf_engine_page);
    if (!page) return nullptr;
    fz_context* ctx = document->ctx;
    pdf_document* doc = document->doc;
    pdf_page* loaded = nullptr;
    if (pdf_engine::guarded(ctx, [&] { loaded = pdf_load_page(ctx, doc, page_index); }) != FZ_ERROR_NONE || !loaded)
        return nullptr;
    page->document = document;
    page->index = page_index;
    page->page = loaded;
    ++document->open_pages;

    fz_rect box{};
    fz_matrix ctm = fz_identity;
    if (pdf_engine::guarded(ctx, [&] { pdf_page_transform(ctx, loaded, &box, &ctm); }) != FZ_ERROR_NONE) return nullptr;
    page->box = box;
    page->page_ctm = ctm;
    page->bounds = fz_transform_rect(box, ctm);
    page->turns = turns_of(ctm);
    return page.release();
}

PDF_ENGINE_EXPORT void FPDF_ClosePage(FPDF_PAGE page) { delete page; }

PDF_ENGINE_EXPORT float FPDF_GetPageWidthF(FPDF_PAGE page) {
    double width = 0, height = 0;
    if (page) pdf_engine::displayed_size(*page, width, height);
    return static_cast<float>(width);
}

PDF_ENGINE_EXPORT float FPDF_GetPageHeightF(FPDF_PAGE page) {
    double width = 0, height = 0;
    if (page) pdf_engine::displayed_size(*page, width, height);
    return static_cast<float>(height);
}

PDF_ENGINE_EXPORT int FPDFPage_GetRotation(FPDF_PAGE page) { return page ? page->turns : -1; }

}  // extern "C"
