// Bitmaps and drawing. A bitmap is four bytes a pixel, blue, green, red, alpha, which is MuPDF's
// BGR pixmap with alpha; MuPDF keeps colours premultiplied by alpha, and every pixel a page is
// drawn over here is opaque (the helper fills the bitmap with white first), where premultiplied
// and plain colours are the same bytes.
//
// A page is drawn from the list of what it draws, recorded once at its first drawing: a tile then
// replays only what falls into it instead of interpreting the page's content again.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "engine.hpp"

struct pdf_engine_bitmap {
    std::unique_ptr<std::uint8_t[]> owned;  // none when the bitmap is in the caller's memory
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

namespace {

using pdf_engine::guarded;

std::uint32_t premultiplied(FPDF_DWORD argb) {
    const std::uint32_t a = argb >> 24;
    auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return a << 24 | scale(argb >> 16 & 0xFF) << 16 | scale(argb >> 8 & 0xFF) << 8 | scale(argb & 0xFF);
}

// The list of what the page draws, with or without its annotations; none when the page cannot be
// recorded, and it is then drawn directly.
fz_display_list* page_list(pdf_engine_page& page, bool annotations) {
    fz_context* ctx = page.document->ctx;
    if (page.list && page.list_has_annotations == annotations) return page.list;
    if (page.list) guarded(ctx, [&] { fz_drop_display_list(ctx, page.list); });
    page.list = nullptr;
    fz_display_list* list = nullptr;
    fz_page* shown = &page.page->super;
    if (guarded(ctx, [&] {
            list = annotations ? fz_new_display_list_from_page(ctx, shown) : fz_new_display_list_from_page_contents(ctx, shown);
        }) != FZ_ERROR_NONE)
        return nullptr;
    page.list = list;
    page.list_has_annotations = annotations;
    return list;
}

// Draws the page over the bitmap's pixels inside `clip`. A failure part way leaves what was drawn.
void draw(pdf_engine_page& page, pdf_engine_bitmap& bitmap, fz_matrix ctm, fz_irect clip, bool annotations) {
    fz_context* ctx = page.document->ctx;
    fz_display_list* list = page_list(page, annotations);
    fz_page* shown = &page.page->super;
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    fz_var(pixmap);
    fz_var(device);
    fz_try(ctx) {
        pixmap = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), bitmap.width, bitmap.height, nullptr, 1, bitmap.stride,
                                         bitmap.data);
        device = fz_new_draw_device_with_bbox(ctx, fz_identity, pixmap, &clip);
        if (list)
            fz_run_display_list(ctx, list, device, ctm, fz_rect_from_irect(clip), nullptr);
        else if (annotations)
            fz_run_page(ctx, shown, device, ctm, nullptr);
        else
            fz_run_page_contents(ctx, shown, device, ctm, nullptr);
        fz_close_device(ctx, device);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx) {}
}

}  // namespace

extern "C" {

PDF_ENGINE_EXPORT FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride) {
    if (format != PDF_ENGINE_BITMAP_BGRA || width <= 0 || height <= 0) return nullptr;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::unique_ptr<pdf_engine_bitmap> bitmap(new (std::nothrow) pdf_engine_bitmap);
    if (!bitmap) return nullptr;
    if (first_scan) {
        if (stride < 0 || static_cast<std::size_t>(stride) < row) return nullptr;
        bitmap->data = static_cast<std::uint8_t*>(first_scan);
        bitmap->stride = stride;
    } else {
        // Rows are packed; the whole bitmap stays within the engine's limit.
        if (row > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
            row * static_cast<std::size_t>(height) > pdf_engine::limits::bitmap_bytes)
            return nullptr;
        // Left as it comes: the caller fills what it needs before anything is drawn.
        bitmap->owned.reset(new (std::nothrow) std::uint8_t[row * static_cast<std::size_t>(height)]);
        if (!bitmap->owned) return nullptr;
        bitmap->data = bitmap->owned.get();
        bitmap->stride = static_cast<int>(row);
    }
    bitmap->width = width;
    bitmap->height = height;
    return bitmap.release();
}

PDF_ENGINE_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                                                FPDF_DWORD color) {
    if (!bitmap) return 0;
    const long x0 = std::max(left, 0), y0 = std::max(top, 0);
    const long x1 = std::min<long>(static_cast<long>(left) + width, bitmap->width);
    const long y1 = std::min<long>(static_cast<long>(top) + height, bitmap->height);
    const std::uint32_t pixel = premultiplied(color);
    if (x1 <= x0) return 1;
    for (long y = y0; y < y1; ++y) {
        std::uint8_t* row = bitmap->data + static_cast<std::ptrdiff_t>(y) * bitmap->stride + x0 * 4;
        if (pixel == 0xFFFFFFFF || pixel == 0)
            std::memset(row, static_cast<int>(pixel & 0xFF), static_cast<std::size_t>(x1 - x0) * 4);
        else
            for (long x = 0; x < x1 - x0; ++x) std::memcpy(row + x * 4, &pixel, 4);
    }
    return 1;
}

PDF_ENGINE_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                                             int size_y, int rotate, int flags) {
    if (!bitmap || !page) return;
    const auto t = pdf_engine::device_transform(*page, start_x, start_y, size_x, size_y, rotate);
    if (!t) return;
    // Only the part of the bitmap that the page's raster covers is drawn into: what lies outside
    // the crop box stays as it is.
    auto clamp = [](long long v) { return static_cast<int>(std::clamp<long long>(v, 0, std::numeric_limits<int>::max())); };
    const fz_irect clip{clamp(start_x), clamp(start_y), clamp(std::min<long long>(static_cast<long long>(start_x) + size_x, bitmap->width)),
                        clamp(std::min<long long>(static_cast<long long>(start_y) + size_y, bitmap->height))};
    if (clip.x1 <= clip.x0 || clip.y1 <= clip.y0) return;
    const fz_matrix ctm{static_cast<float>(t->a), static_cast<float>(t->b), static_cast<float>(t->c),
                        static_cast<float>(t->d), static_cast<float>(t->e), static_cast<float>(t->f)};
    draw(*page, *bitmap, ctm, clip, (flags & FPDF_ANNOT) != 0);
}

PDF_ENGINE_EXPORT void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) { return bitmap ? bitmap->data : nullptr; }

PDF_ENGINE_EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) { return bitmap ? bitmap->stride : 0; }

PDF_ENGINE_EXPORT int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap) { return bitmap ? bitmap->height : 0; }

PDF_ENGINE_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) { delete bitmap; }

}  // extern "C"
