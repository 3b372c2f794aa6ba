#pragma once
// The home page's two small disk caches, one record per recent file: a preview record (the
// picture and where it came from) and a metadata record (title, project name, author). A record
// is named by the BLAKE3 of the recent entry's bytes and carries the source revision it was made
// from; a record that cannot be read, or whose revision is no longer the file's, is only a miss.
// Every use happens on a worker thread holding the namespace's lock file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_app/history/recents.hpp"
#include "korvel_vuve/image.hpp"

namespace platform::recent_metadata {

// A recent file as the recent list stores it: the bytes of its canonical path.
using Entry = korvel_app::history::RecentReference;
// 8-bit RGB pixels, row by row.
using PreviewImage = korvel_vuve::image::RgbImage;

struct HomeMetadata {
    std::optional<std::string> title;
    std::optional<std::string> project;
    std::optional<std::string> author;
    bool operator==(const HomeMetadata&) const = default;
};

// A preview record read back.
struct CachedPreview {
    std::string origin;
    std::optional<std::string> title;
    std::optional<PreviewImage> image;
    bool operator==(const CachedPreview&) const = default;
};

namespace names {
inline constexpr std::string_view cache_root = "home-p1";
inline constexpr std::string_view previews = "home-previews-p1-r2";
inline constexpr std::string_view metadata = "home-metadata-p1-r2";
inline constexpr std::string_view preview_extension = "kvp";
inline constexpr std::string_view metadata_extension = "json";
}  // namespace names

namespace limits {
inline constexpr std::uint64_t preview_record_bytes = 4'194'304;
inline constexpr std::uint64_t metadata_record_bytes = 8'192;
inline constexpr std::uint32_t preview_header_bytes = 4'096;
// Scalar values of one metadata text.
inline constexpr std::size_t metadata_value_chars = 256;
}  // namespace limits

inline constexpr std::string_view preview_magic{"KVPREV3\n", 8};

// The record's file name: 64 lowercase hexadecimal digits, ".", the extension.
std::string record_name(const Entry& entry, std::string_view extension);

// ---- Preview records ----
// The record's bytes judged against the revision expected now.
std::expected<CachedPreview, std::string> parse_preview_record(std::span<const std::uint8_t> bytes,
                                                              std::string_view expected_revision);
std::expected<CachedPreview, std::string> read_preview_record(const std::filesystem::path& record,
                                                             std::string_view expected_revision);
// The bytes of a record. A title that would make the header longer than a reader takes is cut
// on a character boundary; a record past 4 MiB gives "Preview cache record exceeds limit".
std::expected<std::vector<std::uint8_t>, std::string> preview_record_bytes(std::string_view revision,
                                                                          std::string_view origin,
                                                                          const std::optional<std::string>& title,
                                                                          const std::optional<PreviewImage>& image);
// The same with the picture already encoded (`png` empty: a record without a picture).
std::expected<std::vector<std::uint8_t>, std::string> preview_record_from_png(std::string_view revision,
                                                                             std::string_view origin,
                                                                             const std::optional<std::string>& title,
                                                                             std::span<const std::uint8_t> png);
std::expected<void, std::string> write_preview_record(const std::filesystem::path& record, std::string_view revision,
                                                      std::string_view origin, const std::optional<std::string>& title,
                                                      const std::optional<PreviewImage>& image);
// Writes bytes made above through a temporary file and a rename, refusing more than 4 MiB.
std::expected<void, std::string> write_preview_record_bytes(const std::filesystem::path& record,
                                                            std::span<const std::uint8_t> bytes);
// Deletes the well-formed preview records of `folder` that belong to none of `keep`; the caller
// holds the namespace lock.
void prune_previews(const std::filesystem::path& folder, std::span<const Entry> keep);

// ---- Metadata records ----
std::expected<HomeMetadata, std::string> parse_metadata_record(std::string_view text, std::string_view expected_revision);
std::expected<HomeMetadata, std::string> read_metadata_record(const std::filesystem::path& record,
                                                             std::string_view expected_revision);
// The record's text; each value is cut to 256 scalar values, so that it reads back.
std::string metadata_record_text(std::string_view revision, const HomeMetadata& metadata);
// Writes the record when it fits in 8 KiB; a failing write is dropped.
void write_metadata_record(const std::filesystem::path& record, std::string_view revision, const HomeMetadata& metadata);
// Takes the metadata namespace's lock below `cache_root`, deletes the well-formed records that
// belong to none of `keep`, and releases it; nothing when the lock is taken elsewhere.
void prune_metadata(const std::filesystem::path& cache_root, std::span<const Entry> keep);

// The PNG stream of an RGB picture (8 bits, not interlaced).
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const PreviewImage& image);

}  // namespace platform::recent_metadata
