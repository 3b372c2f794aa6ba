// Link annotations, their destinations and actions, read from the page's /Annots, and the mapping
// of page space to device pixels.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine.hpp"

namespace {

using pdf_engine::guarded;

// What no destination found is, beside the pages (0 up) and no page (-1).
constexpr int not_found = -2;

// The page an explicit destination shows: its first element is a page object, or (not in the
// standard, but written by some) a 0-based page number; -1 for anything else.
int page_of_array(pdf_engine_document& d, pdf_obj* array) {
    fz_context* ctx = d.ctx;
    int index = -1;
    guarded(ctx, [&] {
        if (pdf_array_len(ctx, array) < 1) return;
        pdf_obj* first = pdf_array_get(ctx, array, 0);
        if (pdf_is_number(ctx, first)) {
            const int n = pdf_to_int(ctx, first);
            index = n >= 0 && n < d.page_count ? n : -1;
        } else if (pdf_is_dict(ctx, first)) {
            index = pdf_lookup_page_number(ctx, d.doc, first);
        }
    });
    return index < d.page_count ? std::max(index, -1) : -1;
}

// The value a name or string names: looked up in the name tree of destinations, then in the
// catalog's /Dests dictionary, both ways for either (writers mix them up); null when neither
// has it.
pdf_obj* named_destination(fz_context* ctx, pdf_document* doc, pdf_obj* name) {
    pdf_obj* key = nullptr;
    pdf_obj* found = nullptr;
    fz_var(key);
    fz_var(found);
    fz_try(ctx) {
        const bool is_name = pdf_is_name(ctx, name);
        const char* text = is_name ? pdf_to_name(ctx, name) : pdf_to_str_buf(ctx, name);
        key = is_name ? pdf_new_string(ctx, text, std::strlen(text)) : pdf_keep_obj(ctx, name);
        found = pdf_lookup_name(ctx, doc, PDF_NAME(Dests), key);
        if (!found) found = pdf_dict_gets(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Dests"), text);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, key); }
    fz_catch(ctx) { found = nullptr; }
    return found;
}

// A destination object: an explicit array, or the name of one the document defines, whose value
// is an array or a dictionary holding it under /D. not_found for a name the document does not
// define, or anything else.
int destination(pdf_engine_document& d, pdf_obj* object) {
    fz_context* ctx = d.ctx;
    pdf_obj* array = nullptr;
    bool named = false;
    guarded(ctx, [&] {
        if (pdf_is_array(ctx, object)) array = object;
        named = pdf_is_name(ctx, object) || pdf_is_string(ctx, object);
    });
    if (named) {
        pdf_obj* found = named_destination(ctx, d.doc, object);
        guarded(ctx, [&] {
            if (pdf_is_dict(ctx, found)) found = pdf_dict_get(ctx, found, PDF_NAME(D));
            if (pdf_is_array(ctx, found)) array = found;
        });
    }
    if (array) return page_of_array(d, array);
    return not_found;
}

std::optional<pdf_engine_dest> dest_of(int page) {
    if (page == not_found) return std::nullopt;
    return pdf_engine_dest{page};
}

// What one annotation of the page's /Annots holds, as MuPDF objects.
struct RawAnnotation {
    bool is_link = false;
    bool has_rect = false;
    float rect[4] = {};
    pdf_obj* dest = nullptr;
    pdf_obj* action = nullptr;
    pdf_obj* action_dest = nullptr;
    unsigned long action_type = PDF_ENGINE_ACTION_UNSUPPORTED;
};

RawAnnotation read_annotation(fz_context* ctx, pdf_obj* annots, int i) {
    RawAnnotation raw;
    guarded(ctx, [&] {
        pdf_obj* annot = pdf_array_get(ctx, annots, i);
        if (!pdf_is_dict(ctx, annot) || !pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Link)))
            return;
        raw.is_link = true;
        pdf_obj* rect = pdf_dict_get(ctx, annot, PDF_NAME(Rect));
        if (pdf_is_array(ctx, rect) && pdf_array_len(ctx, rect) == 4) {
            raw.has_rect = true;
            for (int k = 0; k < 4; ++k) {
                pdf_obj* n = pdf_array_get(ctx, rect, k);
                raw.has_rect = raw.has_rect && pdf_is_number(ctx, n);
                raw.rect[k] = pdf_to_real(ctx, n);
            }
        }
        raw.dest = pdf_dict_get(ctx, annot, PDF_NAME(Dest));
        if (pdf_is_null(ctx, raw.dest)) raw.dest = nullptr;
        pdf_obj* action = pdf_dict_get(ctx, annot, PDF_NAME(A));
        if (!pdf_is_dict(ctx, action)) return;
        raw.action = action;
        pdf_obj* kind = pdf_dict_get(ctx, action, PDF_NAME(S));
        if (pdf_name_eq(ctx, kind, PDF_NAME(GoTo))) {
            raw.action_type = PDF_ENGINE_ACTION_GOTO;
            raw.action_dest = pdf_dict_get(ctx, action, PDF_NAME(D));
        } else if (pdf_name_eq(ctx, kind, PDF_NAME(GoToR))) {
            raw.action_type = PDF_ENGINE_ACTION_REMOTE_GOTO;
        } else if (pdf_name_eq(ctx, kind, PDF_NAME(URI))) {
            raw.action_type = PDF_ENGINE_ACTION_URI;
        } else if (pdf_name_eq(ctx, kind, PDF_NAME(Launch))) {
            raw.action_type = PDF_ENGINE_ACTION_LAUNCH;
        } else if (pdf_is_name(ctx, kind) && std::strcmp(pdf_to_name(ctx, kind), "GoToE") == 0) {
            raw.action_type = PDF_ENGINE_ACTION_EMBEDDED_GOTO;
        }
    });
    return raw;
}

void read_links(pdf_engine_page& page) {
    auto& links = page.links.emplace();
    pdf_engine_document& d = *page.document;
    fz_context* ctx = d.ctx;
    pdf_obj* annots = nullptr;
    int count = 0;
    guarded(ctx, [&] {
        annots = pdf_dict_get(ctx, page.page->obj, PDF_NAME(Annots));
        count = pdf_is_array(ctx, annots) ? pdf_array_len(ctx, annots) : 0;
    });
    for (int i = 0; i < count; ++i) {
        const RawAnnotation raw = read_annotation(ctx, annots, i);
        if (!raw.is_link) continue;
        auto link = std::make_unique<pdf_engine_link>();
        if (raw.has_rect) {
            const float* v = raw.rect;
            link->rect = FPDF_RECTF{std::min(v[0], v[2]), std::max(v[1], v[3]), std::max(v[0], v[2]), std::min(v[1], v[3])};
        }
        if (raw.dest) link->dest = dest_of(destination(d, raw.dest));
        if (raw.action) {
            pdf_engine_action action;
            action.type = raw.action_type;
            if (raw.action_type == PDF_ENGINE_ACTION_GOTO && raw.action_dest)
                action.dest = dest_of(destination(d, raw.action_dest));
            link->action = action;
        }
        links.push_back(std::move(link));
    }
}

}  // namespace

extern "C" {

PDF_ENGINE_EXPORT FPDF_BOOL FPDFLink_Enumerate(FPDF_PAGE page, int* start_pos, FPDF_LINK* link) {
    if (!page || !start_pos || !link) return 0;
    try {
        if (!page->links) read_links(*page);
    } catch (...) {
        // Memory ran out while the links were read: those read so far are the page's links.
    }
    if (*start_pos < 0 || static_cast<std::size_t>(*start_pos) >= page->links->size()) return 0;
    *link = (*page->links)[static_cast<std::size_t>(*start_pos)].get();
    ++*start_pos;
    return 1;
}

PDF_ENGINE_EXPORT FPDF_BOOL FPDFLink_GetAnnotRect(FPDF_LINK link, FPDF_RECTF* rect) {
    if (!link || !rect || !link->rect) return 0;
    *rect = *link->rect;
    return 1;
}

PDF_ENGINE_EXPORT FPDF_DEST FPDFLink_GetDest(FPDF_DOCUMENT, FPDF_LINK link) {
    return link && link->dest ? &*link->dest : nullptr;
}

PDF_ENGINE_EXPORT FPDF_ACTION FPDFLink_GetAction(FPDF_LINK link) {
    return link && link->action ? &*link->action : nullptr;
}

PDF_ENGINE_EXPORT unsigned long FPDFAction_GetType(FPDF_ACTION action) {
    return action ? action->type : static_cast<unsigned long>(PDF_ENGINE_ACTION_UNSUPPORTED);
}

PDF_ENGINE_EXPORT FPDF_DEST FPDFAction_GetDest(FPDF_DOCUMENT, FPDF_ACTION action) {
    return action && action->dest ? &*action->dest : nullptr;
}

PDF_ENGINE_EXPORT int FPDFDest_GetDestPageIndex(FPDF_DOCUMENT, FPDF_DEST dest) { return dest ? dest->page_index : -1; }

PDF_ENGINE_EXPORT FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                                              int rotate, double page_x, double page_y, int* device_x, int* device_y) {
    if (!page || !device_x || !device_y) return 0;
    const auto t = pdf_engine::device_transform(*page, start_x, start_y, size_x, size_y, rotate);
    if (!t) return 0;
    // Page space to the displayed page as MuPDF draws it, then to the device.
    const fz_matrix& m = page->page_ctm;
    const double x = page_x * m.a + page_y * m.c + m.e;
    const double y = page_x * m.b + page_y * m.d + m.f;
    const double dx = std::round(t->a * x + t->c * y + t->e);
    const double dy = std::round(t->b * x + t->d * y + t->f);
    constexpr double lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
    if (!(dx >= lowest && dx <= highest && dy >= lowest && dy <= highest)) return 0;
    *device_x = static_cast<int>(dx);
    *device_y = static_cast<int>(dy);
    return 1;
}

}  // extern "C"
