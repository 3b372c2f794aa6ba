/*
 * Keeps note lists within limits::model_notes, dropping further text silently, with add_note also
 * dropping repeats, and passes lease reductions on to the held reservation.
 */
#include "korvel_vuve/model/resident.hpp"

#include <algorithm>

namespace korvel_vuve::model {

void add_note(std::vector<std::string>& notes, std::string text) {
    if (notes.size() >= limits::model_notes) return;
    if (std::find(notes.begin(), notes.end(), text) != notes.end()) return;
    notes.push_back(std::move(text));
}

void append_note(std::vector<std::string>& notes, std::string text) {
    if (notes.size() < limits::model_notes) notes.push_back(std::move(text));
}

VuveResult<void> ModelLease::reduce(std::uint64_t host_bytes) {
    if (!holding_) {
        // A lease that holds nothing already stands at zero, so only a nonzero target is refused.
        if (host_bytes == 0) return {};
        return fail(VuveErrorKind::Internal, "Resource lease reduction cannot grow");
    }
    return holding_->reduce(host_bytes);
}

}  // namespace korvel_vuve::model
