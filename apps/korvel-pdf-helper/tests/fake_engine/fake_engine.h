#pragma once
// The scripted PDF engine of the helper's tests. It exports the whole engine interface
// (pdf_engine_api.h) and two functions of its own for the call log.
//
// A document is "%PDF-" followed by the rest of its first line, then one instruction per line:
//   page W H [ROT]            the next page: displayed width and height in points, rotation
//                             (any integer; FPDFPage_GetRotation gives it as it stands)
//   count N                   FPDF_GetPageCount gives N instead of the number of pages
//   error N                   loading fails and FPDF_GetLastError gives N
//   label P [UNIT...]         page P's label: UTF-16 code units in hexadecimal (a terminator is
//                             added); FPDF_GetPageLabel gives 0 for a page without one
//   label-text P TEXT         the same from UTF-8 text
//   link P L T R B KIND [N]   a link of page P with the page-space corners (L, T) and (R, B);
//                             KIND is dest N (its own destination, page N), goto N (a go-to
//                             action to page N), goto-nodest, uri (a web link), none (neither)
//                             or norect (no area)
//   load-fail P               FPDF_LoadPage fails for page P
//   stride-delta D            bitmaps report their stride D bytes longer (shorter when negative)
//   height-delta D            bitmaps report D rows more (fewer when negative)
//   no-bitmap                 FPDFBitmap_CreateEx fails
//   crash NAME                the process aborts when the function NAME is called
//   delay NAME MS             the function NAME first sleeps MS milliseconds
// Anything else, or bytes that do not begin with "%PDF-", fail to load with error 3.
//
// Page space maps to device pixels without rotation: x scaled by size_x / W, y flipped and
// scaled by size_y / H; a NaN coordinate cannot be mapped. A page drawn into a bitmap gives
// each pixel of its raster the colour fake_engine_pixel(page, x, y) of its raster position.

#include <cstdint>

// Blue, green, red, alpha of the raster pixel (x, y) of a page.
inline void fake_engine_pixel(int page, int x, int y, std::uint8_t out[4]) {
    out[0] = static_cast<std::uint8_t>(x);
    out[1] = static_cast<std::uint8_t>(y);
    out[2] = static_cast<std::uint8_t>((x >> 8) + ((y >> 8) << 4) + page * 64);
    out[3] = 0xFF;
}

extern "C" {
// Every call so far, one line each: the function's name and its arguments.
const char* fake_engine_log();
void fake_engine_clear_log();
}
