#pragma once
// The helper's page source: the document of the open request read by the PDF engine library,
// with the two most recently used pages kept loaded.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "korvel_pdf/protocol.hpp"
#include "library.hpp"

namespace pdf_helper {

namespace limits {
inline constexpr std::size_t page_cache = 2;
// Link corners are mapped onto a raster of 16 pixels per point, at most this many a side.
inline constexpr double link_raster_per_point = 16.0;
inline constexpr double link_raster_side = 16'777'216.0;
inline constexpr int link_steps = 16'384;  // links looked at per page, skipped ones included
inline constexpr unsigned long label_bytes = 4096;  // UTF-16LE with its terminator
}  // namespace limits

class PdfiumPages final : public korvel_pdf::protocol::PdfPages {
public:
    // Starts closed, owning the bound library.
    explicit PdfiumPages(std::unique_ptr<const PdfiumLibrary> library);
    // Closes the cached pages and the document, then lets the library go.
    ~PdfiumPages() override;
    PdfiumPages(const PdfiumPages&) = delete;
    PdfiumPages& operator=(const PdfiumPages&) = delete;

    template <class T>
    using Result = std::expected<T, korvel_pdf::protocol::PdfErrorKind>;

    Result<std::uint32_t> open(std::vector<std::uint8_t> document) override;
    Result<korvel_pdf::protocol::PageInfo> page_info(std::uint32_t page) override;
    Result<std::optional<std::string>> label(std::uint32_t page) override;
    Result<std::vector<std::uint8_t>> render_tile(std::uint32_t page,
                                                  const korvel_pdf::protocol::TilePlacement& placement) override;
    Result<std::vector<korvel_pdf::protocol::Link>> links(std::uint32_t page) override;

private:
    Result<FPDF_PAGE> load_page(std::uint32_t page);
    // load_page under the busy flag.
    Result<FPDF_PAGE> cached_page(std::uint32_t page);
    void close_document();

    std::unique_ptr<const PdfiumLibrary> library_;
    std::vector<std::uint8_t> bytes_;  // the engine reads the open document from here
    bool open_ = false;
    FPDF_DOCUMENT document_ = nullptr;
    bool busy_ = false;
    std::vector<std::pair<std::int32_t, FPDF_PAGE>> page_cache_;  // most recently used last
};

}  // namespace pdf_helper
