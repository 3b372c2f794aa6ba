#pragma once
// The ZIP package inside a newer .skp file: found behind the header and "VFF", read from the
// file's bytes in memory, its members looked up by name (ASCII case folded) and extracted with
// Deflate, CRC-32 checks, an output budget and cancellation. Every failure is one `SkpErrorKind`.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_skp/error.hpp"
#include "korvel_skp/header.hpp"

namespace korvel_skp::zip {

namespace limits {
// The local header of the first member must start at this file offset or before.
inline constexpr std::uint64_t last_container_start = 4095;
inline constexpr std::size_t entry_name_bytes = 511;
// A member above this size whose compression ratio reaches `ratio_limit` is refused unread.
inline constexpr std::uint64_t ratio_checked_bytes = 1'048'575;
inline constexpr std::uint64_t ratio_limit = 1001;
inline constexpr std::size_t inflate_window = 16'384;
}  // namespace limits

template <class T>
using ZipResult = std::expected<T, SkpErrorKind>;
using Bytes = std::vector<std::uint8_t>;

struct ZipArchive {
    std::span<const std::uint8_t> archive;  // from the first local header to the end of the file
    std::uint64_t archive_start = 0;        // its offset in the file
    std::span<const std::uint8_t> central;  // the central directory
    std::uint64_t central_offset = 0;       // its offset in the archive
    std::vector<std::uint64_t> entry_offsets;  // of each entry within the central directory
    std::vector<std::uint32_t> name_index;     // entry numbers sorted by case-folded name

    std::size_t entry_count() const { return entry_offsets.size(); }
};

struct ZipEntryStat {
    std::string name;  // the bytes up to the first zero byte, at most 511
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint64_t local_header_offset = 0;
    bool is_directory = false;
};

// The output bytes left for one model's extractions and the caller's stop question. Each
// extraction takes its declared size before it decompresses, and keeps it taken on failure.
struct ExtractionBudget {
    std::function<bool()> cancel;
    std::uint64_t remaining = 0;
    // The record budget of the packaged model's record trees (`SkpBudgets::record_nodes`).
    std::uint64_t record_nodes = 16'000'000;

    bool cancelled() const { return cancel && cancel(); }
};

ZipResult<ZipArchive> open_archive(const SkpHeader& header);
std::optional<std::uint32_t> locate_entry(const ZipArchive& archive, std::string_view name);
ZipResult<ZipEntryStat> entry_stat(const ZipArchive& archive, std::uint32_t entry);
ZipResult<Bytes> extract_entry(const ZipArchive& archive, std::uint32_t entry, ExtractionBudget& budget);

// The archive and the names of its members (entries that are not folders and whose directory
// record reads), in directory order; failures are "No ZIP container found" or "Invalid ZIP
// container" at stage zip_extract, caused by the kind.
struct Container {
    ZipArchive archive;
    std::vector<std::string> members;
};
std::expected<Container, SkpErrorPtr> find_container(const SkpHeader& header);
// A member that must be there.
std::expected<Bytes, SkpErrorPtr> extract_member(const ZipArchive& archive, std::string_view name,
                                                 ExtractionBudget& budget);
// A member that may be missing or unreadable; only a budget overrun or a cancellation fails.
std::expected<std::optional<Bytes>, SkpErrorPtr> extract_optional_member(const ZipArchive& archive,
                                                                         std::string_view name,
                                                                         ExtractionBudget& budget);

}  // namespace korvel_skp::zip
