#include "korvel_vuve/model/occurrence.hpp"

#include "korvel_base/result.hpp"
#include "korvel_vuve/model/cancel.hpp"
#include "korvel_vuve/model/legacy.hpp"

namespace korvel_vuve::model {

VuveResult<ModelOccurrence> find_occurrence(const VuveDocument& document, std::uint64_t occurrence,
                                            const CancelProbe& cancel) {
    TRY(check_canceled(cancel, legacy::canceled_text));
    TRY(document.ensure_unchanged());
    const auto& entries = document.opened.entries;
    if (occurrence >= entries.size()) return fail(VuveErrorKind::Missing, "publishing occurrence does not exist");
    const CatalogContent::Model* model = entries[occurrence].content.model();
    if (model == nullptr) return fail(VuveErrorKind::Unsupported, "publishing entry is not a 3D model");
    const auto [legacy, member] = TRY(catalog::model_geometry_member(*model, document.opened.members));
    return ModelOccurrence{legacy, member};
}

}  // namespace korvel_vuve::model
