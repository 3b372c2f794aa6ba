/*
 * Pulls the embedded preview image out of a SketchUp package. extract_thumbnail checks the file
 * budget, reads the header and stops early for files without a package marker; the rest goes
 * through the guarded reader, which opens the archive, picks a member and unpacks it within the
 * output budget. Having no thumbnail is a success with an empty optional, while damage, an
 * exceeded budget and cancellation are failures.
 */
#include "korvel_skp/zip/extraction.hpp"

#include <algorithm>

#include "korvel_base/result.hpp"
#include "korvel_skp/geometry.hpp"
#include "korvel_skp/zip.hpp"

namespace korvel_skp::zip::extraction {

namespace {

constexpr std::string_view thumbnail_members[] = {"meta/model_thumbnail.png", "meta/preview_thumbnail.png"};
constexpr std::uint8_t png_signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t jpeg_signature[] = {0xFF, 0xD8, 0xFF};

SkpFailure damaged(std::string_view text) {
    return SkpFailure{SkpFailureKind::Malformed, "SketchUp thumbnail: " + std::string(text)};
}

bool starts_with(const std::vector<std::uint8_t>& bytes, std::span<const std::uint8_t> prefix) {
    // The size test comes first because std::equal would otherwise read past a short member.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

ThumbnailResult read_thumbnail(const SkpHeader& header, std::uint64_t output_budget, const SkpCancel& cancel) {
    auto archive = open_archive(header);
    if (!archive) return std::unexpected(damaged(text_of(archive.error())));
    std::optional<std::uint32_t> entry;
    // Names are tried in order and the first one present is final: if it turns out damaged, the
    // second is not tried. After a full miss, entry is left empty.
    for (const auto name : thumbnail_members)
        if ((entry = locate_entry(*archive, name))) break;
    if (!entry) return std::optional<SkpThumbnail>{};

    ExtractionBudget budget{cancel, output_budget};
    auto bytes = extract_entry(*archive, *entry, budget);
    if (!bytes) {
        // Budget and cancellation keep their own kinds so that callers can tell them from a
        // damaged file; any other error becomes Malformed.
        switch (bytes.error()) {
        case SkpErrorKind::OutputLimit:
            return std::unexpected(SkpFailure{SkpFailureKind::OverBudget, std::string(text_of(bytes.error()))});
        case SkpErrorKind::Cancelled:
            return std::unexpected(SkpFailure{SkpFailureKind::Cancelled, std::string(text_of(bytes.error()))});
        default:
            return std::unexpected(damaged(text_of(bytes.error())));
        }
    }
    SkpThumbnail thumbnail;
    // The format comes from the leading bytes, not the member's name, so JPEG data under a .png
    // name is reported as Jpeg.
    if (starts_with(*bytes, png_signature))
        thumbnail.format = ThumbnailFormat::Png;
    else if (starts_with(*bytes, jpeg_signature))
        thumbnail.format = ThumbnailFormat::Jpeg;
    else
        return std::unexpected(damaged("thumbnail is neither PNG nor JPEG"));
    thumbnail.bytes = std::move(*bytes);
    return thumbnail;
}

ThumbnailResult read_thumbnail_guarded(const SkpHeader& header, std::uint64_t output_budget, const SkpCancel& cancel) {
    return guard_reader_faults([&] { return read_thumbnail(header, output_budget, cancel); });
}

ThumbnailResult extract_thumbnail(const SkpSource& source, const SkpBudgets& budgets, const SkpCancel& cancel) {
    const auto bytes = TRY(geometry::check_file_budget(source, budgets, cancel));
    auto header = header::read_header(bytes);
    if (!header)
        return std::unexpected(SkpFailure{SkpFailureKind::NotSketchUp, std::string(texts::not_sketchup) + std::string(header.error())});
    // Only a package has a thumbnail member; an object archive (no marker, whatever its version)
    // has none.
    if (!header->vff_marker) return std::optional<SkpThumbnail>{};
    auto thumbnail = TRY(read_thumbnail_guarded(*header, budgets.spare_limit, cancel));
    // Checked once more after the read, so a cancellation that arrives late discards the finished
    // thumbnail.
    TRY(geometry::check_cancelled(cancel));
    return thumbnail;
}

}  // namespace korvel_skp::zip::extraction
