/*
 * Keeps a list of recently used source paths, newest first, and turns it into a JSON document and
 * back. Paths are held as raw bytes and written as hex, because a path need not be valid text.
 * Edits work on the list in memory: each one goes through remember, forget or a clear. Writing
 * checks the finished text with the reader, so both directions keep the same rules on count,
 * length, uniqueness and absolute paths.
 */
#include "korvel_app/history/recents.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "korvel_app/settings/storage.hpp"
#include "korvel_base/hex.hpp"
#include "korvel_base/io.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/result.hpp"

namespace korvel_app::history {

using korvel_base::fail;
namespace json = korvel_base::json;
namespace storage = korvel_app::settings::storage;

namespace {

constexpr std::string_view store_name = "recents";
constexpr std::uint64_t schema_version = 1;
constexpr std::string_view encoding_name = "unix-hex";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper-case digits are refused: one byte has exactly one spelling
}

// Each path byte becomes two hex characters, hence the factor of two; the fixed parts stand for
// the JSON around them. It lets remember limit the document's size without writing it.
std::size_t estimate(const RecentList& list) {
    std::size_t total = limits::envelope_estimate;
    for (const auto& reference : list) total += limits::entry_estimate + 2 * reference.size();
    return total;
}

std::expected<RecentReference, std::string> decode_entry(const json::Value& entry) {
    const json::Value* encoding = entry.get("encoding");
    const std::string* encoding_text = encoding ? encoding->if_string() : nullptr;
    if (!encoding_text || *encoding_text != encoding_name) return fail(std::string("Unknown source encoding"));
    const json::Value* bytes = entry.get("bytes");
    const std::string* hex = bytes ? bytes->if_string() : nullptr;
    if (!hex) return fail(std::string("Missing source bytes"));
    // An odd length is refused here, so every step of the loop below finds a full pair.
    if (hex->empty() || hex->size() > limits::hex_characters || hex->size() % 2 != 0)
        return fail(std::string("Invalid source length"));
    RecentReference reference;
    reference.reserve(hex->size() / 2);
    for (std::size_t i = 0; i < hex->size(); i += 2)
        reference.push_back(static_cast<char>(TRY(decode_hex_pair(std::string_view(*hex).substr(i, 2)))));
    return reference;
}

}  // namespace

// Both digits must be lower-case hex. For "2f" the digits are 2 and 15, which gives 2 * 16 + 15 =
// 47.
std::expected<std::uint8_t, std::string> decode_hex_pair(std::string_view pair) {
    if (pair.size() != 2) return fail(std::string("Invalid hex pair"));
    const int high = hex_digit(pair[0]);
    const int low = hex_digit(pair[1]);
    if (high < 0 || low < 0) return fail(std::string("Invalid path hex"));
    return static_cast<std::uint8_t>(high * 16 + low);
}

std::string hex_of(std::string_view bytes) { return korvel_base::hex::encode(bytes); }

// One bad entry refuses the whole document; no partial list is returned. The entry count is
// checked before any entry is decoded.
std::expected<RecentList, std::string> read_recents(std::string_view document_text) {
    const json::Value document = TRY(storage::read_document(document_text, store_name, schema_version));
    const json::Value* data = document.get("data");
    if (!data) return fail(std::string("Missing data"));
    const json::Value* entries = data->get("entries");
    const json::Array* array = entries ? entries->if_array() : nullptr;
    if (!array) return fail(std::string("Missing recent entries"));
    if (array->size() > limits::recent_entries) return fail(std::string("Too many recent references"));

    RecentList list;
    std::set<RecentReference> seen;
    for (const json::Value& entry : *array) {
        RecentReference reference = TRY(decode_entry(entry));
        // A zero byte would end the path early in a system call, so a reference that holds one is
        // refused even if it starts with a slash.
        const bool absolute = reference.starts_with('/') && reference.find('\0') == std::string::npos;
        // The set receives a copy, which leaves the reference whole for the move into the list.
        if (!absolute || !seen.insert(reference).second)
            return fail(std::string("Invalid or duplicate absolute source reference"));
        list.push_back(std::move(reference));
    }
    return list;
}

// The first check covers only count and length. A relative path or a duplicate passes it and is
// refused when the finished text is read back, and the reader's error is then returned.
std::expected<std::string, std::string> recents_document(const RecentList& list) {
    const bool within = list.size() <= limits::recent_entries &&
                        std::ranges::all_of(list, [](const RecentReference& r) {
                            return !r.empty() && r.size() <= limits::reference_bytes;
                        });
    if (!within) return fail(std::string("Recent references exceed limits"));
    json::Array entries;
    entries.reserve(list.size());
    for (const auto& reference : list) {
        json::Object entry;
        entry.insert_or_assign("encoding", encoding_name);
        entry.insert_or_assign("bytes", hex_of(reference));
        entries.emplace_back(std::move(entry));
    }
    json::Object data;
    data.insert_or_assign("entries", std::move(entries));
    std::string text = json::to_text(storage::envelope(store_name, schema_version, json::Value(std::move(data))));
    // A list the reader would refuse is never written.
    TRY(read_recents(text));
    return text;
}

// An empty or overlong reference leaves the list untouched. The reference is taken by value, so
// erasing its old entry cannot destroy it before it is put in front.
void remember(RecentList& list, RecentReference reference) {
    if (reference.empty() || reference.size() > limits::reference_bytes) return;
    forget(list, reference);
    list.insert(list.begin(), std::move(reference));
    // The oldest entries are at the back and go first, by count and then by estimated size. The
    // newest entry stays even if it alone exceeds the estimate.
    if (list.size() > limits::recent_entries) list.resize(limits::recent_entries);
    while (list.size() >= 2 && estimate(list) > limits::document_bytes) list.pop_back();
}

void forget(RecentList& list, const RecentReference& reference) { std::erase(list, reference); }

void apply_operation(RecentList& list, const RecentOp& op) {
    if (const auto* r = std::get_if<Remember>(&op)) {
        remember(list, r->reference);
    } else if (const auto* f = std::get_if<Forget>(&op)) {
        forget(list, f->reference);
    } else {
        // An operation that is neither of the two above empties the list.
        list.clear();
    }
}

// The canonical path is absolute and has its symbolic links resolved, so different routes to one
// file give one reference and remember can find the duplicate. The path must exist; otherwise the
// system's error becomes the detail of the failure.
std::expected<RecentReference, failure::Failure> reference_for(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec)
        return fail(failure::Failure::with_detail(failure::UserFailure::SourceUnavailable,
                                                  korvel_base::IoError::from_errno(ec.value()).message));
    RecentReference reference = canonical.native();
    if (reference.size() > limits::reference_bytes)
        return fail(failure::Failure::with_detail(failure::UserFailure::LimitTooLarge, "source path exceeds 4096 bytes"));
    return reference;
}

std::filesystem::path path_of(const RecentReference& reference) { return std::filesystem::path(reference); }

}  // namespace korvel_app::history
