// Link annotations, their destinations and actions, read from the page's /Annots with the core
// classes, and the mapping of page space to device pixels.

#include <Object.h>
#include <Stream.h>

#include <Catalog.h>
#include <Link.h>
#include <Page.h>

#include <cmath>
#include <limits>

#include "engine.hpp"

namespace {

// The 0-based page a destination shows, -1 for none. A page given as a number counts from 0.
int page_index(PDFDoc& doc, const LinkDest& dest) {
    if (!dest.isOk()) return -1;
    if (dest.isPageRef()) {
        const int number = doc.getCatalog()->findPage(dest.getPageRef());
        return number >= 1 ? number - 1 : -1;
    }
    const int number = dest.getPageNum();  // the core counts from 1
    return number >= 1 && number <= doc.getNumPages() ? number - 1 : -1;
}

// The name tree's destinations. They are read entry by entry: the core's lookup by name misses
// entries whose values are direct objects.
const std::map<std::string, pdf_engine_dest>& named_destinations(pdf_engine_document& document) {
    if (document.named_destinations) return *document.named_destinations;
    auto& named = document.named_destinations.emplace();
    PDFDoc& doc = *document.core;
    Catalog* catalog = doc.getCatalog();
    for (int i = 0; i < catalog->numDestNameTree(); ++i) {
        const GooString* name = catalog->getDestNameTreeName(i);
        std::unique_ptr<LinkDest> dest = catalog->getDestNameTreeDest(i);
        if (name && dest) named.emplace(name->toStr(), pdf_engine_dest{page_index(doc, *dest)});
    }
    return named;
}

// A destination object: an explicit array, or the name of one looked up in the document (a
// name in the catalog's /Dests, a string in its name tree). Nothing for a name the document does
// not define, or anything else.
std::optional<pdf_engine_dest> destination(pdf_engine_document& document, const Object& object) {
    PDFDoc& doc = *document.core;
    if (object.isArray()) return pdf_engine_dest{page_index(doc, LinkDest(object.getArray()))};
    std::optional<GooString> name;
    if (object.isName()) {
        name.emplace(object.getName());
    } else if (object.isString()) {
        const auto& named = named_destinations(document);
        if (auto it = named.find(object.getString()->toStr()); it != named.end()) return it->second;
        name.emplace(object.getString()->toStr());
    }
    if (!name) return std::nullopt;
    std::unique_ptr<LinkDest> found = doc.findDest(&*name);
    if (!found) return std::nullopt;
    return pdf_engine_dest{page_index(doc, *found)};
}

pdf_engine_action action_of(pdf_engine_document& doc, const Object& action) {
    pdf_engine_action out;
    const Object kind = action.dictLookup("S");
    if (kind.isName("GoTo")) {
        out.type = PDF_ENGINE_ACTION_GOTO;
        out.dest = destination(doc, action.dictLookup("D"));
    } else if (kind.isName("GoToR")) {
        out.type = PDF_ENGINE_ACTION_REMOTE_GOTO;
    } else if (kind.isName("URI")) {
        out.type = PDF_ENGINE_ACTION_URI;
    } else if (kind.isName("Launch")) {
        out.type = PDF_ENGINE_ACTION_LAUNCH;
    } else if (kind.isName("GoToE")) {
        out.type = PDF_ENGINE_ACTION_EMBEDDED_GOTO;
    }
    return out;
}

std::optional<FPDF_RECTF> rect_of(const Object& rect) {
    if (!rect.isArray() || rect.arrayGetLength() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const Object n = rect.arrayGet(i);
        if (!n.isNum()) return std::nullopt;
        v[i] = n.getNum();
    }
    return FPDF_RECTF{static_cast<float>(std::min(v[0], v[2])), static_cast<float>(std::max(v[1], v[3])),
                      static_cast<float>(std::max(v[0], v[2])), static_cast<float>(std::min(v[1], v[3]))};
}

void read_links(pdf_engine_page& page) {
    auto& links = page.links.emplace();
    pdf_engine_document& doc = *page.document;
    const Object annots = page.core->getAnnotsObject();
    if (!annots.isArray()) return;
    for (int i = 0; i < annots.arrayGetLength(); ++i) {
        const Object annot = annots.arrayGet(i);
        if (!annot.isDict() || !annot.dictLookup("Subtype").isName("Link")) continue;
        auto link = std::make_unique<pdf_engine_link>();
        link->rect = rect_of(annot.dictLookup("Rect"));
        if (const Object dest = annot.dictLookup("Dest"); !dest.isNull()) link->dest = destination(doc, dest);
        if (const Object action = annot.dictLookup("A"); action.isDict()) link->action = action_of(doc, action);
        links.push_back(std::move(link));
    }
}

}  // namespace

extern "C" {

PDF_ENGINE_EXPORT FPDF_BOOL FPDFLink_Enumerate(FPDF_PAGE page, int* start_pos, FPDF_LINK* link) {
    if (!page || !start_pos || !link) return 0;
    if (!page->links) read_links(*page);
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
    if (!page || !device_x || !device_y || size_x <= 0 || size_y <= 0) return 0;
    const PDFRectangle* box = page->core->getCropBox();
    const double w = box->x2 - box->x1, h = box->y2 - box->y1;
    if (!(w > 0 && h > 0)) return 0;
    // From the unrotated page's top-left corner, y downwards, then turned clockwise as shown.
    const double u = page_x - box->x1, v = box->y2 - page_y;
    double x = u, y = v, shown_w = w, shown_h = h;
    switch ((pdf_engine::rotation_turns(*page) + ((rotate % 4) + 4) % 4) % 4) {
    case 1: x = h - v, y = u, shown_w = h, shown_h = w; break;
    case 2: x = w - u, y = h - v; break;
    case 3: x = v, y = w - u, shown_w = h, shown_h = w; break;
    default: break;
    }
    const double dx = std::round(start_x + x * size_x / shown_w);
    const double dy = std::round(start_y + y * size_y / shown_h);
    constexpr double lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
    if (!(dx >= lowest && dx <= highest && dy >= lowest && dy <= highest)) return 0;
    *device_x = static_cast<int>(dx);
    *device_y = static_cast<int>(dy);
    return 1;
}

}  // extern "C"
