// The ZIP package of a .skp file: the directory, every member under a small shared budget, and
// the thumbnail. The input is a whole file (header, "VFF", archive).
//
// Invariants: a member extracts to exactly its declared size and takes that size from the
// budget; every member is found again by its name; the thumbnail's format is the one its bytes
// begin with; nothing reads outside the input (the sanitizers watch).

#include "fuzz_check.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_skp/zip.hpp"
#include "korvel_skp/zip/extraction.hpp"

namespace zip = korvel_skp::zip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto header = korvel_skp::header::read_header(std::span<const std::uint8_t>(data, size));
    if (!header) return 0;
    auto archive = zip::open_archive(*header);
    if (archive) {
        FUZZ_CHECK(archive->name_index.size() == archive->entry_count());
        zip::ExtractionBudget budget{{}, 1 << 20};
        for (std::uint32_t i = 0; i < archive->entry_count(); ++i) {
            const auto stat = zip::entry_stat(*archive, i);
            if (!stat) continue;
            // A name is found again unless the directory's name holds a zero byte or is cut at
            // 511 bytes (the lookup compares the whole stored name).
            const std::uint64_t at = archive->entry_offsets[i];
            const std::size_t stored = archive->central[at + 28] | archive->central[at + 29] << 8;
            if (stored == stat->name.size()) FUZZ_CHECK(zip::locate_entry(*archive, stat->name).has_value());
            const std::uint64_t before = budget.remaining;
            const auto bytes = zip::extract_entry(*archive, i, budget);
            if (!bytes) continue;
            FUZZ_CHECK(bytes->size() == stat->uncompressed_size);
            FUZZ_CHECK(before - budget.remaining == stat->uncompressed_size);
        }
    }
    const auto thumbnail = zip::extraction::read_thumbnail_guarded(*header, 64 * 1024, {});
    if (thumbnail && *thumbnail) {
        const auto& picture = **thumbnail;
        FUZZ_CHECK(picture.bytes.size() <= 64 * 1024);
        if (picture.format == zip::extraction::ThumbnailFormat::Png) FUZZ_CHECK(picture.bytes.size() >= 8 && picture.bytes[0] == 0x89);
        else FUZZ_CHECK(picture.bytes.size() >= 3 && picture.bytes[0] == 0xFF && picture.bytes[1] == 0xD8);
    }
    if (!thumbnail) FUZZ_CHECK(thumbnail.error().kind != korvel_skp::SkpFailureKind::ReaderStopped);
    return 0;
}
