/*
 * Loads named resources from a ZRES store embedded in a package member, and applies the legacy
 * settings' background to a published environment. SourceAdapter gives the store library access to
 * the byte source and translates failures into the library's error type, keeping the original of
 * source failures. read_named does the loading for both public entry points: read_named_resources
 * returns plain library errors, while read_resources keeps request faults apart from store faults.
 * Each of its steps relies on the one before: request check, member range, opening, loading, then
 * a last check of source and cancellation.
 */
#include "korvel_vuve/model/legacy.hpp"

#include <algorithm>

#include "korvel_base/result.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/metadata/legacy.hpp"

namespace korvel_vuve::model::legacy {

namespace {

using korvel_zres::ErrorKind;

// The mapping loses detail: both limit kinds become ResourceLimit, and Ambiguous and Internal
// leave the switch to become Malformed. Converting back with zres_failure therefore does not
// restore the original kind.
korvel_zres::ErrorKind zres_kind(VuveErrorKind kind) {
    switch (kind) {
    case VuveErrorKind::Cancelled: return ErrorKind::Cancelled;
    case VuveErrorKind::Io: return ErrorKind::Io;
    case VuveErrorKind::SourceChanged: return ErrorKind::SourceChanged;
    case VuveErrorKind::Missing: return ErrorKind::Missing;
    case VuveErrorKind::Unsupported: return ErrorKind::Unsupported;
    case VuveErrorKind::ResourceLimit:
    case VuveErrorKind::WorkLimit: return ErrorKind::ResourceLimit;
    case VuveErrorKind::Malformed:
    case VuveErrorKind::Ambiguous:
    case VuveErrorKind::Internal: break;
    }
    return ErrorKind::Malformed;
}

// A failure of the request, told apart from the store's failures by `own`.
struct Failure {
    korvel_zres::Error error;
    bool own = false;
};

using Read = std::expected<NamedResources, Failure>;

std::unexpected<Failure> own_failure(ErrorKind kind, std::string message) {
    return std::unexpected(Failure{korvel_zres::Error{kind, std::move(message)}, true});
}
std::unexpected<Failure> store_failure(korvel_zres::Error error) { return std::unexpected(Failure{std::move(error), false}); }

// Comparing sizes first avoids building lowercase copies for names that cannot match.
bool same_name(std::string_view entry, std::string_view requested) {
    return entry.size() == requested.size() && korvel_zres::ascii_lower(entry) == korvel_zres::ascii_lower(requested);
}

// Runs before the source is touched. An empty name is reported as ResourceLimit, the same as an
// oversized one.
std::expected<void, Failure> check_request(std::span<const std::string> names) {
    if (names.size() > limits::request_names) return own_failure(ErrorKind::ResourceLimit, "ZRES resource request count exceeded");
    for (const std::string& name : names)
        if (name.empty() || name.size() > limits::request_name_bytes)
            return own_failure(ErrorKind::ResourceLimit, "invalid or oversized ZRES resource request name");
    return {};
}

std::expected<SourceRange, Failure> member_bytes(SourceAdapter& adapter, const BxpkMember& member) {
    auto range = legacy_member_range(adapter, member);
    if (!range) return store_failure(std::move(range).error());
    return *range;
}

// All or nothing: the first name that fails ends the call, and resources already loaded are
// dropped. On success they stand in request order.
Read read_named(SourceAdapter& adapter, const BxpkMember& member, std::span<const std::string> names,
                const korvel_zres::Cancel& cancel, korvel_zres::Budgets budgets) {
    TRY(check_request(names));
    const SourceRange range = TRY(member_bytes(adapter, member));
    auto opened = korvel_zres::open_store(adapter, range.start, range.end, cancel);
    if (!opened) return store_failure(std::move(opened).error());
    korvel_zres::Store& store = *opened;

    NamedResources out;
    out.resources.reserve(names.size());
    std::vector<std::size_t> chosen;
    for (const std::string& name : names) {
        const auto& inventory = store.inventory;
        // If the inventory holds several names that differ only in case, the first one is taken.
        const auto found = std::find_if(inventory.begin(), inventory.end(),
                                        [&name](const korvel_zres::Entry& e) { return same_name(e.name, name); });
        if (found == inventory.end()) return store_failure({ErrorKind::Missing, "missing ZRES resource " + name});
        const auto index = static_cast<std::size_t>(found - inventory.begin());
        // Duplicates are found by inventory index, not by text: requesting "A.bin" and then
        // "a.bin" reaches the same entry, and the second is refused as a fault of the request.
        if (std::find(chosen.begin(), chosen.end(), index) != chosen.end())
            return own_failure(ErrorKind::Malformed, "duplicate ZRES resource request");
        chosen.push_back(index);
        auto bytes = korvel_zres::load_resource_with_progress(store, index, budgets, cancel);
        if (!bytes) return store_failure(std::move(bytes).error());
        out.resources.push_back(FoundResource{std::move(*bytes), index});
    }
    // The source is checked again after the last load, so bytes from a source that changed in the
    // meantime are not returned.
    if (auto current = adapter.check(); !current) return store_failure(std::move(current).error());
    if (cancel && cancel()) return own_failure(ErrorKind::Cancelled, std::string(loading_canceled_text));
    // Moved out only now because the loop searches the inventory in the store. The index kept with
    // each resource is a position in this list.
    out.inventory = std::move(store.inventory);
    return out;
}

}  // namespace

korvel_zres::Result<SourceRange> legacy_member_range(SourceAdapter& adapter, const BxpkMember& member) {
    // Tests the sum without computing it. With an offset 10 below UINT64_MAX, a length of 10
    // passes and 11 is refused.
    if (member.length > UINT64_MAX - member.offset)
        return std::unexpected(korvel_zres::Error{ErrorKind::Malformed, "legacy member range overflow"});
    // A member held in a BXCN stream: its offset and length address the stream's descriptor,
    // not its bytes.
    auto range = bxcn::member_range(adapter.byte_source(), member);
    if (!range) return std::unexpected(adapter.keep(std::move(range).error()));
    return *range;
}

// Source changes and I/O failures are recorded in the adapter as well as translated; other kinds
// are only translated.
korvel_zres::Error SourceAdapter::keep(VuveError failure) {
    if (failure.kind == VuveErrorKind::SourceChanged || failure.kind == VuveErrorKind::Io) return record(std::move(failure));
    return korvel_zres::Error{zres_kind(failure.kind), std::move(failure.message)};
}

korvel_zres::Result<void> SourceAdapter::check() {
    auto current = source_.ensure_unchanged();
    if (current) return {};
    return std::unexpected(record(std::move(current).error()));
}

// Any read failure other than SourceChanged reaches the store as Io, whatever its kind; `failure_`
// keeps the original.
korvel_zres::Result<void> SourceAdapter::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    auto read = source_.read_exact_at(offset, buffer);
    if (read) return {};
    return std::unexpected(record(std::move(read).error()));
}

korvel_zres::Error SourceAdapter::record(VuveError failure) {
    // The message is copied here because the next statement moves the failure away. A later
    // failure replaces the one held.
    korvel_zres::Error seen{failure.kind == VuveErrorKind::SourceChanged ? ErrorKind::SourceChanged : ErrorKind::Io,
                            failure.message};
    failure_ = std::move(failure);
    return seen;
}

// Drops the `own` flag, so callers of this entry point cannot tell a bad request from a store
// failure.
korvel_zres::Result<NamedResources> read_named_resources(SourceAdapter& adapter, const BxpkMember& member,
                                                         std::span<const std::string> names,
                                                         const korvel_zres::Cancel& cancel,
                                                         korvel_zres::Budgets budgets) {
    auto read = read_named(adapter, member, names, cancel, budgets);
    if (!read) return std::unexpected(std::move(read.error().error));
    return std::move(*read);
}

VuveError zres_failure(const korvel_zres::Error& error) {
    // Indexed by the numeric value of ErrorKind, so the order must follow that enum: 0 gives
    // Missing, 6 gives SourceChanged, and 7 or more falls back to Internal. Reordering the enum
    // would silently change the mapping.
    static constexpr VuveErrorKind kinds[] = {
        VuveErrorKind::Missing,     VuveErrorKind::Malformed, VuveErrorKind::Unsupported,  VuveErrorKind::ResourceLimit,
        VuveErrorKind::Cancelled,   VuveErrorKind::Io,        VuveErrorKind::SourceChanged,
    };
    const auto code = static_cast<std::size_t>(error.kind);
    return vuve_error(code < std::size(kinds) ? kinds[code] : VuveErrorKind::Internal, error.message);
}

std::expected<NamedResources, ResourceFailure> read_resources(const source::ByteSource& source,
                                                              const BxpkMember& member,
                                                              std::span<const std::string> names,
                                                              const CancelProbe& cancel, korvel_zres::Budgets budgets) {
    SourceAdapter adapter(source);
    auto read = read_named(adapter, member, names, [&cancel] { return cancel.is_cancelled(); }, budgets);
    if (read) return std::move(*read);
    Failure& failure = read.error();
    // A request fault is handed over as a VuveError and a store fault as the library's own error,
    // which lets the caller distinguish them.
    if (failure.own) return std::unexpected(ResourceFailure(zres_failure(failure.error)));
    return std::unexpected(ResourceFailure(std::move(failure.error)));
}

// Settings that cannot be read are not fatal unless the error kind ends the reading: a note is
// added and the background stays as it was. An unknown background code is treated the same way.
VuveResult<void> apply_settings_background(const VuveDocument& document, std::uint64_t occurrence,
                                           metadata::PublishedEnvironment& environment, const CancelProbe& cancel) {
    auto settings = metadata::read_legacy_settings(document, occurrence, cancel);
    if (!settings) {
        if (ends_reading(settings.error().kind)) return std::unexpected(std::move(settings.error()));
        environment.notes.push_back(std::string(settings_unavailable_prefix) + settings.error().message);
        return {};
    }
    const std::uint32_t code = settings->background_code();
    switch (code) {
    case 3: environment.background = metadata::PublishedBackground::White; break;
    case 4: environment.background = metadata::PublishedBackground::Sky; break;
    default: environment.notes.push_back(std::string(unsupported_background_prefix) + std::to_string(code)); break;
    }
    return {};
}

}  // namespace korvel_vuve::model::legacy
