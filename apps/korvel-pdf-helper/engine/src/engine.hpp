#pragma once
// The engine's handles. Documents and pages are read twice from the same bytes: through Poppler's
// GLib binding, which loads, measures and draws them with cairo, and through Poppler's core
// classes for the facts the binding does not give (a page's own rotation, whether the document
// has page labels at all, link areas in page space, which security handler refused it).

#include <glib.h>
#include <poppler.h>

#include <Object.h>
#include <Stream.h>

#include <PDFDoc.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdf_engine_api.h"

struct pdf_engine_dest {
    int page_index = -1;
};

struct pdf_engine_document {
    GBytes* bytes = nullptr;              // the caller's memory, not a copy
    PopplerDocument* document = nullptr;  // the binding's document
    std::unique_ptr<PDFDoc> core;         // the same bytes in the core classes
    bool has_page_labels = false;
    // The destinations of the name tree by name, read at the first lookup.
    std::optional<std::map<std::string, pdf_engine_dest>> named_destinations;

    pdf_engine_document() = default;
    pdf_engine_document(const pdf_engine_document&) = delete;
    pdf_engine_document& operator=(const pdf_engine_document&) = delete;
    ~pdf_engine_document() {
        core.reset();
        if (document) g_object_unref(document);
        if (bytes) g_bytes_unref(bytes);
    }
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
    PopplerPage* page = nullptr;  // a reference of the binding's page
    Page* core = nullptr;         // owned by the core document
    // The page's link annotations, read at the first enumeration.
    std::optional<std::vector<std::unique_ptr<pdf_engine_link>>> links;

    pdf_engine_page() = default;
    pdf_engine_page(const pdf_engine_page&) = delete;
    pdf_engine_page& operator=(const pdf_engine_page&) = delete;
    ~pdf_engine_page() {
        if (page) g_object_unref(page);
    }
};

namespace pdf_engine {

// The page's own rotation in clockwise quarter turns: 0 to 3.
int rotation_turns(const pdf_engine_page& page);
// The page's displayed width and height in points.
void displayed_size(const pdf_engine_page& page, double& width, double& height);

}  // namespace pdf_engine
