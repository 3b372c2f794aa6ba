/*
 * Reads and changes the JSON state files, each an envelope with an identifier, a schema version
 * and a data member. Reading sorts a file into loaded, defaulted, newer, invalid or unreadable,
 * and state_value_convert reduces that to a document or a Failure. The store-specific writers here
 * pass write_state a callback that edits the document in memory. write_state holds a lock while it
 * rereads the file, applies the callback, validates and writes, so an edit lands on what the file
 * holds now and not on what this process remembers.
 */
#include "korvel_app/persistence/state.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "korvel_app/persistence/files.hpp"
#include "korvel_app/persistence/window.hpp"
#include "korvel_app/settings/storage.hpp"
#include "korvel_base/io.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/result.hpp"

namespace korvel_app::persistence {

using failure::Failure;
using failure::UserFailure;
using korvel_base::fail;
namespace storage = korvel_app::settings::storage;

namespace {

Failure unreadable(std::string_view text) { return Failure::with_detail(UserFailure::StateUnreadable, text); }
Failure write_failure(std::string_view text) { return Failure::with_detail(UserFailure::StateWrite, text); }

std::string with_path(std::string message, const std::filesystem::path& path) {
    return std::move(message) + "; file: " + path.string();
}

// The store's data when its file does not exist, as a whole document.
std::expected<json::Value, std::string> default_document(StateStore store) {
    switch (store) {
    case StateStore::Settings:
        // Goes through the text form and read_document, so the defaults pass the same reader that
        // checks written documents.
        return storage::read_document(storage::settings_document_text(korvel_app::settings::Settings{}), identifier(store),
                                      schema_version);
    case StateStore::Recents: {
        const std::string text = TRY(history::recents_document({}));
        return storage::read_document(text, identifier(store), schema_version);
    }
    case StateStore::Window: {
        json::Object data;
        data.insert_or_assign("fullscreen", false);
        return storage::envelope(identifier(store), schema_version, json::Value(std::move(data)));
    }
    case StateStore::AgentAccess: {
        json::Object data;
        data.insert_or_assign("enabled", false);
        data.insert_or_assign("folders", json::Array{});
        return storage::envelope(identifier(store), schema_version, json::Value(std::move(data)));
    }
    }
    // Reached only by a value that is none of the cases above.
    return fail(std::string("Unknown state store"));
}

}  // namespace

// This name goes into the envelope and is handed to the envelope check on each read, so it is part
// of the file format.
std::string_view identifier(StateStore store) {
    switch (store) {
    case StateStore::Settings: return "settings";
    case StateStore::Recents: return "recents";
    case StateStore::Window: return "window";
    case StateStore::AgentAccess: return "agent_access";
    }
    return "";
}

// Not derivable from the identifier: agent_access is kept in agent-access.json, with a hyphen.
std::string_view file_name(StateStore store) {
    switch (store) {
    case StateStore::Settings: return "settings.json";
    case StateStore::Recents: return "recents.json";
    case StateStore::Window: return "window.json";
    case StateStore::AgentAccess: return "agent-access.json";
    }
    return "";
}

std::string document_text(const json::Value& document) { return json::to_text(document); }

// For settings, recents and agent access the check is a full decode whose result is thrown away,
// so a document that passes is one the store's own reader accepts.
std::expected<void, std::string> validate_store(StateStore store, const json::Value& document) {
    switch (store) {
    case StateStore::Settings: TRY(storage::read_settings(document_text(document))); return {};
    case StateStore::Recents: TRY(history::read_recents(document_text(document))); return {};
    case StateStore::Window: return window::validate(document);
    case StateStore::AgentAccess: TRY(agent_access::read(document)); return {};
    }
    return fail(std::string("Unknown state store"));
}

StateRead read_state_file(const std::filesystem::path& path, StateStore store) {
    korvel_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        // Copied at once, since a later call may overwrite errno.
        const int error = errno;
        // Only a missing file may turn into defaults. If a permission error did too, a later save
        // could start from defaults and replace a file that is really there.
        if (error != ENOENT) return Unreadable{korvel_base::IoError::from_errno(error).message};
        // No file is created: the store's defaults stand in until the first save.
        auto document = default_document(store);
        if (!document) return Invalid{with_path(std::move(document).error(), path)};
        return Defaulted{std::move(*document)};
    }
    // At most one byte more than a document may hold, so that a larger file is recognised without
    // reading all of it.
    auto bytes = korvel_base::read_at_most(fd.get(), storage::limits::document_bytes + 1);
    fd.reset();
    if (!bytes) return Unreadable{bytes.error().message};
    const std::string text(bytes->begin(), bytes->end());

    storage::EnvelopeCheck check = storage::check_envelope(text, identifier(store), schema_version);
    if (auto* current = std::get_if<storage::Current>(&check)) {
        // A sound envelope with bad content is reported as Invalid and not swapped for defaults,
        // so write_state stops before it would overwrite the file.
        if (auto valid = validate_store(store, current->document); !valid)
            return Invalid{with_path(std::move(valid).error(), path)};
        return Loaded{std::move(current->document)};
    }
    if (std::holds_alternative<storage::Older>(check)) return Invalid{"Older state requires conversion by its store"};
    // Kept apart from Invalid so that the failure can say StateNewer with the version. write_state
    // stops here as well, which leaves a file of a newer schema untouched.
    if (auto* newer = std::get_if<storage::Newer>(&check)) return Newer{newer->version};
    return Invalid{with_path(std::move(std::get<storage::EnvelopeFailure>(check).message), path)};
}

// Defaulted counts as success, so callers get a usable document on a first run and cannot tell it
// from a stored one.
std::expected<json::Value, Failure> state_value_convert(StateRead read) {
    if (auto* defaulted = std::get_if<Defaulted>(&read)) return std::move(defaulted->document);
    if (auto* loaded = std::get_if<Loaded>(&read)) return std::move(loaded->document);
    if (auto* newer = std::get_if<Newer>(&read))
        return fail(Failure::with_detail(UserFailure::StateNewer, "schema " + std::to_string(newer->version)));
    if (auto* invalid = std::get_if<Invalid>(&read)) return fail(unreadable(invalid->message));
    // Relies on Unreadable being the one alternative left; another added to StateRead needs its
    // own branch above, or std::get throws here.
    return fail(unreadable(std::get<Unreadable>(read).message));
}

// The change callback edits the document in place and may fail halfway: that document exists only
// in memory, so the file keeps its old content.
std::expected<void, Failure> write_state(const std::filesystem::path& path, StateStore store,
                                         const DocumentChange& change) {
    auto lock_file = lock_state_file(path);
    if (!lock_file) return fail(write_failure(lock_file.error()));
    // Held until the function returns. If it were taken only for the write, two writers could read
    // the same document and the later one would undo the other's change.
    auto lock = StateLock::wait(std::move(*lock_file));
    if (!lock) return fail(write_failure("state lock unavailable: " + lock.error().message));

    // A missing file yields the default document here, so the first save creates a complete file
    // and not just the changed members.
    json::Value document = TRY(state_value_convert(read_state_file(path, store)));
    if (auto changed = change(document); !changed) return fail(unreadable(changed.error()));
    // Checks the result of the callback with the store's reader, so the callbacks need not
    // validate the values they insert.
    if (auto valid = validate_store(store, document); !valid) return fail(unreadable(valid.error()));
    // Reading the text back is where a document that grew past any limit is refused.
    const std::string text = document_text(document);
    if (auto again = storage::read_document(text, identifier(store), schema_version); !again)
        return fail(unreadable(again.error()));
    if (auto written = write_state_bytes(path, text); !written) return fail(write_failure(written.error().message));
    return {};
}

// Merges the step from base to next into the file's current document instead of writing next
// whole. If base and next differ only in a member going from 5 to 8, that member is changed, and
// another one that a second process has meanwhile set to 3 stays 3.
std::expected<void, Failure> write_settings(const std::filesystem::path& path, StateStore store,
                                            const korvel_app::settings::Settings& next, const korvel_app::settings::Settings& base) {
    return write_state(path, store, [&](json::Value& target) -> std::expected<void, std::string> {
        const json::Value next_document =
            TRY(storage::read_document(storage::settings_document_text(next), identifier(store), schema_version));
        const json::Value base_document =
            TRY(storage::read_document(storage::settings_document_text(base), identifier(store), schema_version));
        storage::merge_json_changes(base_document, next_document, target);
        // The merge works from differences, so a mode that is equal in base and next would not be
        // carried over, and the new colour could end up beside a different mode in the file.
        if (next.drawing_background != base.drawing_background) {
            // The colour and its mode travel together, even when only the colour changed.
            json::Value* data = target.if_object() ? target.if_object()->find("data") : nullptr;
            if (!data || !data->is_object()) return fail(std::string("Missing settings data"));
            const json::Value* next_data = next_document.get("data");
            const json::Value* mode = next_data ? next_data->get("drawing_background_mode") : nullptr;
            if (!mode) return fail(std::string("Missing drawing background mode"));
            data->if_object()->insert_or_assign("drawing_background_mode", *mode);
        }
        return {};
    });
}

// Sets just the switch; the folders and other data members stay as the file has them.
std::expected<void, Failure> write_agent_access(const std::filesystem::path& path, StateStore store, bool enabled) {
    return write_state(path, store, [&](json::Value& document) -> std::expected<void, std::string> {
        json::Value* data = document.if_object() ? document.if_object()->find("data") : nullptr;
        if (!data || !data->is_object()) return fail(std::string("Missing data"));
        data->if_object()->insert_or_assign("enabled", enabled);
        return {};
    });
}

// Replays the operations on the list the file holds now, so entries saved by another process since
// the last load are kept as a starting point.
std::expected<void, Failure> write_recents(const std::filesystem::path& path, StateStore store,
                                           std::span<const history::RecentOp> operations) {
    return write_state(path, store, [&](json::Value& document) -> std::expected<void, std::string> {
        const history::RecentList old_list = TRY(history::read_recents(document_text(document)));
        json::Value* data = document.if_object() ? document.if_object()->find("data") : nullptr;
        json::Value* old_entries = data ? (data->if_object() ? data->if_object()->find("entries") : nullptr) : nullptr;
        if (!old_entries || !old_entries->is_array()) return fail(std::string("Missing entries"));
        // Record i belongs to old_list[i]. The lookup below depends on read_recents keeping the
        // order and number of the entries.
        const json::Array old_records = *old_entries->if_array();

        history::RecentList list = old_list;
        // Applied in the order they were queued, since a later operation may concern the same file
        // as an earlier one.
        for (const auto& op : operations) history::apply_operation(list, op);
        const std::string text = TRY(history::recents_document(list));
        // Encoding the list and reading it back gives each entry a complete record, in list order,
        // for those that have no stored one.
        const json::Value fresh = TRY(storage::read_document(text, identifier(store), schema_version));
        const json::Value* fresh_data = fresh.get("data");
        const json::Value* fresh_entries = fresh_data ? fresh_data->get("entries") : nullptr;
        if (!fresh_entries || !fresh_entries->is_array()) return fail(std::string("Missing entries"));
        json::Array records = *fresh_entries->if_array();

        // An entry that stays keeps its stored record, so members another version added survive.
        for (std::size_t i = 0; i < list.size(); ++i) {
            // With A, B stored and B, C, A as the new list, B takes old record 1, A takes old
            // record 0 and C keeps its fresh one.
            const auto old = std::ranges::find(old_list, list[i]);
            if (old == old_list.end()) continue;
            const auto at = static_cast<std::size_t>(old - old_list.begin());
            // Guards the index into the raw array in case the decoded list is longer than the
            // records it came from.
            if (at >= old_records.size()) return fail(std::string("Missing source record"));
            records[i] = old_records[at];
        }
        *old_entries = json::Value(std::move(records));
        return {};
    });
}

namespace agent_access {

// A missing switch reads as off, while one that is not a boolean is an error and does not silently
// count as off.
std::expected<bool, std::string> read(const json::Value& document) {
    const json::Value* data = document.get("data");
    if (!data) return fail(std::string("Missing data"));
    const json::Value* enabled = data->get("enabled");
    if (!enabled) return false;
    if (const bool* value = enabled->if_bool()) return *value;
    return fail(std::string("Invalid agent access switch"));
}

}  // namespace agent_access

}  // namespace korvel_app::persistence
