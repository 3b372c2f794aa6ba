#pragma once
// The four state files (settings, recent files, window state, agent-access switch): reading one
// with its store's defaults and validation, and the one write procedure that every store's writer
// shares: lock file, read-modify-write of the document on disk, re-check, atomic replacement.
//
// A state file that cannot be read, is invalid, or comes from a newer schema is never written:
// each writer re-reads the file under its lock and gives up when that read fails.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "korvel_app/failure.hpp"
#include "korvel_app/history/recents.hpp"
#include "korvel_app/settings.hpp"
#include "korvel_base/json_value.hpp"

namespace korvel_app::persistence {

namespace json = korvel_base::json;

enum class StateStore : std::uint8_t { Settings = 0, Recents = 1, Window = 2, AgentAccess = 3 };

// "settings", "recents", "window", "agent_access".
std::string_view identifier(StateStore store);
// settings.json, recents.json, window.json, agent-access.json.
std::string_view file_name(StateStore store);
inline constexpr std::uint64_t schema_version = 1;

// The outcome of reading one state file.
struct Defaulted {
    json::Value document;  // built from the store's default data; the file does not exist
};
struct Loaded {
    json::Value document;
};
struct Newer {
    std::uint64_t version;
};
struct Invalid {
    std::string message;
};
struct Unreadable {
    std::string message;  // the system's error text
};
using StateRead = std::variant<Defaulted, Loaded, Newer, Invalid, Unreadable>;

// Reads a state file; never writes anything.
StateRead read_state_file(const std::filesystem::path& path, StateStore store);
// The document of a read, or its failure: state.newer ("schema N") or state.unreadable.
std::expected<json::Value, failure::Failure> state_value_convert(StateRead read);
// Runs the store's own validation of its data.
std::expected<void, std::string> validate_store(StateStore store, const json::Value& document);
// The compact text of a document.
std::string document_text(const json::Value& document);

// The change a writer makes to the document read from disk; a message refuses it.
using DocumentChange = std::function<std::expected<void, std::string>(json::Value& document)>;
// The write procedure shared by every store: under the lock file, read the file, change it,
// validate and re-check the result, replace the file.
std::expected<void, failure::Failure> write_state(const std::filesystem::path& path, StateStore store,
                                                  const DocumentChange& change);

// Writes exactly the settings changed between `base` and `next` into the file as it is on disk,
// so settings that another instance changed meanwhile survive.
std::expected<void, failure::Failure> write_settings(const std::filesystem::path& path, StateStore store,
                                                     const korvel_app::settings::Settings& next,
                                                     const korvel_app::settings::Settings& base);
// Sets the agent-access switch, keeping the other members of the document.
std::expected<void, failure::Failure> write_agent_access(const std::filesystem::path& path, StateStore store,
                                                         bool enabled);
// Applies the operations, in order, to the recent list as it is on disk.
std::expected<void, failure::Failure> write_recents(const std::filesystem::path& path, StateStore store,
                                                    std::span<const history::RecentOp> operations);

namespace agent_access {
// The switch of an agent_access document: false when `enabled` is absent.
std::expected<bool, std::string> read(const json::Value& document);
}  // namespace agent_access

}  // namespace korvel_app::persistence
