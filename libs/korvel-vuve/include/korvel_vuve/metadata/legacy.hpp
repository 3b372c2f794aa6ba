#pragma once
// What exists only in a model's legacy form: named resources of the legacy model file chosen by
// the catalog, among them its metadata document "Metadata.xml" and its settings "Settings.bin".

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "korvel_vuve/container.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/model/legacy.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/source.hpp"
#include "korvel_zres/resource.hpp"
#include "korvel_zres/settings.hpp"

namespace korvel_vuve::metadata {

namespace limits {
inline constexpr std::uint64_t legacy_metadata_bytes = 8'388'608;
inline constexpr std::uint64_t legacy_settings_encoded_bytes = 1'024;
inline constexpr std::uint64_t legacy_settings_decoded_bytes = 200;
}  // namespace limits

inline constexpr std::string_view legacy_metadata_name = "Metadata.xml";
inline constexpr std::string_view legacy_settings_name = "Settings.bin";

// Reads the named resources of a legacy model member (the model stores' reader by default).
using LegacyResourceReader = std::function<std::expected<model::legacy::NamedResources, model::legacy::ResourceFailure>(
    const source::ByteSource&, const BxpkMember&, std::span<const std::string>, const CancelProbe&,
    korvel_zres::Budgets)>;

struct LegacyResourceRequest {
    std::vector<std::string> names;
    const CancelProbe* cancel = nullptr;  // never cancelled when none
    std::uint64_t encoded_budget = 0;     // clamped to the stores' limits before use
    std::uint64_t decoded_budget = 0;
};

// The named resources of the legacy model the catalog chose for the occurrence. A model whose
// choice is its SDA geometry is refused, naming what to select instead.
VuveResult<model::legacy::NamedResources> read_legacy_resources(
    const VuveDocument& document, std::uint64_t occurrence, const LegacyResourceRequest& request,
    const LegacyResourceReader& reader = model::legacy::read_resources);

// The first "Metadata.xml" of the legacy model, with the path "standalone.vuve", its name.
struct LegacyMetadata {
    source::Bytes bytes;
    std::vector<std::string> path;
    bool operator==(const LegacyMetadata&) const = default;
};
VuveResult<LegacyMetadata> read_legacy_metadata(const VuveDocument& document, std::uint64_t occurrence,
                                                const LegacyResourceReader& reader = model::legacy::read_resources);

// The legacy model's settings record; a record of the wrong size or with a value that is not a
// finite number is refused, naming the legacy member.
VuveResult<korvel_zres::LegacySettings> read_legacy_settings(
    const VuveDocument& document, std::uint64_t occurrence, const CancelProbe& cancel,
    const LegacyResourceReader& reader = model::legacy::read_resources);

}  // namespace korvel_vuve::metadata
