/* The C interface of a PDF engine library as tavlix-pdf loads it at run time: a document read
 * from memory, its pages' sizes, rotations and labels, pages drawn into BGRA bitmaps, and the
 * link annotations of a page with their destinations. The program binds each function by its
 * name; our engine (libpdfium.so) and the scripted engine of the tests both export all of them.
 *
 * Coordinates: "page space" is the page's own unrotated user space in points, y growing upwards.
 * A page's width and height are those of the page as displayed: its crop box with the page's own
 * rotation applied. "Device" coordinates are pixels of a raster of the displayed page, y growing
 * downwards. */
#ifndef KORVEL_PDF_ENGINE_API_H
#define KORVEL_PDF_ENGINE_API_H

#include <stddef.h>
#include <stdint.h>

#if defined(PDF_ENGINE_BUILD)
#define PDF_ENGINE_EXPORT __attribute__((visibility("default")))
#else
#define PDF_ENGINE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pdf_engine_document* FPDF_DOCUMENT;
typedef struct pdf_engine_page* FPDF_PAGE;
typedef struct pdf_engine_bitmap* FPDF_BITMAP;
typedef struct pdf_engine_link* FPDF_LINK;
typedef struct pdf_engine_dest* FPDF_DEST;
typedef struct pdf_engine_action* FPDF_ACTION;
typedef int FPDF_BOOL;
typedef uint32_t FPDF_DWORD;

/* A rectangle in page space: top is the larger y, bottom the smaller. */
typedef struct {
    float left;
    float top;
    float right;
    float bottom;
} FPDF_RECTF;

/* What FPDF_GetLastError gives after a document failed to load. */
enum {
    PDF_ENGINE_ERR_SUCCESS = 0,
    PDF_ENGINE_ERR_UNKNOWN = 1,
    PDF_ENGINE_ERR_FILE = 2,     /* the bytes cannot be read */
    PDF_ENGINE_ERR_FORMAT = 3,   /* not a PDF, or damaged beyond repair */
    PDF_ENGINE_ERR_PASSWORD = 4, /* the password is wrong or missing */
    PDF_ENGINE_ERR_SECURITY = 5, /* a security handler the engine lacks */
    PDF_ENGINE_ERR_PAGE = 6
};

/* The one bitmap format: four bytes per pixel in the order blue, green, red, alpha. */
enum { PDF_ENGINE_BITMAP_BGRA = 4 };

/* Rendering flags: draw the page's annotations. */
enum { FPDF_ANNOT = 1 };

/* Action types. */
enum {
    PDF_ENGINE_ACTION_UNSUPPORTED = 0,
    PDF_ENGINE_ACTION_GOTO = 1,        /* a destination in this document */
    PDF_ENGINE_ACTION_REMOTE_GOTO = 2, /* a destination in another document */
    PDF_ENGINE_ACTION_URI = 3,
    PDF_ENGINE_ACTION_LAUNCH = 4,
    PDF_ENGINE_ACTION_EMBEDDED_GOTO = 5
};

/* Prepares the engine; called once, before anything else. */
PDF_ENGINE_EXPORT void FPDF_InitLibrary(void);

/* A document read from `size` bytes at `data`, which must stay unchanged and alive until the
 * document is closed; `password` may be NULL or empty. NULL on failure, with the reason in
 * FPDF_GetLastError. */
PDF_ENGINE_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data, size_t size, const char* password);
PDF_ENGINE_EXPORT unsigned long FPDF_GetLastError(void);
PDF_ENGINE_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document);
PDF_ENGINE_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document);

/* The label of a 0-based page as UTF-16LE with a terminating zero unit. Gives the label's size
 * in bytes, terminator included, or 0 when the page has no label (also when the document has no
 * page labels at all, and for a label of more than 32,768 units); copies it into `buffer` only
 * when `length` is at least that size. */
PDF_ENGINE_EXPORT unsigned long FPDF_GetPageLabel(FPDF_DOCUMENT document, int page_index, void* buffer,
                                                  unsigned long length);

/* A 0-based page; NULL when there is no such page or it cannot be loaded. */
PDF_ENGINE_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
PDF_ENGINE_EXPORT void FPDF_ClosePage(FPDF_PAGE page);
/* The displayed width and height in points, and the page's own rotation in clockwise quarter
 * turns (0 to 3), -1 when unknown. */
PDF_ENGINE_EXPORT float FPDF_GetPageWidthF(FPDF_PAGE page);
PDF_ENGINE_EXPORT float FPDF_GetPageHeightF(FPDF_PAGE page);
PDF_ENGINE_EXPORT int FPDFPage_GetRotation(FPDF_PAGE page);

/* A bitmap of `format` (only PDF_ENGINE_BITMAP_BGRA), in the engine's memory when `first_scan`
 * is NULL, else in the caller's memory with rows `stride` bytes apart. NULL on failure. */
PDF_ENGINE_EXPORT FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride);
/* Fills a rectangle with a colour given as 0xAARRGGBB. */
PDF_ENGINE_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                                                FPDF_DWORD color);
/* The pixels, rows top to bottom, `stride` bytes apart, `height` rows. */
PDF_ENGINE_EXPORT void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap);
PDF_ENGINE_EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap);
PDF_ENGINE_EXPORT int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap);
PDF_ENGINE_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);

/* Draws the displayed page, scaled to `size_x` x `size_y` pixels with its top-left corner at
 * (`start_x`, `start_y`) of the bitmap, turned by `rotate` further clockwise quarter turns, over
 * what the bitmap holds; what falls outside the bitmap is cut off. With FPDF_ANNOT in `flags` the
 * annotations are drawn too. */
PDF_ENGINE_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                                             int size_y, int rotate, int flags);

/* The page's link annotations in their order: from position *start_pos, the next link; *start_pos
 * moves past it. False when there are no more. A link lives as long as its page. */
PDF_ENGINE_EXPORT FPDF_BOOL FPDFLink_Enumerate(FPDF_PAGE page, int* start_pos, FPDF_LINK* link);
/* The link's area in page space, corners ordered; false when it has none. */
PDF_ENGINE_EXPORT FPDF_BOOL FPDFLink_GetAnnotRect(FPDF_LINK link, FPDF_RECTF* rect);
/* The link's own destination (named ones looked up), NULL when it has none or it cannot be
 * found. */
PDF_ENGINE_EXPORT FPDF_DEST FPDFLink_GetDest(FPDF_DOCUMENT document, FPDF_LINK link);
/* The link's action, NULL when it has none. */
PDF_ENGINE_EXPORT FPDF_ACTION FPDFLink_GetAction(FPDF_LINK link);
PDF_ENGINE_EXPORT unsigned long FPDFAction_GetType(FPDF_ACTION action);
/* The destination of a go-to action in this document (named ones looked up), or NULL. */
PDF_ENGINE_EXPORT FPDF_DEST FPDFAction_GetDest(FPDF_DOCUMENT document, FPDF_ACTION action);
/* The 0-based page a destination shows, -1 when it is no page of the document. */
PDF_ENGINE_EXPORT int FPDFDest_GetDestPageIndex(FPDF_DOCUMENT document, FPDF_DEST dest);

/* Maps a point of page space to the device pixel of the displayed page drawn as
 * FPDF_RenderPageBitmap would draw it with the same start, size and rotate; rounds to the
 * nearest pixel. */
PDF_ENGINE_EXPORT FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                                              int rotate, double page_x, double page_y, int* device_x, int* device_y);

#ifdef __cplusplus
}
#endif

#endif
