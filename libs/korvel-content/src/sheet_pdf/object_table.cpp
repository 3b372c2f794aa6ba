/*
 * Hands out PDF object numbers, writes each object to the sink and remembers its byte offset for
 * the closing cross-reference table. A number is reserved before its object is written, so objects
 * can refer to each other in either direction. Appending checks the number, builds the bytes and
 * commits them. Once every reserved object is written, finish adds the table and trailer. The
 * catalog and page tree must be the first two reservations, because other objects refer to them by
 * fixed numbers.
 */
#include "korvel_content/sheet_pdf/object_table.hpp"

#include <cinttypes>
#include <limits>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"

namespace korvel_content::sheet_pdf {

using korvel_base::fail;

namespace {

constexpr std::string_view count_limit_text = "PDF object count limit exceeded";
constexpr std::string_view not_reserved_text = "PDF object was not reserved";
constexpr std::string_view written_twice_text = "PDF object was written twice";
constexpr std::string_view offset_limit_text = "PDF exceeds the cross-reference offset limit";
constexpr std::string_view unwritten_text = "PDF contains an unwritten object";
constexpr std::string_view no_pages_text = "PDF set has no pages";
constexpr std::string_view canceled_text = "PDF export canceled";

OutputResult<void> check_count(std::size_t count) {
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return fail(OutputError::integer_conversion(ConversionFault::TooLarge));
    return {};
}

Array references(std::span<const std::int32_t> numbers) {
    Array array;
    array.items.reserve(numbers.size());
    for (std::int32_t n : numbers) array.push(Ref{n});
    return array;
}

}  // namespace

OutputResult<ObjectTable> ObjectTable::begin(OutputSink& sink) {
    TRY(sink.write_all(korvel_base::bytes::of_text(header_bytes)));
    return ObjectTable(sink);
}

OutputResult<std::int32_t> ObjectTable::reserve() {
    if (next_number_ > limits::objects) return fail(OutputError::other(std::string(count_limit_text)));
    // Object n has its offset in slot n - 1. Zero means not written yet, which no real offset can
    // be, as the header comes first in the output.
    offsets_.push_back(0);
    return next_number_++;
}

OutputResult<std::int32_t> reference(ObjectTable& table) { return table.reserve(); }

OutputResult<void> ObjectTable::check_unwritten(std::int32_t number) const {
    if (number < 1) return fail(OutputError::integer_conversion(ConversionFault::TooSmall));
    const auto index = static_cast<std::size_t>(number - 1);
    if (index >= offsets_.size()) return fail(OutputError::other(std::string(not_reserved_text)));
    if (offsets_[index] != 0) return fail(OutputError::other(std::string(written_twice_text)));
    return {};
}

// Indexes offsets_ without a test, so check_unwritten must have accepted the number. The offset
// and position_ change only after the sink has taken the bytes; a failed write leaves the object
// marked as unwritten.
OutputResult<void> ObjectTable::commit(std::int32_t number, std::string_view bytes) {
    const std::uint64_t end = position_ + bytes.size();
    if (end >= limits::end_offset) return fail(OutputError::other(std::string(offset_limit_text)));
    TRY(sink_->write_all(korvel_base::bytes::of_text(bytes)));
    offsets_[static_cast<std::size_t>(number - 1)] = position_;
    position_ = end;
    return {};
}

OutputResult<void> ObjectTable::append(std::int32_t number, const Value& value) {
    TRY(check_unwritten(number));
    const std::string bytes = TRY(object_bytes(number, value));
    return commit(number, bytes);
}

OutputResult<void> ObjectTable::append_stream(std::int32_t number, const Dict& dict,
                                              std::span<const std::uint8_t> data) {
    TRY(check_unwritten(number));
    const std::string bytes = TRY(stream_bytes(number, dict, data));
    return commit(number, bytes);
}

OutputResult<void> ObjectTable::finish() && {
    // Entry 0 is the head of the free list and has no object, so three objects give a size of 4.
    const std::size_t size = offsets_.size() + 1;
    TRY(sink_->write_formatted("xref\n0 %zu\n", size));
    TRY(sink_->write_formatted("0000000000 65535 f \n"));
    for (std::uint64_t offset : offsets_) {
        if (offset == 0) return fail(OutputError::other(std::string(unwritten_text)));
        // Each entry must be exactly 20 bytes long, including the space before the line feed,
        // because readers find entries by multiplying.
        TRY(sink_->write_formatted("%010" PRIu64 " 00000 n \n", offset));
    }
    // position_ still marks the end of the last object, which is where the table starts, since the
    // writes above go past commit.
    TRY(sink_->write_formatted("trailer\n<< /Size %zu /Root 1 0 R >>\nstartxref\n%" PRIu64 "\n%%%%EOF\n", size,
                               position_));
    return {};
}

// Has to run on a fresh table: the catalog then gets number 1, which the trailer names as Root,
// and the tree number 2, which the catalog and each page refer to. The page and outline numbers
// are only written as references here, so their objects may be reserved later. An outline_root of
// 0 means no outline.
OutputResult<void> write_catalog(ObjectTable& table, std::span<const std::int32_t> pages, std::int32_t outline_root) {
    const std::int32_t catalog = TRY(reference(table));
    Dict dict;
    dict.add("Type", name("Catalog")).add("Pages", Ref{2});
    if (outline_root != 0) dict.add("Outlines", Ref{outline_root});
    TRY(table.append(catalog, dict));
    TRY(check_count(pages.size()));
    const std::int32_t tree = TRY(reference(table));
    Dict tree_dict;
    tree_dict.add("Type", name("Pages"))
        .add("Kids", references(pages))
        .add("Count", static_cast<std::int64_t>(pages.size()));
    return table.append(tree, tree_dict);
}

OutputResult<void> write_outline(ObjectTable& table, std::int32_t root, std::span<const std::int32_t> pages,
                                 std::span<const std::string> titles) {
    std::vector<std::int32_t> items;
    items.reserve(pages.size());
    // All items are reserved before any is written, since each one names the next.
    for (std::size_t i = 0; i < pages.size(); ++i) items.push_back(TRY(reference(table)));
    TRY(check_count(items.size()));
    if (items.empty()) return fail(OutputError::other(std::string(no_pages_text)));
    Dict root_dict;
    root_dict.add("Type", name("Outlines"))
        .add("First", Ref{items.front()})
        .add("Last", Ref{items.back()})
        .add("Count", static_cast<std::int64_t>(items.size()));
    TRY(table.append(root, root_dict));
    // Needs a title for each page: an item without one stays reserved but unwritten, and finish
    // then fails. Surplus titles are ignored.
    for (std::size_t i = 0; i < titles.size() && i < items.size(); ++i) {
        Dict item;
        item.add("Title", TextString{titles[i]}).add("Parent", Ref{root});
        if (i > 0) item.add("Prev", Ref{items[i - 1]});
        if (i + 1 < items.size()) item.add("Next", Ref{items[i + 1]});
        item.add("Dest", Array{Ref{pages[i]}, name("Fit")});
        TRY(table.append(items[i], item));
    }
    return {};
}

std::expected<void, std::string> check_cancel(const std::function<bool()>& cancelled) {
    // An empty function means the export cannot be cancelled; calling it would throw.
    if (cancelled && cancelled()) return std::unexpected(std::string(canceled_text));
    return {};
}

std::string write_error_text(const OutputError& error) { return "Cannot write PDF: " + error.text(); }

}  // namespace korvel_content::sheet_pdf
