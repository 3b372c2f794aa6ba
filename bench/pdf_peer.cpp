// The PDF helper benchmark's peer: MuPDF itself, in-process, as a program that keeps one document
// open and draws tiles of its first page as asked, without a protocol, a pipe for the pixels or
// a copy. bench_pdf_helper times it in turn with tavlix-pdf.
//
//   bench_pdf_peer FILE      opens FILE and its first page, prints "WIDTH HEIGHT" (points)
//   then per line "X Y W H SCALE" on standard input: draws that tile, prints "ok"
//
// A tile is drawn as a viewer over MuPDF draws it at its best: the page recorded once into a
// display list, each tile a white BGRA pixmap that the list is replayed into with the tile as its
// scissor, and images decoded whole once and kept in the store (by default MuPDF decodes the part
// of an image each tile shows, again for every tile).

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void quiet(void*, const char*) {}

void whole_images(void*, int w, int h, int, fz_irect* subarea) { *subarea = fz_irect{0, 0, w, h}; }

int fail(const char* what) {
    std::fprintf(stderr, "bench_pdf_peer: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail("usage: bench_pdf_peer FILE");
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) return fail("cannot open the file");
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);

    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) return fail("no context");
    fz_set_warning_callback(ctx, quiet, nullptr);
    fz_set_error_callback(ctx, quiet, nullptr);
    fz_tune_image_decode(ctx, whole_images, nullptr);
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    pdf_page* page = nullptr;
    fz_display_list* list = nullptr;
    fz_rect bounds{};
    fz_var(stream);
    fz_var(doc);
    fz_var(page);
    fz_try(ctx) {
        stream = fz_open_memory(ctx, bytes.data(), bytes.size());
        doc = pdf_open_document_with_stream(ctx, stream);
        page = pdf_load_page(ctx, doc, 0);
        bounds = fz_bound_page(ctx, &page->super);
    }
    fz_catch(ctx) { return fail(fz_caught_message(ctx)); }
    std::printf("%g %g\n", bounds.x1 - bounds.x0, bounds.y1 - bounds.y0);
    std::fflush(stdout);

    int x = 0, y = 0, w = 0, h = 0;
    double scale = 1;
    while (std::scanf("%d %d %d %d %lf", &x, &y, &w, &h, &scale) == 5) {
        fz_pixmap* pixmap = nullptr;
        fz_device* device = nullptr;
        fz_var(pixmap);
        fz_var(device);
        fz_var(list);
        fz_try(ctx) {
            if (!list) list = fz_new_display_list_from_page(ctx, &page->super);
            pixmap = fz_new_pixmap(ctx, fz_device_bgr(ctx), w, h, nullptr, 1);
            fz_clear_pixmap_with_value(ctx, pixmap, 255);
            const fz_irect tile{0, 0, w, h};
            device = fz_new_draw_device(ctx, fz_identity, pixmap);
            const fz_matrix ctm = fz_concat(fz_translate(-bounds.x0, -bounds.y0),
                                            fz_concat(fz_scale(scale, scale), fz_translate(-x, -y)));
            fz_run_display_list(ctx, list, device, ctm, fz_rect_from_irect(tile), nullptr);
            fz_close_device(ctx, device);
        }
        fz_always(ctx) {
            fz_drop_device(ctx, device);
            fz_drop_pixmap(ctx, pixmap);
        }
        fz_catch(ctx) { return fail(fz_caught_message(ctx)); }
        std::printf("ok\n");
        std::fflush(stdout);
    }
    fz_drop_display_list(ctx, list);
    fz_drop_page(ctx, &page->super);
    pdf_drop_document(ctx, doc);
    fz_drop_stream(ctx, stream);
    fz_drop_context(ctx);
    return 0;
}
