#pragma once
// The persisted agent-access switch as agent control reads it: the state file agent-access.json
// turned into the switch or into the failure the user is shown.
#include <expected>
#include <filesystem>

#include "korvel_app/failure.hpp"

namespace control::agent_access {

// The switch stored in the file at `path`. A file that does not exist gives the store's default
// (off); a file that cannot be read, is no state document of the store or comes from a newer
// schema fails as its read does; a document without `data` or with an `enabled` that is no
// boolean fails with state.unreadable and the reason as its detail.
std::expected<bool, korvel_app::failure::Failure> read_file(const std::filesystem::path& path);

}  // namespace control::agent_access
