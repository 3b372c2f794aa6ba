// Seeds of the state-file targets, written by the stores' own writers where they have them: the
// settings and recents documents, window and agent-access envelopes, and one of each refusal.

#include <string>

#include "korvel_app/history/recents.hpp"
#include "korvel_app/settings/storage.hpp"
#include "korvel_base/json_write.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::state_seeds {

namespace {

namespace json = korvel_base::json;
namespace storage = korvel_app::settings::storage;
using korvel_app::settings::Settings;

// Wraps a data value in the envelope of the named store at the given version and writes it out as
// text. It serves documents that settings_document_text does not write, such as the version 1
// settings row below. The value is taken by copy and moved into the envelope.
std::string envelope_text(std::string_view store, std::uint64_t version, json::Value data) {
    return json::to_text(storage::envelope(store, version, std::move(data)));
}

}  // namespace

void add_state_seeds(std::map<std::string, SeedSet>& out) {
    // Fields not assigned below keep the defaults of Settings{}, the same state the default seed
    // writes.
    Settings changed;
    changed.theme = korvel_app::settings::Theme::Dark;
    changed.interface_scale = 150;
    // Clears shadows instead of assigning it a value, so the written document covers the cleared
    // state too.
    changed.shadows.reset();
    changed.drawing_background.custom = korvel_app::settings::Rgb{10, 20, 30};
    changed.measurement_unit = korvel_app::settings::MeasurementUnit::FtIn;
    // The parse result is unwrapped without a check, so the tag must be one that parse_locale_tag
    // accepts.
    changed.language = storage::parse_locale_tag("de-CH").value();
    changed.quality_automatic = false;
    const std::string settings_default = storage::settings_document_text(Settings{});
    const std::string settings_changed = storage::settings_document_text(changed);
    // These rows are used twice, bare for the settings target and behind a choice byte for
    // state_document, so a row added here reaches both.
    const std::pair<std::string, std::string> settings[] = {
        {"default", settings_default},
        {"changed", settings_changed},
        {"legacy_background", envelope_text("settings", 1, [] {
             // The object needs several statements, hence a lambda called on the spot inside the
             // table. Here the background is a bare array of three numbers.
             json::Object data;
             data.insert_or_assign("drawing_background", json::Array{247, 246, 242});
             data.insert_or_assign("glass_reflections", false);
             return json::Value(std::move(data));
         }())},
        {"unknown_theme", R"({"data":{"theme":"sepia"},"schema_version":1,"store":"settings"})"},
        {"bad_locale", R"({"data":{"language":"x"},"schema_version":1,"store":"settings"})"},
        {"bad_color", R"({"data":{"section_fill":{"color":[1,2]}},"schema_version":1,"store":"settings"})"},
        {"wrong_store", R"({"data":{},"schema_version":1,"store":"window"})"},
        {"newer", R"({"data":{},"schema_version":2,"store":"settings"})"},
    };
    for (const auto& [name, text] : settings) out["settings"].emplace_back(name, text_bytes(text));

    // The last path is a slash followed by the bytes FF and FE, which never occur in UTF-8, so the
    // path has to survive as raw bytes. The result is unwrapped unchecked, so each path must be
    // acceptable to recents_document.
    const std::string recents_text =
        korvel_app::history::recents_document({"/home/a/project.vuve", "/tmp/b c.vuve", "/\xff\xfe"}).value();
    // The hex text spells path bytes: 2f is the slash. So 2F differs only in letter case, 2f7 has
    // three digits and ends in half a byte, and 61 is the letter a, a path without a leading
    // slash.
    const std::pair<std::string, std::string> recents[] = {
        {"list", recents_text},
        {"empty", korvel_app::history::recents_document({}).value()},
        {"bad_hex", R"({"data":{"entries":[{"bytes":"2F","encoding":"unix-hex"}]},"schema_version":1,"store":"recents"})"},
        {"odd_hex", R"({"data":{"entries":[{"bytes":"2f7","encoding":"unix-hex"}]},"schema_version":1,"store":"recents"})"},
        {"relative", R"({"data":{"entries":[{"bytes":"61","encoding":"unix-hex"}]},"schema_version":1,"store":"recents"})"},
        {"duplicate", R"({"data":{"entries":[{"bytes":"2f","encoding":"unix-hex"},{"bytes":"2f","encoding":"unix-hex"}]},"schema_version":1,"store":"recents"})"},
        {"encoding", R"({"data":{"entries":[{"bytes":"2f","encoding":"utf-8"}]},"schema_version":1,"store":"recents"})"},
        {"no_entries", R"({"data":{},"schema_version":1,"store":"recents"})"},
    };
    for (const auto& [name, text] : recents) out["recents"].emplace_back(name, text_bytes(text));

    // The value 65536 is one more than 16 bits can hold. In bad_mode the switch is the number 1,
    // not a JSON boolean. The no_data row lacks the data member altogether, while older has an
    // empty one and version 0.
    const std::pair<std::string, std::string> windows[] = {
        {"sized", R"({"data":{"fullscreen":false,"maximized":false,"size":[1280,800]},"schema_version":1,"store":"window"})"},
        {"fullscreen", R"({"data":{"fullscreen":true},"schema_version":1,"store":"window"})"},
        {"too_small", R"({"data":{"size":[640,480]},"schema_version":1,"store":"window"})"},
        {"too_large", R"({"data":{"size":[65536,800]},"schema_version":1,"store":"window"})"},
        {"bad_mode", R"({"data":{"maximized":1},"schema_version":1,"store":"window"})"},
        {"no_data", R"({"schema_version":1,"store":"window"})"},
        {"older", R"({"data":{},"schema_version":0,"store":"window"})"},
    };
    for (const auto& [name, text] : windows) out["window_state"].emplace_back(name, text_bytes(text));

    // The store is picked by the first byte: settings, recents, window, agent access.
    const std::pair<std::string, std::string> agent_access[] = {
        {"enabled", R"({"data":{"enabled":true,"folders":[]},"schema_version":1,"store":"agent_access"})"},
        {"bad_switch", R"({"data":{"enabled":"yes"},"schema_version":1,"store":"agent_access"})"},
    };
    SeedSet& state = out["state_document"];
    // The prefix keeps names from different tables apart, and the number must match the store
    // order given above. The wrong_store row goes in under choice 0 although its envelope names
    // window, so the chosen store and the named one disagree.
    for (const auto& [name, text] : settings) state.emplace_back("settings_" + name, with_choice(0, text));
    for (const auto& [name, text] : recents) state.emplace_back("recents_" + name, with_choice(1, text));
    for (const auto& [name, text] : windows) state.emplace_back("window_" + name, with_choice(2, text));
    // These rows feed only this combined target; the other three tables also fill a set of their
    // own.
    for (const auto& [name, text] : agent_access) state.emplace_back("agent_access_" + name, with_choice(3, text));
}

}  // namespace korvel_fuzz::seeds::state_seeds
