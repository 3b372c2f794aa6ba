// Bitmaps and drawing. A bitmap is a cairo image surface of format ARGB32, whose pixels on a
// little-endian machine are the bytes blue, green, red, alpha. Cairo keeps colours premultiplied
// by alpha; every pixel a page is drawn over here is opaque (the helper fills the bitmap with
// white first), where premultiplied and plain colours are the same bytes.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine.hpp"

struct pdf_engine_bitmap {
    cairo_surface_t* surface = nullptr;

    explicit pdf_engine_bitmap(cairo_surface_t* s) : surface(s) {}
    pdf_engine_bitmap(const pdf_engine_bitmap&) = delete;
    pdf_engine_bitmap& operator=(const pdf_engine_bitmap&) = delete;
    ~pdf_engine_bitmap() { cairo_surface_destroy(surface); }
};

namespace {

std::uint32_t premultiplied(FPDF_DWORD argb) {
    const std::uint32_t a = argb >> 24;
    auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | scale(argb >> 16 & 0xFF) << 16 | scale(argb >> 8 & 0xFF) << 8 | scale(argb & 0xFF);
}

}  // namespace

extern "C" {

PDF_ENGINE_EXPORT FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride) {
    if (format != PDF_ENGINE_BITMAP_BGRA || width <= 0 || height <= 0) return nullptr;
    cairo_surface_t* surface = nullptr;
    if (first_scan) {
        if (stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) || stride % 4 != 0) return nullptr;
        surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(first_scan), CAIRO_FORMAT_ARGB32,
                                                      width, height, stride);
    } else {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    }
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::make_unique<pdf_engine_bitmap>(surface).release();
}

PDF_ENGINE_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                                                FPDF_DWORD color) {
    if (!bitmap) return 0;
    cairo_surface_t* s = bitmap->surface;
    cairo_surface_flush(s);
    const int x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int x1 = std::min<long>(static_cast<long>(left) + width, cairo_image_surface_get_width(s));
    const int y1 = std::min<long>(static_cast<long>(top) + height, cairo_image_surface_get_height(s));
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const std::uint32_t pixel = premultiplied(color);
    for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        std::fill(row + x0, row + std::max(x0, x1), pixel);
    }
    if (x1 > x0 && y1 > y0) cairo_surface_mark_dirty_rectangle(s, x0, y0, x1 - x0, y1 - y0);
    return 1;
}

PDF_ENGINE_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                                             int size_y, int rotate, int flags) {
    if (!bitmap || !page || size_x <= 0 || size_y <= 0) return;
    double width = 0, height = 0;
    pdf_engine::displayed_size(*page, width, height);
    if (!(width > 0 && height > 0)) return;

    cairo_t* cr = cairo_create(bitmap->surface);
    cairo_rectangle(cr, start_x, start_y, size_x, size_y);
    cairo_clip(cr);
    cairo_translate(cr, start_x, start_y);
    // The displayed page, turned by `rotate` more quarter turns, fills size_x by size_y.
    const int turns = ((rotate % 4) + 4) % 4;
    const bool sideways = turns % 2 == 1;
    cairo_scale(cr, size_x / (sideways ? height : width), size_y / (sideways ? width : height));
    switch (turns) {
    case 1:
        cairo_translate(cr, height, 0);
        cairo_rotate(cr, M_PI / 2);
        break;
    case 2:
        cairo_translate(cr, width, height);
        cairo_rotate(cr, M_PI);
        break;
    case 3:
        cairo_translate(cr, 0, width);
        cairo_rotate(cr, 3 * M_PI / 2);
        break;
    default: break;
    }
    if (flags & FPDF_ANNOT)
        poppler_page_render(page->page, cr);
    else
        poppler_page_render_for_printing_with_options(page->page, cr, POPPLER_PRINT_DOCUMENT);
    cairo_destroy(cr);
    cairo_surface_flush(bitmap->surface);
}

PDF_ENGINE_EXPORT void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) {
    if (!bitmap) return nullptr;
    cairo_surface_flush(bitmap->surface);
    return cairo_image_surface_get_data(bitmap->surface);
}

PDF_ENGINE_EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) {
    return bitmap ? cairo_image_surface_get_stride(bitmap->surface) : 0;
}

PDF_ENGINE_EXPORT int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap) {
    return bitmap ? cairo_image_surface_get_height(bitmap->surface) : 0;
}

PDF_ENGINE_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) { std::unique_ptr<pdf_engine_bitmap> owned(bitmap); }

}  // extern "C"
