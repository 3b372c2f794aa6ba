// A BXCN container read into members and catalog entries: the header, the publication index and
// the item directory that orders it, then each item's member table and metadata.

#include <algorithm>
#include <cstring>
#include <set>

#include "korvel_base/result.hpp"
#include "korvel_vuve/bxcn.hpp"

namespace korvel_vuve::bxcn {

namespace {

// Takes only the leading bytes that fit a GUID, so callers can pass a bare 16-byte field, a
// directory entry or a whole item record: in all of them the identity comes first. A shorter span
// fills only the front of the GUID.
Guid identity_of(std::span<const std::uint8_t> record) {
    Guid id;
    std::copy_n(record.begin(), std::min<std::size_t>(record.size(), id.bytes.size()), id.bytes.begin());
    return id;
}

bool is_ascii_alphanumeric(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The path is moved in. The kind stays `Opaque` because this helper serves the member table and
// the metadata stream, which are neither models nor images.
BxpkMember direct_member(std::vector<std::string> path, SourceRange range) {
    BxpkMember member;
    member.path = std::move(path);
    member.location = MemberLocation::direct();
    member.offset = range.start;
    member.length = range.size();
    member.kind = BxpkMemberKind::Opaque;
    return member;
}

BxpkMemberKind kind_of_tag(std::string_view tag) {
    if (tag == model_tag) return BxpkMemberKind::Sda;
    if (tag == preview_tag) return BxpkMemberKind::Png;
    return BxpkMemberKind::Opaque;
}

// Turns an absent tag into a lookup result, not an error, so an item without a preview still gets
// its entry. The mapped value is an index into the container's one member list.
MemberLookup lookup(const TagMap& tags, std::string_view tag) {
    const auto found = tags.find(tag);
    return found == tags.end() ? MemberLookup::missing() : MemberLookup::one(found->second);
}

// Steps 3 to 8 of reading the container: the publication index and, for each position, the
// index of the record that takes it.
struct PublicationOrder {
    // The raw item records in stored order. `read_container` takes spans into these bytes, so the
    // order must outlive the reading of the items.
    source::Bytes index;
    std::vector<std::size_t> record_at;  // position → record
};

// Joins two tables by GUID: the index holds the records, and the directory says which position
// each identity takes. With records A, B, C and directory positions A 2, B 0, C 1, `record_at`
// becomes {1, 2, 0}: position 0 is record 1, which is B.
VuveResult<PublicationOrder> read_publication_order(BxcnStorage& storage, std::span<const std::uint8_t> header) {
    const auto descriptor = TRY(field_slice(header, 85, 97));
    const SourceRange located = TRY(storage::locate_stream(storage, descriptor));
    const std::uint64_t n = located.size();
    // Zero passes the remainder test, so `n >= 1` is what refuses an index without records.
    const bool whole = n >= 1 && n <= limits::publication_index_bytes && n % limits::item_record_bytes == 0;
    // An index that would be refused once read is not read; when it is over the budget, the budget
    // refuses it as it would have anyway.
    if (!whole && n <= storage.index_byte_budget)
        return fail(VuveErrorKind::ResourceLimit, "BXCN publication index limit exceeded");
    PublicationOrder order;
    order.index = TRY(storage::read_index_bytes(storage, located.start, located.end));
    const std::size_t count = order.index.size() / limits::item_record_bytes;

    const std::uint32_t directory_page = TRY(storage::read_u32_le(header, 97));
    const source::Bytes directory =
        TRY(storage::read_page_map(storage, directory_page, count * limits::directory_entry_bytes));
    std::map<Guid, std::uint32_t> position_of;
    for (std::size_t i = 0; i < count; ++i) {
        const auto entry = std::span(directory).subspan(i * limits::directory_entry_bytes, limits::directory_entry_bytes);
        // A directory entry starts with the 16-byte identity; the position follows it.
        const std::uint32_t position = TRY(storage::read_u32_le(entry, 16));
        if (!position_of.emplace(identity_of(entry), position).second)
            return fail(VuveErrorKind::Ambiguous, "duplicate BXCN item identity");
    }
    // The directory holds exactly `count` entries and a repeated identity is refused above, so this
    // holds for every file; it guards the pigeonhole the ordering below relies on.
    if (position_of.size() != count) return fail(VuveErrorKind::Malformed, "BXCN item directory count mismatch");

    // No record can have this index, so it marks a position that is still free.
    constexpr std::size_t unset = SIZE_MAX;
    order.record_at.assign(count, unset);
    for (std::size_t i = 0; i < count; ++i) {
        const auto record = std::span(order.index).subspan(i * limits::item_record_bytes, 16);
        const auto found = position_of.find(identity_of(record));
        if (found == position_of.end()) return fail(VuveErrorKind::Missing, "BXCN item absent from publication order");
        // The range test must come first, as it guards the indexing after it. A second record with
        // the same identity also ends here, since it finds its position taken. As `count` records
        // each claim a different position below `count`, no position is left unset on return.
        if (found->second >= count || order.record_at[found->second] != unset)
            return fail(VuveErrorKind::Ambiguous, "duplicate or invalid BXCN publication order");
        order.record_at[found->second] = i;
    }
    return order;
}

}  // namespace

bool has_tile_streams(const TagMap& tags) {
    return std::any_of(tags.begin(), tags.end(), [](const auto& tag) { return tag.first.starts_with("TL"); });
}

// Files a failure under the item and tag and lets the caller carry on. A path or role the error
// already had is replaced, so the reader of the entry sees which stream failed and not where in
// the storage it went wrong.
void record_item_failure(std::vector<VuveError>& failures, std::string_view identity, std::string_view tag,
                         VuveError error) {
    error.path = {std::string(identity), std::string(tag)};
    if (tag == metadata_tag) error.role = VuveErrorRole::Metadata;
    else if (tag == preview_tag) error.role = VuveErrorRole::Preview;
    else error.role = VuveErrorRole::None;
    failures.push_back(std::move(error));
}

// Keeps the place of an item whose member table could not be read. The GUID serves as both id and
// title, and the failure's path names the item alone, since no single stream is to blame.
CatalogEntry degraded_entry(std::span<const std::uint8_t> record, VuveError failure) {
    const Guid id = identity_of(record);
    failure.path = {id.text()};
    CatalogEntry entry;
    entry.content.value = CatalogContent::Unsupported{};
    entry.id = id.text();
    entry.title = id.text();
    entry.guid = id;
    entry.failures.push_back(std::move(failure));
    return entry;
}

// Appends the table itself and then a member for each accepted stream to the list shared by all
// items, so the indexes kept in `tags` and in the entry are positions in that whole list. Failures
// of one stream are recorded on the entry; a failure of the table as a whole is returned, and
// members appended before it stay in the list.
VuveResult<CatalogEntry> read_member_table(BxcnStorage& storage, std::span<const std::uint8_t> record,
                                           std::vector<BxpkMember>& members) {
    const auto identity = TRY(field_slice(record, 0, 16));
    const Guid guid = identity_of(identity);
    const std::string id = guid.text();

    const auto table_descriptor = TRY(field_slice(record, 16, 28));
    const SourceRange table_range = TRY(storage::locate_stream(storage, table_descriptor));
    // Taken before the push, so it is the index of the table's own member. A sheet entry later
    // names that member as its package.
    const std::size_t table_member = members.size();
    members.push_back(direct_member({id}, table_range));
    const source::Bytes table = TRY(storage::read_index_bytes(storage, table_range.start, table_range.end));
    // The table must be a whole number of entries and stay strictly below the limit. Zero entries
    // pass this test; the item then ends up with a missing-metadata failure and unsupported
    // content.
    if (table.size() % limits::member_entry_bytes != 0 || table.size() >= limits::member_table_bytes)
        return fail(VuveErrorKind::Unsupported, "unsupported BXCN stream directory");

    CatalogEntry entry;
    entry.id = id;
    entry.guid = guid;
    std::set<std::string, std::less<>> seen;
    TagMap tags;
    for (std::size_t k = 0; k < table.size() / limits::member_entry_bytes; ++k) {
        const auto fields = std::span(table).subspan(k * limits::member_entry_bytes, limits::member_entry_bytes);
        // An entry is a three-character tag, a version byte and then the stream descriptor. A
        // malformed tag refuses the whole table, whereas an unknown version costs only that one
        // stream.
        if (!std::all_of(fields.begin(), fields.begin() + 3, is_ascii_alphanumeric))
            return fail(VuveErrorKind::Unsupported, "unsupported BXCN stream tag");
        std::string tag(fields.begin(), fields.begin() + 3);
        // Entries refused for their version below still count as seen.
        if (!seen.insert(tag).second) return fail(VuveErrorKind::Ambiguous, "duplicate BXCN stream tag");
        if (fields[3] != 1) {
            record_item_failure(entry.failures, id, tag,
                                vuve_error(VuveErrorKind::Unsupported, "unsupported BXCN stream version"));
            continue;
        }
        const auto descriptor = fields.subspan(4, storage::limits::descriptor_bytes);
        // Metadata is located at once because its records are read below for the title, which
        // needs a resolved range.
        if (tag == metadata_tag) {
            auto located = storage::locate_stream(storage, descriptor);
            if (!located) {
                // Some kinds of error must stop the whole container. They are passed up here, and
                // `read_container` tests the kind again before it would degrade the item.
                if (ends_reading(located.error().kind)) return std::unexpected(std::move(located.error()));
                record_item_failure(entry.failures, id, tag, std::move(located.error()));
                continue;
            }
            tags.emplace(tag, members.size());
            members.push_back(direct_member({id, tag}, *located));
            continue;
        }
        // Other streams are located only when they are read.
        BxpkMember member;
        member.path = {id, tag};
        // For such a member, offset and length cover the descriptor inside the table, not the
        // stream's content: the first entry of a table at 1000 has offset 1004. The descriptor and
        // page size are copied along so that `member_range` can open the storage and locate the
        // stream later.
        member.location.tag = MemberLocation::Tag::BxcnStream;
        std::copy(descriptor.begin(), descriptor.end(), member.location.descriptor.begin());
        member.location.page_size = storage.page_size;
        member.offset = table_range.start + k * limits::member_entry_bytes + 4;
        member.length = storage::limits::descriptor_bytes;
        member.kind = kind_of_tag(tag);
        tags.emplace(tag, members.size());
        members.push_back(std::move(member));
    }

    // A metadata entry refused in the loop never reached `tags`, so it gets this failure in
    // addition to the one recorded there.
    if (const auto mtd = tags.find(metadata_tag); mtd == tags.end()) {
        record_item_failure(entry.failures, id, metadata_tag,
                            vuve_error(VuveErrorKind::Missing, "missing BXCN item metadata"));
    } else if (mtd->second >= members.size() || !members[mtd->second].location.is_direct()) {
        record_item_failure(entry.failures, id, metadata_tag,
                            vuve_error(VuveErrorKind::Malformed, "invalid BXCN metadata reference"));
    } else {
        // The reference holds because nothing is added to `members` while it is in use.
        const BxpkMember& member = members[mtd->second];
        auto metadata = read_item_records(storage, SourceRange{member.offset, member.offset + member.length});
        if (metadata) {
            // Only the title is kept. Canvas and resolutions are read again by `read_sheet_canvas`
            // when a sheet needs them.
            entry.title = std::move(metadata->title);
        } else {
            if (ends_reading(metadata.error().kind)) return std::unexpected(std::move(metadata.error()));
            record_item_failure(entry.failures, id, metadata_tag, std::move(metadata.error()));
        }
    }
    // Only an unset title falls back to the id; an empty one that was read from the metadata
    // stays.
    if (!entry.title) entry.title = id;

    // The model stream is tested first, so an item that has both a model and tile streams becomes
    // a model.
    if (const auto model = tags.find(model_tag); model != tags.end()) {
        CatalogContent::Model content;
        content.sda = MemberLookup::one(model->second);
        content.preview = lookup(tags, preview_tag);
        content.model_kind = ModelKind::Sda;
        entry.content.value = std::move(content);
    } else if (has_tile_streams(tags)) {
        CatalogContent::Sheet content;
        // The package is the member table itself, through which the tile streams are found, and
        // not any one of them. The item counts as a single page, so its page count is confirmed
        // without further reading.
        content.package = MemberLookup::one(table_member);
        content.preview = lookup(tags, preview_tag);
        content.page = 1;
        content.page_count = 1;
        content.page_count_confirmed = true;
        entry.content.value = std::move(content);
    } else {
        // The entry is still returned, with its title and the failures noted so far.
        entry.content.value = CatalogContent::Unsupported{};
    }
    return entry;
}

// Reads the header, then the publication order, then each item through one storage, so the byte
// budgets held there are spent across all items together.
VuveResult<OpenedSource> read_container(const source::ByteSource& source) {
    const source::Bytes header = TRY(source::read_range(source, 0, limits::header_bytes, limits::header_bytes));
    if (std::memcmp(header.data(), "BXCN", 4) != 0 || header[4] != 1)
        return fail(VuveErrorKind::Unsupported, "unsupported BXCN version");
    // The page size follows the four marker bytes and the version byte.
    const std::uint32_t page_size = TRY(storage::read_u32_le(header, 5));
    BxcnStorage storage = TRY(storage::open(source, page_size));
    const PublicationOrder order = TRY(read_publication_order(storage, header));

    OpenedSource opened;
    opened.catalog_document = CatalogDocument::bxcn_container();
    // Walks positions and not stored records, which is what puts the entries in publication order.
    for (const std::size_t at : order.record_at) {
        const auto record = std::span(order.index).subspan(at * limits::item_record_bytes, limits::item_record_bytes);
        auto entry = read_member_table(storage, record, opened.members);
        if (entry) {
            opened.entries.push_back(std::move(*entry));
        } else {
            if (ends_reading(entry.error().kind)) return std::unexpected(std::move(entry.error()));
            // One unreadable item does not cost the others: it becomes an entry that carries its
            // error.
            opened.entries.push_back(degraded_entry(record, std::move(entry.error())));
        }
    }
    // Comes last so that a source altered during the reading gives an error and not a mix of old
    // and new bytes.
    TRY(source.ensure_unchanged());
    return opened;
}

}  // namespace korvel_vuve::bxcn
