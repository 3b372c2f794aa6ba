/*
 * Fetches named resources from the legacy member behind a document occurrence, using a reader that
 * the caller supplies. The general read checks cancellation and that the document is unchanged,
 * resolves the occurrence, and hands the reader clamped budgets. The metadata and settings reads
 * build on it with one name and fixed byte limits each, and turn an empty result into a Missing
 * failure. An occurrence whose chosen source is not legacy is refused before the reader runs.
 */
#include "korvel_vuve/metadata/legacy.hpp"

#include "korvel_base/result.hpp"
#include "korvel_base/overloaded.hpp"
#include "korvel_vuve/model/cancel.hpp"
#include "korvel_vuve/model/occurrence.hpp"

namespace korvel_vuve::metadata {

namespace {

using model::legacy::NamedResources;

// Only a store error is converted and given the member's path here. A VuveError from the reader
// passes through as it is.
VuveError resource_failure(model::legacy::ResourceFailure failure, const BxpkMember& member) {
    return std::visit(korvel_base::Overloaded{
                          [](VuveError own) { return own; },
                          [&member](const korvel_zres::Error& store) {
                              return model::legacy::zres_failure(store).with_member_path(member.path);
                          },
                      },
                      std::move(failure));
}

}  // namespace

VuveResult<NamedResources> read_legacy_resources(const VuveDocument& document, std::uint64_t occurrence,
                                                 const LegacyResourceRequest& request,
                                                 const LegacyResourceReader& reader) {
    // Declared at function scope because cancel may refer to it until the reader returns.
    const NeverCancelled never;
    const CancelProbe& cancel = request.cancel != nullptr ? *request.cancel : never;
    TRY(model::check_canceled(cancel, model::loading_canceled_text));
    TRY(document.ensure_unchanged());
    // The lookup runs with the probe that never cancels; the caller's own probe is tested above
    // and passed to the reader.
    const model::ModelSource chosen = TRY(model::find_occurrence(document, occurrence, never));
    if (!chosen.legacy)
        return fail(VuveErrorKind::Unsupported,
                    "SDA choice selected; select the legacy catalog entry to read legacy resources");
    // The reader gets the clamped pair, not the budgets as requested.
    const auto budgets = korvel_zres::clamp_budgets(request.encoded_budget, request.decoded_budget);
    auto read = reader(*document.source, *chosen.member, request.names, cancel, budgets);
    if (!read) return std::unexpected(resource_failure(std::move(read.error()), *chosen.member));
    return std::move(*read);
}

VuveResult<LegacyMetadata> read_legacy_metadata(const VuveDocument& document, std::uint64_t occurrence,
                                                const LegacyResourceReader& reader) {
    const LegacyResourceRequest request{.names = {std::string(legacy_metadata_name)},
                                        .encoded_budget = limits::legacy_metadata_bytes,
                                        .decoded_budget = limits::legacy_metadata_bytes};
    NamedResources read = TRY(read_legacy_resources(document, occurrence, request, reader));
    if (read.resources.empty()) return fail(VuveErrorKind::Missing, "Missing legacy metadata resource");
    model::legacy::FoundResource& found = read.resources.front();
    // The index comes from the reader and is used on the inventory below, so it is bounds-checked
    // first.
    if (found.index >= read.inventory.size()) return fail(VuveErrorKind::Malformed, "Invalid legacy metadata resource");
    // The bytes are moved out of the result, which is not used again; the second path part is the
    // resource's name in the inventory.
    return LegacyMetadata{std::move(found.bytes), {"standalone.vuve", read.inventory[found.index].name}};
}

VuveResult<korvel_zres::LegacySettings> read_legacy_settings(const VuveDocument& document, std::uint64_t occurrence,
                                                             const CancelProbe& cancel,
                                                             const LegacyResourceReader& reader) {
    const LegacyResourceRequest request{.names = {std::string(legacy_settings_name)},
                                        .cancel = &cancel,
                                        .encoded_budget = limits::legacy_settings_encoded_bytes,
                                        .decoded_budget = limits::legacy_settings_decoded_bytes};
    const NamedResources read = TRY(read_legacy_resources(document, occurrence, request, reader));
    if (read.resources.empty()) return fail(VuveErrorKind::Missing, "Missing legacy Settings.bin");
    // The parse outcome is held back until both checks below have passed, so cancellation or a
    // changed document is reported in preference to a parse error.
    auto parsed = korvel_zres::parse_settings(read.resources.front().bytes);
    TRY(model::check_canceled(cancel, model::loading_canceled_text));
    TRY(document.ensure_unchanged());
    if (parsed) return std::move(*parsed);

    VuveError failure = model::legacy::zres_failure(parsed.error());
    const NeverCancelled never;
    // The general read does not return the member it used, so the occurrence is resolved again to
    // name it in the error. If that fails, the parse error still goes out, just without this path.
    if (const auto chosen = model::find_occurrence(document, occurrence, never); chosen && chosen->legacy)
        failure.path = chosen->member->path;
    return std::unexpected(std::move(failure));
}

}  // namespace korvel_vuve::metadata
