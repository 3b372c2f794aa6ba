/*
 * Opens a shared library at run time and fills a table of function pointers from it by name, which
 * callers then use in place of linked functions. Loading is all or nothing: one missing symbol
 * discards the half-filled object, and its destructor closes the handle. The pointers are good
 * only while the object lives.
 */
#include "library.hpp"

#include <dlfcn.h>

namespace pdf_helper {

namespace {

// dlerror hands out its pending message once and null when there is none. The text is copied at
// once because a later loader call may overwrite it.
std::string loader_text(const char* fallback) {
    const char* text = ::dlerror();
    return text ? std::string(text) : std::string(fallback);
}

template <class F>
bool bind(void* handle, const char* name, F& slot, std::string& why) {
    ::dlerror();
    // The loader's message is cleared just before the lookup, so a failure here cannot report an
    // older error.
    void* symbol = ::dlsym(handle, name);
    if (!symbol) {
        why = loader_text((std::string(name) + ": symbol not found").c_str());
        return false;
    }
    slot = reinterpret_cast<F>(symbol);
    return true;
}

}  // namespace

std::expected<std::unique_ptr<PdfiumLibrary>, std::string> PdfiumLibrary::load(const std::string& path) {
    // dlopen searches the loader's path for a bare file name; the file meant is the one here.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    auto library = std::make_unique<PdfiumLibrary>(Loading{});
    ::dlerror();
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the engine's symbols from satisfying references in libraries loaded later.
    library->handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library->handle_) return std::unexpected(loader_text("the library cannot be loaded"));

    std::string why;
    auto* l = library.get();
    // The chain stops at the first name that fails, so `why` describes that one and later slots
    // stay null.
    const bool bound = bind(l->handle_, "FPDF_InitLibrary", l->FPDF_InitLibrary, why) &&
                       bind(l->handle_, "FPDF_LoadMemDocument64", l->FPDF_LoadMemDocument64, why) &&
                       bind(l->handle_, "FPDF_GetLastError", l->FPDF_GetLastError, why) &&
                       bind(l->handle_, "FPDF_GetPageCount", l->FPDF_GetPageCount, why) &&
                       bind(l->handle_, "FPDF_CloseDocument", l->FPDF_CloseDocument, why) &&
                       bind(l->handle_, "FPDF_GetPageLabel", l->FPDF_GetPageLabel, why) &&
                       bind(l->handle_, "FPDF_LoadPage", l->FPDF_LoadPage, why) &&
                       bind(l->handle_, "FPDF_ClosePage", l->FPDF_ClosePage, why) &&
                       bind(l->handle_, "FPDF_GetPageWidthF", l->FPDF_GetPageWidthF, why) &&
                       bind(l->handle_, "FPDF_GetPageHeightF", l->FPDF_GetPageHeightF, why) &&
                       bind(l->handle_, "FPDFPage_GetRotation", l->FPDFPage_GetRotation, why) &&
                       bind(l->handle_, "FPDFBitmap_CreateEx", l->FPDFBitmap_CreateEx, why) &&
                       bind(l->handle_, "FPDFBitmap_FillRect", l->FPDFBitmap_FillRect, why) &&
                       bind(l->handle_, "FPDFBitmap_GetBuffer", l->FPDFBitmap_GetBuffer, why) &&
                       bind(l->handle_, "FPDFBitmap_GetStride", l->FPDFBitmap_GetStride, why) &&
                       bind(l->handle_, "FPDFBitmap_GetHeight", l->FPDFBitmap_GetHeight, why) &&
                       bind(l->handle_, "FPDFBitmap_Destroy", l->FPDFBitmap_Destroy, why) &&
                       bind(l->handle_, "FPDF_RenderPageBitmap", l->FPDF_RenderPageBitmap, why) &&
                       bind(l->handle_, "FPDFLink_Enumerate", l->FPDFLink_Enumerate, why) &&
                       bind(l->handle_, "FPDFLink_GetAnnotRect", l->FPDFLink_GetAnnotRect, why) &&
                       bind(l->handle_, "FPDFLink_GetDest", l->FPDFLink_GetDest, why) &&
                       bind(l->handle_, "FPDFLink_GetAction", l->FPDFLink_GetAction, why) &&
                       bind(l->handle_, "FPDFAction_GetType", l->FPDFAction_GetType, why) &&
                       bind(l->handle_, "FPDFAction_GetDest", l->FPDFAction_GetDest, why) &&
                       bind(l->handle_, "FPDFDest_GetDestPageIndex", l->FPDFDest_GetDestPageIndex, why) &&
                       bind(l->handle_, "FPDF_PageToDevice", l->FPDF_PageToDevice, why);
    if (!bound) return std::unexpected(why);
    return library;
}

// The handle is null when dlopen failed. Documents, pages and bitmaps must be released before this
// runs, since releasing them calls code that dlclose may unmap.
PdfiumLibrary::~PdfiumLibrary() {
    if (handle_) ::dlclose(handle_);
}

}  // namespace pdf_helper
