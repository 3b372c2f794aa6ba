/*
 * Builds, reads and prunes the two kinds of cache record. A preview record is the magic, a
 * four-byte header length, a JSON header and then the PNG stream; a metadata record is one JSON
 * object. Both readers load a bounded number of bytes and pass them to a parser, which compares
 * the revision before it takes out any other value. Pruning works from names: it rebuilds them for
 * the kept entries and deletes other files of the same shape. Of these functions prune_metadata
 * alone takes the namespace lock; the rest leave locking to their caller.
 */
#include "platform/recent_metadata/records.hpp"

#include <algorithm>
#include <cstring>
#include <set>

#include "korvel_app/persistence/files.hpp"
#include "korvel_base/blake3.hpp"
#include "korvel_base/json.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_content/image.hpp"
#include "platform/cache.hpp"
#include "platform/file_io.hpp"
#include "platform/png_writer.hpp"

namespace platform::recent_metadata {

namespace json = korvel_base::json;

// Hashing gives a name of fixed length however long the path is. The entry's bytes are hashed as
// they stand, so two spellings of one path have two records. With "json" the name has 64 + 1 + 4 =
// 69 characters, the length well_formed_name asks for.
std::string record_name(const Entry& entry, std::string_view extension) {
    return korvel_base::blake3::to_hex(korvel_base::blake3::hash(std::string_view(entry))) + "." + std::string(extension);
}

namespace {

// Writes the low byte first whatever the machine's own byte order, as parse_preview_record
// expects: 300 (0x012C) becomes 2C 01 00 00.
void put_u32_le(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An absent text is written as null rather than left out; both parsers read null back as absent.
json::Value optional_text(const std::optional<std::string>& text) {
    if (text) return json::Value(*text);
    return json::Value(nullptr);
}

std::string preview_header(std::string_view revision, std::string_view origin, const std::optional<std::string>& title) {
    json::Object header;
    header.insert_or_assign("origin", std::string(origin));
    header.insert_or_assign("revision", std::string(revision));
    header.insert_or_assign("title", optional_text(title));
    return json::to_text(json::Value(std::move(header)));
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The sizes are compared first because std::equal reads b for as long as a lasts. The casts are
// needed because std::tolower is undefined for a negative char.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A record name as the caches write them, of either letter case: 64 hexadecimal digits, a dot
// and the extension.
bool well_formed_name(std::string_view name, std::string_view extension) {
    // The exact length comes first, since it makes the 64-step iterator and name[64] below valid.
    // For "kvp" it is 65 + 3 = 68 bytes.
    if (name.size() != 65 + extension.size() || !korvel_base::utf8::is_valid(name)) return false;
    if (!std::all_of(name.begin(), name.begin() + 64, is_hex) || name[64] != '.') return false;
    return equals_ignoring_case(name.substr(65), extension);
}

// An entry cannot be recovered from its hash, so the names to keep are computed and each file is
// looked up among them. That lookup is exact in letter case, unlike the shape test: an upper-case
// copy of a kept name is deleted. An empty `keep` removes all well-formed records, and a folder
// that cannot be opened is left alone.
void prune(const std::filesystem::path& folder, std::span<const Entry> keep, std::string_view extension) {
    std::set<std::string, std::less<>> kept;
    for (const Entry& entry : keep) kept.insert(record_name(entry, extension));
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return;
    for (const auto& item : it) {
        // symlink_status looks at the item itself, so a link to a regular file counts as a link
        // and is passed over.
        std::error_code status_ec;
        // Folders and links are never records, whatever their names.
        if (item.symlink_status(status_ec).type() != std::filesystem::file_type::regular || status_ec) continue;
        const std::string name = item.path().filename().string();
        if (!well_formed_name(name, extension) || kept.contains(name)) continue;
        // A file that cannot be removed is left for a later pass and does not stop this one.
        std::error_code remove_ec;
        std::filesystem::remove(item.path(), remove_ec);
    }
}

// Counts scalar values of valid UTF-8, giving the byte length of the first `chars` of them.
std::size_t prefix_of_chars(std::string_view text, std::size_t chars) {
    // For "aé" one character gives 1 byte and two give 3, since é takes two bytes. A text with
    // fewer characters than asked for gives its whole size, which is what metadata_value relies on
    // to test its bound.
    std::size_t at = 0;
    for (std::size_t n = 0; n < chars && at < text.size(); ++n) {
        auto one = korvel_base::utf8::decode_one(text.substr(at));
        if (!one) return text.size();
        at += one->length;
    }
    return at;
}

// Cuts between characters, never inside one, and counts as metadata_value does, so a value cut
// here passes that check: of 300 letters the first 256 stay.
std::optional<std::string> bounded_value(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return text->substr(0, prefix_of_chars(*text, limits::metadata_value_chars));
}

// Reads one metadata text: absent, null, or a string of at most 256 scalar values.
std::expected<std::optional<std::string>, std::string> metadata_value(const json::Value& record, std::string_view key) {
    // The result has two layers: the outer one reports a malformed value, the inner one tells an
    // absent text from a present one. A missing key and a null are both a success without text.
    const json::Value* value = record.get(key);
    if (!value || value->is_null()) return std::optional<std::string>();
    const std::string* text = value->if_string();
    // The prefix equals the full size exactly when the text is within the bound; with 257 letters
    // it stops at 256 and the value is refused. Nothing is cut here, because metadata_record_text
    // cuts before writing.
    if (!text || prefix_of_chars(*text, limits::metadata_value_chars) != text->size())
        return std::unexpected(std::string("Invalid cached metadata"));
    return std::optional<std::string>(*text);
}

}  // namespace

// The pixel buffer must match the stated size before it goes to the PNG writer: 600 by 400 needs
// 720,000 bytes. The width is widened first so that the product is computed in size_t.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const PreviewImage& image) {
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3)
        return std::unexpected(std::string("Invalid project preview pixels"));
    return platform::png::write(image.width, image.height, platform::png::Channels::Rgb, image.pixels, 6);
}

// ---- Preview records ----

std::expected<CachedPreview, std::string> parse_preview_record(std::span<const std::uint8_t> bytes,
                                                              std::string_view expected_revision) {
    // The length is tested before the comparison so that a short file is not read past its end.
    // Another magic means another layout, so nothing after it is interpreted.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), preview_magic.data(), 8) != 0)
        return std::unexpected(std::string("Invalid preview cache version"));
    const auto rest = bytes.subspan(8);
    if (rest.size() < 4) return std::unexpected(std::string("Truncated preview cache"));
    // Each byte is widened before its shift, because a byte promoted to int could be shifted into
    // the sign bit. 2C 01 00 00 gives 300.
    const std::uint32_t h = static_cast<std::uint32_t>(rest[0]) | static_cast<std::uint32_t>(rest[1]) << 8 |
                            static_cast<std::uint32_t>(rest[2]) << 16 | static_cast<std::uint32_t>(rest[3]) << 24;
    if (h > limits::preview_header_bytes) return std::unexpected(std::string("Oversized preview cache header"));
    // The subtraction cannot wrap, since at least four bytes are known to be there. With 100 bytes
    // in `rest` the header may take 96 at most.
    if (rest.size() - 4 < h) return std::unexpected(std::string("Truncated cache metadata"));
    const std::string_view header_text(reinterpret_cast<const char*>(rest.data() + 4), h);
    auto header = json::parse(header_text);
    if (!header) return std::unexpected(header.error().text());
    const json::Value* revision = header->get("revision");
    // The revision is judged before the picture is decoded, so a stale record costs no decoding.
    if (!revision || !revision->if_string() || *revision->if_string() != expected_revision)
        return std::unexpected(std::string("Stale preview cache"));
    CachedPreview preview;
    // A title that is missing, null or not a string just reads as absent, while a record without
    // an origin is refused.
    if (const json::Value* title = header->get("title"); title && title->if_string()) preview.title = *title->if_string();
    const json::Value* origin = header->get("origin");
    if (!origin || !origin->if_string()) return std::unexpected(std::string("Missing preview origin"));
    preview.origin = *origin->if_string();
    // Whatever follows the header is the picture, and no bytes at all mean a valid record without
    // one. A picture that fails to decode spoils the whole record, so that the caller treats it as
    // a miss and builds it again.
    const auto image_bytes = rest.subspan(4 + h);
    if (!image_bytes.empty()) {
        auto image = korvel_content::image::decode_preview_image(image_bytes);
        if (!image) return std::unexpected(std::move(image.error().message));
        preview.image = std::move(*image);
    }
    return preview;
}

// The read limit is the same constant that the writing functions check, so a record they accept is
// not too long to be read.
std::expected<CachedPreview, std::string> read_preview_record(const std::filesystem::path& record,
                                                             std::string_view expected_revision) {
    auto bytes = file_io::read_bounded(record, limits::preview_record_bytes);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return parse_preview_record(*bytes, expected_revision);
}

std::expected<std::vector<std::uint8_t>, std::string> preview_record_from_png(std::string_view revision,
                                                                             std::string_view origin,
                                                                             const std::optional<std::string>& title,
                                                                             std::span<const std::uint8_t> png) {
    // The title is the one part that may be shortened, so a copy is worked on; revision and origin
    // are written in full.
    std::optional<std::string> kept = title;
    std::string header = preview_header(revision, origin, kept);
    // Removing n bytes of the title removes at least n bytes of its written form, so each round
    // brings the header within the bound or empties the title.
    while (header.size() > limits::preview_header_bytes && kept && !kept->empty()) {
        // The loop condition makes this at least 1, so each round shortens the title and the loop
        // ends. A header of 4,196 bytes is 100 over: a title of 1,000 bytes is cut to 900, or
        // slightly less when byte 900 falls inside a character.
        const std::size_t over = header.size() - limits::preview_header_bytes;
        // A title no longer than the excess becomes empty, which also keeps the unsigned
        // subtraction from wrapping.
        const std::size_t length = kept->size() > over ? kept->size() - over : 0;
        kept->resize(korvel_base::utf8::floor_char_boundary(*kept, length));
        header = preview_header(revision, origin, kept);
    }
    // The size is added up before anything is allocated. A total of exactly 4,194,304 bytes is
    // still accepted.
    const std::uint64_t total = preview_magic.size() + 4 + header.size() + png.size();
    if (total > limits::preview_record_bytes) return std::unexpected(std::string("Preview cache record exceeds limit"));
    std::vector<std::uint8_t> record;
    record.reserve(static_cast<std::size_t>(total));
    record.insert(record.end(), preview_magic.begin(), preview_magic.end());
    put_u32_le(record, static_cast<std::uint32_t>(header.size()));
    record.insert(record.end(), header.begin(), header.end());
    record.insert(record.end(), png.begin(), png.end());
    return record;
}

// Without an image `png` stays empty, which parse_preview_record reads as a record without a
// picture. A failed encoding is an error and does not turn into such a record.
std::expected<std::vector<std::uint8_t>, std::string> preview_record_bytes(std::string_view revision,
                                                                          std::string_view origin,
                                                                          const std::optional<std::string>& title,
                                                                          const std::optional<PreviewImage>& image) {
    std::vector<std::uint8_t> png;
    if (image) {
        auto encoded = encode_png(*image);
        if (!encoded) return std::unexpected(std::move(encoded.error()));
        png = std::move(*encoded);
    }
    return preview_record_from_png(revision, origin, title, png);
}

std::expected<void, std::string> write_preview_record_bytes(const std::filesystem::path& record,
                                                            std::span<const std::uint8_t> bytes) {
    // Checked again here because this function takes bytes from any caller, not just those of
    // preview_record_from_png.
    if (bytes.size() > limits::preview_record_bytes) return std::unexpected(std::string("Preview cache record exceeds limit"));
    auto written = korvel_app::persistence::write_state_bytes(
        record, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) return std::unexpected(written.error().text());
    return {};
}

// The bytes are complete in memory before the file is touched, so a failed encoding leaves an
// existing record as it was.
std::expected<void, std::string> write_preview_record(const std::filesystem::path& record, std::string_view revision,
                                                      std::string_view origin, const std::optional<std::string>& title,
                                                      const std::optional<PreviewImage>& image) {
    auto bytes = preview_record_bytes(revision, origin, title, image);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return write_preview_record_bytes(record, *bytes);
}

// Takes no lock, unlike prune_metadata: load_preview calls it under a lock that it goes on using
// for its own record.
void prune_previews(const std::filesystem::path& folder, std::span<const Entry> keep) {
    prune(folder, keep, names::preview_extension);
}

// ---- Metadata records ----

std::expected<HomeMetadata, std::string> parse_metadata_record(std::string_view text, std::string_view expected_revision) {
    auto record = json::parse(text);
    if (!record) return std::unexpected(record.error().text());
    const json::Value* revision = record->get("revision");
    if (!revision || !revision->if_string() || *revision->if_string() != expected_revision)
        return std::unexpected(std::string("Stale metadata"));
    // The mere presence of this key marks another layout, whatever its value and even when the
    // revision matches.
    if (record->get("fields")) return std::unexpected(std::string("Obsolete metadata fields"));
    HomeMetadata metadata;
    auto title = metadata_value(*record, "title");
    if (!title) return std::unexpected(std::move(title.error()));
    auto project = metadata_value(*record, "project");
    if (!project) return std::unexpected(std::move(project.error()));
    auto author = metadata_value(*record, "author");
    if (!author) return std::unexpected(std::move(author.error()));
    // The values are moved over after all three have passed, so one bad value rejects the record
    // as a whole.
    metadata.title = std::move(*title);
    metadata.project = std::move(*project);
    metadata.author = std::move(*author);
    return metadata;
}

std::expected<HomeMetadata, std::string> read_metadata_record(const std::filesystem::path& record,
                                                             std::string_view expected_revision) {
    auto bytes = file_io::read_bounded(record, limits::metadata_record_bytes);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return parse_metadata_record(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                 expected_revision);
}

// The cut bounds the texts: three values of 256 four-byte characters come to 3,072 bytes before
// escaping, against a limit of 8,192 for the whole record.
std::string metadata_record_text(std::string_view revision, const HomeMetadata& metadata) {
    json::Object record;
    record.insert_or_assign("author", optional_text(bounded_value(metadata.author)));
    record.insert_or_assign("project", optional_text(bounded_value(metadata.project)));
    record.insert_or_assign("revision", std::string(revision));
    record.insert_or_assign("title", optional_text(bounded_value(metadata.title)));
    return json::to_text(json::Value(std::move(record)));
}

void write_metadata_record(const std::filesystem::path& record, std::string_view revision, const HomeMetadata& metadata) {
    const std::string text = metadata_record_text(revision, metadata);
    // Skipping the write leaves any earlier record in place. That does no harm, because its
    // revision is compared on every read.
    if (text.size() > limits::metadata_record_bytes) return;
    (void)korvel_app::persistence::write_state_bytes(record, text);
}

void prune_metadata(const std::filesystem::path& cache_root, std::span<const Entry> keep) {
    const std::filesystem::path folder = cache_root / names::metadata;
    // The lock is a named local so that it is held until the function returns, over the whole
    // deletion.
    auto lock = cache::namespace_folder(folder);
    if (!lock) return;
    prune(folder, keep, names::metadata_extension);
}

}  // namespace platform::recent_metadata
