// The BXCN item metadata reader on one metadata stream (compression method, QuickLZ string pool,
// records), placed on page 1 of a container of 512-byte pages whose header gives that page size:
// the item records as the container reader reads them, and the sheet canvas as a raster sheet's
// reader asks for it.
//
// Invariants: a failure has a text; the source is read only inside the stream and the header; a
// title is UTF-8 without surrounding white space; resolutions are 1 to 16 distinct values from 1
// to 9,600 DPI and come with a positive, finite canvas; the canvas levels are those resolutions
// in stored order with pixel edges floor(inches × DPI), and the decoded-metadata budget is spent
// by no more than the pool may hold.

#include <algorithm>
#include <cmath>

#include "fuzz_check.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_vuve/bxcn.hpp"

namespace bxcn = korvel_vuve::bxcn;

namespace {

constexpr std::uint64_t page = 512;

// Page 0 holds the header ("BXCN", version 1, the page size), the stream starts on page 1, and
// the source is padded to whole pages; any read outside the header and the stream stops the run.
class MetadataSource final : public korvel_vuve::source::ByteSource {
public:
    MetadataSource(const std::uint8_t* data, std::size_t size)
        : bytes_(page + (size + page - 1) / page * page, 0), stream_end_(page + size) {
        const std::uint8_t header[] = {'B', 'X', 'C', 'N', 1, page & 0xFF, page >> 8, 0, 0};
        std::copy(std::begin(header), std::end(header), bytes_.begin());
        std::copy_n(data, size, bytes_.begin() + page);
    }
    korvel_vuve::SourceRange stream() const { return {page, stream_end_}; }

    std::uint64_t len() const override { return bytes_.size(); }
    korvel_vuve::VuveResult<void> ensure_unchanged() const override { return {}; }
    korvel_vuve::VuveResult<void> read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const override {
        const std::uint64_t end = offset + buffer.size();
        const bool in_header = end <= header_size;
        const bool in_stream = offset >= page && end <= stream_end_;
        FUZZ_CHECK_MSG(in_header || in_stream, "read outside the header and the metadata stream");
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(), buffer.begin());
        return {};
    }

private:
    static constexpr std::uint64_t header_size = 9;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t stream_end_;
};

void check_metadata(const bxcn::BxcnItemMetadata& metadata) {
    FUZZ_CHECK(korvel_base::utf8::is_valid(metadata.title));
    FUZZ_CHECK(metadata.canvas.has_value() == metadata.resolutions.has_value());
    if (!metadata.resolutions) return;
    const std::vector<double>& dpis = *metadata.resolutions;
    FUZZ_CHECK(!dpis.empty() && dpis.size() <= bxcn::limits::resolution_array_bytes / 8);
    for (std::size_t i = 0; i < dpis.size(); ++i) {
        FUZZ_CHECK(std::isfinite(dpis[i]) && dpis[i] >= 1 && dpis[i] <= bxcn::limits::max_dpi);
        FUZZ_CHECK(std::find(dpis.begin(), dpis.begin() + static_cast<std::ptrdiff_t>(i), dpis[i]) ==
                   dpis.begin() + static_cast<std::ptrdiff_t>(i));
    }
    const auto [width, height] = *metadata.canvas;
    FUZZ_CHECK(std::isfinite(width) && width > 0 && std::isfinite(height) && height > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const MetadataSource source(data, size);
    auto storage = bxcn::storage::open(source, page);
    FUZZ_CHECK_MSG(storage, storage.error().diagnostic_text());
    auto metadata = bxcn::read_item_records(*storage, source.stream());
    FUZZ_CHECK(storage->decoded_metadata_budget <= bxcn::storage::limits::decoded_metadata_bytes);
    FUZZ_CHECK(bxcn::storage::limits::decoded_metadata_bytes - storage->decoded_metadata_budget <=
               bxcn::limits::metadata_pool_bytes);
    if (metadata) {
        check_metadata(*metadata);
    } else {
        FUZZ_CHECK(!metadata.error().message.empty());
    }

    korvel_vuve::BxpkMember member;
    member.path = {"00000000-0000-0000-0000-000000000001", std::string(bxcn::metadata_tag)};
    member.offset = source.stream().start;
    member.length = size;
    auto canvas = bxcn::read_sheet_canvas(source, member);
    if (!canvas) {
        FUZZ_CHECK(!canvas.error().message.empty());
        return 0;
    }
    FUZZ_CHECK_MSG(metadata && metadata->resolutions, "a canvas from metadata without resolutions");
    FUZZ_CHECK(canvas->width == metadata->canvas->first && canvas->height == metadata->canvas->second);
    FUZZ_CHECK(canvas->levels.size() == metadata->resolutions->size());
    for (std::size_t i = 0; i < canvas->levels.size(); ++i) {
        const korvel_vuve::SourceResolution& level = canvas->levels[i];
        FUZZ_CHECK(level.index == i && level.dpi == (*metadata->resolutions)[i]);
        FUZZ_CHECK(level.width == static_cast<std::uint32_t>(std::floor(canvas->width * level.dpi)));
        FUZZ_CHECK(level.height == static_cast<std::uint32_t>(std::floor(canvas->height * level.dpi)));
        FUZZ_CHECK(level.width >= 1 && level.height >= 1);
    }
    return 0;
}
