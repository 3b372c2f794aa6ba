#pragma once
// The small pictures a published project carries for itself, its sheets and its 3D models: the
// list a home page offers, the picture of one catalog entry and its bytes, handed on undecoded.

#include <cstdint>
#include <string_view>
#include <vector>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve::metadata {

namespace limits {
inline constexpr std::size_t listed_previews = 8;  // besides the project's own
inline constexpr std::uint64_t preview_bytes = 4'194'304;
}  // namespace limits

inline constexpr std::string_view project_preview_label = "Project preview";
inline constexpr std::string_view drawing_preview_label = "Drawing preview";
inline constexpr std::string_view model_preview_label = "3D content preview";

struct PreviewCandidate {
    std::size_t member = 0;
    std::string_view label;
    bool operator==(const PreviewCandidate&) const = default;
};

// The project's own "preview.png" (one top-level member of that name in any letter case), then
// at most eight pictures of sheets and models in catalog order, each member listed once.
std::vector<PreviewCandidate> list_previews(const VuveDocument& document);

// The member of the picture of the entry at `occurrence`.
VuveResult<std::size_t> preview_member(const VuveDocument& document, std::uint64_t occurrence);

// The picture's bytes as stored, at most 4 MiB.
VuveResult<source::Bytes> read_occurrence_preview(const VuveDocument& document, std::uint64_t occurrence);

}  // namespace korvel_vuve::metadata
