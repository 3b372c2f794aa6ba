// Documents and pages: loading with the binding, why a load failed, page counts, sizes,
// rotations and labels.

#include <fcntl.h>
#include <unistd.h>

#include <Object.h>
#include <Stream.h>

#include <Error.h>
#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <XRef.h>
#include <fontconfig/fontconfig.h>

#include <mutex>
#include <string>

#include "engine.hpp"

namespace {

thread_local unsigned long last_error = PDF_ENGINE_ERR_SUCCESS;

void quiet_core(ErrorCategory, Goffset, const char*) {}
void quiet_glib(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The core classes over the caller's bytes, without a copy. The password is tried as the owner's
// only when it is not empty, so that the empty password opens exactly the documents whose user
// password is empty (the binding would also try it as the owner's).
std::unique_ptr<PDFDoc> core_document(const void* data, size_t size, const char* password) {
    auto stream = std::make_unique<MemStream>(static_cast<const char*>(data), 0, static_cast<Goffset>(size),
                                              Object(objNull));
    const std::string given = password ? password : "";
    std::optional<GooString> owner;
    if (!given.empty()) owner.emplace(given);
    // The document owns its stream from here on.
    return std::make_unique<PDFDoc>(stream.release(), owner, std::optional<GooString>(given));
}

// A document refused as encrypted: a password problem when it uses the standard security
// handler, else a handler the engine lacks.
unsigned long encryption_error(PDFDoc& core) {
    XRef* xref = core.getXRef();
    if (!xref) return PDF_ENGINE_ERR_PASSWORD;
    Object encrypt = xref->getTrailerDict()->dictLookup("Encrypt");
    if (!encrypt.isDict()) return PDF_ENGINE_ERR_PASSWORD;
    Object filter = encrypt.dictLookup("Filter");
    return filter.isName("Standard") ? PDF_ENGINE_ERR_PASSWORD : PDF_ENGINE_ERR_SECURITY;
}

unsigned long load_error(PDFDoc& core) {
    switch (core.getErrorCode()) {
    case errEncrypted: return encryption_error(core);
    case errOpenFile:
    case errFileIO: return PDF_ENGINE_ERR_FILE;
    case errBadCatalog:
    case errDamaged: return PDF_ENGINE_ERR_FORMAT;
    default: return PDF_ENGINE_ERR_UNKNOWN;
    }
}

unsigned long load_error(const GError* error) {
    if (!error || error->domain != POPPLER_ERROR) return PDF_ENGINE_ERR_UNKNOWN;
    switch (error->code) {
    case POPPLER_ERROR_ENCRYPTED: return PDF_ENGINE_ERR_PASSWORD;
    case POPPLER_ERROR_OPEN_FILE: return PDF_ENGINE_ERR_FILE;
    case POPPLER_ERROR_INVALID:
    case POPPLER_ERROR_BAD_CATALOG:
    case POPPLER_ERROR_DAMAGED: return PDF_ENGINE_ERR_FORMAT;
    default: return PDF_ENGINE_ERR_UNKNOWN;
    }
}

}  // namespace

namespace pdf_engine {

int rotation_turns(const pdf_engine_page& page) {
    switch (page.core->getRotate()) {
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return 0;
    }
}

void displayed_size(const pdf_engine_page& page, double& width, double& height) {
    poppler_page_get_size(page.page, &width, &height);
}

}  // namespace pdf_engine

extern "C" {

PDF_ENGINE_EXPORT void FPDF_InitLibrary(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        // Poppler's parser warnings and GLib's messages would reach standard error, which belongs
        // to the program; they are dropped.
        setErrorCallback(quiet_core);
        g_log_set_default_handler(quiet_glib, nullptr);
        // Fontconfig reports problems of its configuration and caches on standard error while it
        // loads them and has no switch for that, so it is loaded here with standard error pointed
        // away (the helper is single-threaded, and nothing else writes meanwhile).
        const int saved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        FcInit();
        if (!globalParams) globalParams = std::make_unique<GlobalParams>();
        if (saved >= 0 && null >= 0) ::dup2(saved, STDERR_FILENO);
        if (null >= 0) ::close(null);
        if (saved >= 0) ::close(saved);
    });
}

PDF_ENGINE_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data, size_t size, const char* password) {
    FPDF_InitLibrary();
    auto document = std::make_unique<pdf_engine_document>();
    // The core classes decide whether the document opens with this password, and why not.
    document->core = core_document(data, size, password);
    if (!document->core->isOk()) {
        last_error = load_error(*document->core);
        return nullptr;
    }
    document->bytes = g_bytes_new_static(data, size);
    GError* error = nullptr;
    document->document = poppler_document_new_from_bytes(document->bytes, password && *password ? password : nullptr,
                                                         &error);
    if (!document->document) {
        last_error = load_error(error);
        if (error) g_error_free(error);
        return nullptr;
    }
    // The binding makes up page numbers for a document without page labels; such a document
    // has no labels here.
    Object catalog = document->core->getXRef()->getCatalog();
    document->has_page_labels = catalog.isDict() && catalog.dictLookup("PageLabels").isDict();
    last_error = PDF_ENGINE_ERR_SUCCESS;
    return document.release();
}

PDF_ENGINE_EXPORT unsigned long FPDF_GetLastError(void) { return last_error; }

PDF_ENGINE_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document) {
    return document ? poppler_document_get_n_pages(document->document) : 0;
}

PDF_ENGINE_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document) { std::unique_ptr<pdf_engine_document> owned(document); }

PDF_ENGINE_EXPORT unsigned long FPDF_GetPageLabel(FPDF_DOCUMENT document, int page_index, void* buffer,
                                                  unsigned long length) {
    if (!document || !document->has_page_labels || page_index < 0 ||
        page_index >= poppler_document_get_n_pages(document->document))
        return 0;
    PopplerPage* page = poppler_document_get_page(document->document, page_index);
    if (!page) return 0;
    gchar* label = poppler_page_get_label(page);
    g_object_unref(page);
    if (!label) return 0;
    glong units = 0;
    gunichar2* utf16 = g_utf8_to_utf16(label, -1, nullptr, &units, nullptr);
    g_free(label);
    if (!utf16) return 0;
    const auto size = static_cast<unsigned long>(units + 1) * 2;
    if (buffer && length >= size) {
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (glong i = 0; i <= units; ++i) {
            const gunichar2 unit = i < units ? utf16[i] : 0;
            out[2 * i] = static_cast<std::uint8_t>(unit);
            out[2 * i + 1] = static_cast<std::uint8_t>(unit >> 8);
        }
    }
    g_free(utf16);
    return size;
}

PDF_ENGINE_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index) {
    if (!document || page_index < 0 || page_index >= poppler_document_get_n_pages(document->document)) return nullptr;
    auto page = std::make_unique<pdf_engine_page>();
    page->document = document;
    page->index = page_index;
    page->page = poppler_document_get_page(document->document, page_index);
    page->core = document->core->getPage(page_index + 1);
    if (!page->page || !page->core) return nullptr;
    return page.release();
}

PDF_ENGINE_EXPORT void FPDF_ClosePage(FPDF_PAGE page) { std::unique_ptr<pdf_engine_page> owned(page); }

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

PDF_ENGINE_EXPORT int FPDFPage_GetRotation(FPDF_PAGE page) { return page ? pdf_engine::rotation_turns(*page) : -1; }

}  // extern "C"
