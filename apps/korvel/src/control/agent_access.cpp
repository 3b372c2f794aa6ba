/*
 * Reads the stored switch in two stages, first the file into a state document, then the document
 * into a boolean, each with its own failure.
 */
#include "control/agent_access.hpp"

#include <utility>

#include "korvel_app/persistence/state.hpp"

namespace control::agent_access {

namespace persistence = korvel_app::persistence;
namespace failure = korvel_app::failure;

std::expected<bool, failure::Failure> read_file(const std::filesystem::path& path) {
    auto document = persistence::state_value_convert(persistence::read_state_file(path, persistence::StateStore::AgentAccess));
    if (!document) return std::unexpected(std::move(document.error()));
    auto enabled = persistence::agent_access::read(*document);
    // Here the document was read but its content was refused; the reader's reason travels as the
    // detail.
    if (!enabled) return std::unexpected(failure::Failure::with_detail(failure::UserFailure::StateUnreadable, enabled.error()));
    return *enabled;
}

}  // namespace control::agent_access
