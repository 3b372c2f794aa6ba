#pragma once
// The object table of one exported PDF file: the 15-byte header, object numbers handed out before
// the objects exist, each object appended once as a finished block whose byte offset is kept, and
// at the end the cross-reference section and trailer built from those offsets. Also the
// document-level objects (catalog, page tree, outline) and the export's cancellation and error
// texts.
//
// Numbering within one export: 1 is the catalog, 2 the page tree, 3 to P+2 the pages; with
// bookmarks P+3 is the outline root and P+4 to 2P+3 its items; then, page after page, the page's
// link objects, its raster content, its vector content and its tile images.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_content/sheet_pdf/output.hpp"
#include "korvel_content/sheet_pdf/serialise.hpp"

namespace korvel_content::sheet_pdf {

namespace limits {
inline constexpr std::int32_t objects = 524'288;  // reservations per file
// Every object ends before this offset, so each offset fits the ten digits of an xref entry.
inline constexpr std::uint64_t end_offset = 10'000'000'000;
}  // namespace limits

inline constexpr std::string_view header_bytes = "%PDF-1.7\n%\x80\x80\x80\x80\n";

class ObjectTable {
public:
    // Writes the header with one write-all call.
    static OutputResult<ObjectTable> begin(OutputSink& sink);

    // Hands out the next object number (`sheet_pdf::reference`).
    OutputResult<std::int32_t> reserve();

    // Appends object `number`, which must be reserved and not yet written; the whole object is
    // serialised first and reaches the sink in one write-all call. On any failure the object
    // stays unwritten.
    OutputResult<void> append(std::int32_t number, const Value& value);
    OutputResult<void> append_stream(std::int32_t number, const Dict& dict, std::span<const std::uint8_t> data);

    // Writes the cross-reference section and the trailer; every reserved object must have been
    // written. The lines before the first unwritten entry still reach the sink.
    OutputResult<void> finish() &&;

    std::int32_t next_number() const { return next_number_; }
    std::uint64_t position() const { return position_; }

    ObjectTable(ObjectTable&&) = default;
    ObjectTable& operator=(ObjectTable&&) = default;

private:
    explicit ObjectTable(OutputSink& sink) : sink_(&sink) {}
    OutputResult<void> check_unwritten(std::int32_t number) const;
    OutputResult<void> commit(std::int32_t number, std::string_view bytes);

    OutputSink* sink_;
    std::vector<std::uint64_t> offsets_;  // 0: reserved, not written (no object starts at 0)
    std::uint64_t position_ = header_bytes.size();
    std::int32_t next_number_ = 1;

    friend struct ObjectTableProbe;  // lets tests stand the table near its offset limit
};

OutputResult<std::int32_t> reference(ObjectTable& table);

// Objects 1 and 2: the catalog (naming the outline when `outline_root` is not 0) and the page
// tree of `pages` in order.
OutputResult<void> write_catalog(ObjectTable& table, std::span<const std::int32_t> pages, std::int32_t outline_root);

// The flat outline under the reserved `root`: one item per page, reserved in page order, titled
// with `titles` (UTF-8) and showing its whole page. Items beyond the titles are left unwritten.
OutputResult<void> write_outline(ObjectTable& table, std::int32_t root, std::span<const std::int32_t> pages,
                                 std::span<const std::string> titles);

// "PDF export canceled" when the predicate says so.
std::expected<void, std::string> check_cancel(const std::function<bool()>& cancelled);

// "Cannot write PDF: " and the error's text, as the export reports a write failure.
std::string write_error_text(const OutputError& error);

}  // namespace korvel_content::sheet_pdf
