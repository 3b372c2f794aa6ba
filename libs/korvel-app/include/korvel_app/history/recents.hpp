#pragma once
// The recent-files list: references to the project files the user opened, most recent first,
// and the data of the "recents" state document that keeps them between runs.
//
// A reference is the raw bytes of a file's canonical path, stored as "unix-hex": two lowercase
// hexadecimal digits per byte. Paths are not text on this platform, so every reader (the home
// page and its disk cache included) decodes exactly these bytes and nothing is lost in between.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_app/settings/storage.hpp"

namespace korvel_app::history {

namespace limits {
inline constexpr std::size_t reference_bytes = 4096;
inline constexpr std::size_t recent_entries = 128;
inline constexpr std::size_t hex_characters = 2 * reference_bytes;  // two digits a byte
// The list is one state document, so it fits within their size.
inline constexpr std::size_t document_bytes = settings::storage::limits::document_bytes;
// The size estimate of a recents document: the envelope, then per entry its punctuation and keys
// plus two hexadecimal digits per byte.
inline constexpr std::size_t envelope_estimate = 256;
inline constexpr std::size_t entry_estimate = 40;
}  // namespace limits

// The bytes of one reference (1 to 4096 of them; in a stored list also starting with "/", free
// of zero bytes and unique).
using RecentReference = std::string;
using RecentList = std::vector<RecentReference>;

// One queued change of the list.
struct Remember {
    RecentReference reference;
    bool operator==(const Remember&) const = default;
};
struct Forget {
    RecentReference reference;
    bool operator==(const Forget&) const = default;
};
struct Clear {
    bool operator==(const Clear&) const = default;
};
using RecentOp = std::variant<Remember, Forget, Clear>;

// The reference of a project file: its canonical path's bytes. Fails with the system's text when
// the path cannot be resolved, and with limit.too_large ("source path exceeds 4096 bytes") when
// the canonical path is longer than a reference may be.
std::expected<RecentReference, failure::Failure> reference_for(const std::filesystem::path& path);
// The path a reference names.
std::filesystem::path path_of(const RecentReference& reference);

// Decodes the references of a recents document text, in stored order, or gives one message.
std::expected<RecentList, std::string> read_recents(std::string_view document_text);
// The compact recents document text of a list, checked by reading it back.
std::expected<std::string, std::string> recents_document(const RecentList& list);

// Puts `reference` first (a reference of 0 or more than 4096 bytes is dropped), keeping the list
// within 128 entries and its document estimate within 262144 bytes.
void remember(RecentList& list, RecentReference reference);
// Removes every entry equal to `reference`, keeping the others in order.
void forget(RecentList& list, const RecentReference& reference);
// Applies one operation.
void apply_operation(RecentList& list, const RecentOp& op);

// Two lowercase hexadecimal digits as one byte: "Invalid path hex" for another character,
// "Invalid hex pair" for a chunk that is not two characters long.
std::expected<std::uint8_t, std::string> decode_hex_pair(std::string_view pair);
// The lowercase hexadecimal form of the bytes, two digits each.
std::string hex_of(std::string_view bytes);

}  // namespace korvel_app::history
