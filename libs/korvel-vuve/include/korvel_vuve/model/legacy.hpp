#pragma once
// Legacy (ZRES) models of a project as the ZRES readers see them: the project's byte source
// adapted to a ZRES source, named resources read out of a legacy model member, and the
// background that a legacy model's settings give its occurrence.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_vuve/container.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/metadata/model_descriptor.hpp"
#include "korvel_vuve/model/cancel.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/source.hpp"
#include "korvel_zres/lib.hpp"
#include "korvel_zres/resource.hpp"
#include "korvel_zres/source.hpp"

namespace korvel_vuve::model::legacy {

namespace limits {
inline constexpr std::size_t request_names = 32;
inline constexpr std::size_t request_name_bytes = 511;
}  // namespace limits

// The project's byte source for the ZRES readers. It never lends bytes, so every read copies. A
// failing check or read of the byte source is kept (the latest replaces an older one) so that a
// loader can report the project's own failure unchanged; the readers see it as SourceChanged
// when it was one, else Io, with its text.
class SourceAdapter final : public korvel_zres::source::Source {
public:
    explicit SourceAdapter(const source::ByteSource& source) : source_(source) {}

    std::uint64_t len() const override { return source_.len(); }
    korvel_zres::Result<void> check() override;
    std::optional<std::span<const std::uint8_t>> borrow(std::uint64_t, std::uint64_t) const override {
        return std::nullopt;
    }
    korvel_zres::Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

    const source::ByteSource& byte_source() const { return source_; }
    // The most recent failure of the byte source itself, as it reported it.
    const std::optional<VuveError>& last_failure() const { return failure_; }
    // Keeps a failure of the byte source met while reading around the adapter; returns what the
    // ZRES readers see of it.
    korvel_zres::Error keep(VuveError failure);

private:
    korvel_zres::Error record(VuveError failure);

    const source::ByteSource& source_;
    std::optional<VuveError> failure_;
};

// One requested resource: its decoded bytes and its index in the inventory.
struct FoundResource {
    source::Bytes bytes;
    std::size_t index = 0;
    bool operator==(const FoundResource&) const = default;
};

// The whole inventory of the store and, in request order, one found resource per name.
struct NamedResources {
    std::vector<korvel_zres::Entry> inventory;
    std::vector<FoundResource> resources;
    bool operator==(const NamedResources&) const = default;
};

// Reads up to 32 resources of the legacy model `member` by name (compared with ASCII letters
// folded), decoding each within the operation's cumulative `budgets`.
korvel_zres::Result<NamedResources> read_named_resources(SourceAdapter& adapter, const BxpkMember& member,
                                                         std::span<const std::string> names,
                                                         const korvel_zres::Cancel& cancel,
                                                         korvel_zres::Budgets budgets);

// The absolute byte range of the legacy model `member`: Malformed "legacy member range overflow"
// when its offset and length overflow; a member held in a BXCN stream is located through the
// container. A failure of the byte source is kept in the adapter.
korvel_zres::Result<SourceRange> legacy_member_range(SourceAdapter& adapter, const BxpkMember& member);

// A ZRES failure as a VUVe failure: the same message, no path, the kind of the same name.
VuveError zres_failure(const korvel_zres::Error& error);

// Why resources could not be read: a failure of the request itself (too many or bad names, a
// name asked twice, "Model loading canceled") as a VUVe failure without a path, or one of the
// store's failures, whose kind is its code, for the caller to name by the member's path.
using ResourceFailure = std::variant<VuveError, korvel_zres::Error>;

// The metadata readers' way in: read_named_resources over the project's byte source, asking the
// probe for cancellation.
std::expected<NamedResources, ResourceFailure> read_resources(const source::ByteSource& source,
                                                              const BxpkMember& member,
                                                              std::span<const std::string> names,
                                                              const CancelProbe& cancel, korvel_zres::Budgets budgets);

inline constexpr std::string_view settings_unavailable_prefix = "Legacy Settings background unavailable: ";
inline constexpr std::string_view unsupported_background_prefix = "Unsupported legacy Settings background value ";

// Fills in the environment's background from the legacy model's Settings.bin: code 3 gives the
// background a published "3" gives, code 4 the one of "4"; any other code, and settings that
// cannot be read for a reason other than a cancelled, unreadable or changed file, leave it absent
// with a note.
VuveResult<void> apply_settings_background(const VuveDocument& document, std::uint64_t occurrence,
                                           metadata::PublishedEnvironment& environment, const CancelProbe& cancel);

}  // namespace korvel_vuve::model::legacy
