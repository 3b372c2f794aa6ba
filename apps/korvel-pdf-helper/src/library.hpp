#pragma once
// The PDF engine library loaded at run time: the file named on the command line, opened with
// dlopen and every function the helper calls bound by its name. Nothing of the engine is linked
// into the program.

#include <expected>
#include <memory>
#include <string>

#include "pdf_engine_api.h"

namespace pdf_helper {

class PdfiumLibrary {
    struct Loading {
        explicit Loading() = default;
    };

public:
    explicit PdfiumLibrary(Loading) {}
    // Loads `path` and binds every function; a path without a "/" is taken from the working
    // folder, never searched for. The failure is the loader's text.
    static std::expected<std::unique_ptr<PdfiumLibrary>, std::string> load(const std::string& path);
    ~PdfiumLibrary();
    PdfiumLibrary(const PdfiumLibrary&) = delete;
    PdfiumLibrary& operator=(const PdfiumLibrary&) = delete;

    // The loader's handle, for looking up further symbols (the tests' engine has some).
    void* handle() const { return handle_; }

    decltype(&::FPDF_InitLibrary) FPDF_InitLibrary = nullptr;
    decltype(&::FPDF_LoadMemDocument64) FPDF_LoadMemDocument64 = nullptr;
    decltype(&::FPDF_GetLastError) FPDF_GetLastError = nullptr;
    decltype(&::FPDF_GetPageCount) FPDF_GetPageCount = nullptr;
    decltype(&::FPDF_CloseDocument) FPDF_CloseDocument = nullptr;
    decltype(&::FPDF_GetPageLabel) FPDF_GetPageLabel = nullptr;
    decltype(&::FPDF_LoadPage) FPDF_LoadPage = nullptr;
    decltype(&::FPDF_ClosePage) FPDF_ClosePage = nullptr;
    decltype(&::FPDF_GetPageWidthF) FPDF_GetPageWidthF = nullptr;
    decltype(&::FPDF_GetPageHeightF) FPDF_GetPageHeightF = nullptr;
    decltype(&::FPDFPage_GetRotation) FPDFPage_GetRotation = nullptr;
    decltype(&::FPDFBitmap_CreateEx) FPDFBitmap_CreateEx = nullptr;
    decltype(&::FPDFBitmap_FillRect) FPDFBitmap_FillRect = nullptr;
    decltype(&::FPDFBitmap_GetBuffer) FPDFBitmap_GetBuffer = nullptr;
    decltype(&::FPDFBitmap_GetStride) FPDFBitmap_GetStride = nullptr;
    decltype(&::FPDFBitmap_GetHeight) FPDFBitmap_GetHeight = nullptr;
    decltype(&::FPDFBitmap_Destroy) FPDFBitmap_Destroy = nullptr;
    decltype(&::FPDF_RenderPageBitmap) FPDF_RenderPageBitmap = nullptr;
    decltype(&::FPDFLink_Enumerate) FPDFLink_Enumerate = nullptr;
    decltype(&::FPDFLink_GetAnnotRect) FPDFLink_GetAnnotRect = nullptr;
    decltype(&::FPDFLink_GetDest) FPDFLink_GetDest = nullptr;
    decltype(&::FPDFLink_GetAction) FPDFLink_GetAction = nullptr;
    decltype(&::FPDFAction_GetType) FPDFAction_GetType = nullptr;
    decltype(&::FPDFAction_GetDest) FPDFAction_GetDest = nullptr;
    decltype(&::FPDFDest_GetDestPageIndex) FPDFDest_GetDestPageIndex = nullptr;
    decltype(&::FPDF_PageToDevice) FPDF_PageToDevice = nullptr;

private:
    void* handle_ = nullptr;
};

}  // namespace pdf_helper
