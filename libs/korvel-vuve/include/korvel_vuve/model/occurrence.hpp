#pragma once
// Which member holds the geometry of a 3D model occurrence, as the catalog chose it.

#include <cstdint>

#include "korvel_vuve/container.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/source.hpp"

namespace korvel_vuve::model {

struct ModelOccurrence {
    bool legacy = false;  // the legacy model file, else SDA geometry
    const BxpkMember* member = nullptr;
};

// Asks the probe first (Cancelled "Model loading canceled") and checks the file; then the entry
// at `occurrence` must be a 3D model whose geometry choice names one member.
VuveResult<ModelOccurrence> find_occurrence(const VuveDocument& document, std::uint64_t occurrence,
                                            const CancelProbe& cancel);

}  // namespace korvel_vuve::model
