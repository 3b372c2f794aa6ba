// The state-file reader of each store (settings, recent files, window state, agent access), on a
// file held in memory. The first byte picks the store.
//
// Invariants: every refusal has a text; a file that exists is never taken as the defaults; a
// loaded document is the current schema of its own store, passes the store's validation, and
// its canonical text reads back as the same document; a newer schema names a version above ours.
// The agent-access switch read from the file is the loaded document's switch, and every failure
// of that reading is state.unreadable or state.newer with a bounded detail.

#include <string>
#include <variant>

#include "control/agent_access.hpp"
#include "fuzz_check.hpp"
#include "korvel_app/persistence/state.hpp"
#include "korvel_app/settings/storage.hpp"
#include "memory_file.hpp"

namespace persistence = korvel_app::persistence;
namespace storage = korvel_app::settings::storage;
namespace json = korvel_base::json;

namespace {

constexpr persistence::StateStore stores[] = {persistence::StateStore::Settings, persistence::StateStore::Recents,
                                              persistence::StateStore::Window, persistence::StateStore::AgentAccess};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static korvel_fuzz::MemoryFile file;
    const auto input = korvel_fuzz::select(data, size, std::size(stores));
    const persistence::StateStore store = stores[input.choice];
    file.set(input.text());

    persistence::StateRead read = persistence::read_state_file(file.path(), store);
    FUZZ_CHECK(!std::holds_alternative<persistence::Defaulted>(read));
    if (const auto* invalid = std::get_if<persistence::Invalid>(&read)) {
        FUZZ_CHECK(!invalid->message.empty());
    } else if (const auto* unreadable = std::get_if<persistence::Unreadable>(&read)) {
        FUZZ_CHECK(!unreadable->message.empty());
    } else if (const auto* newer = std::get_if<persistence::Newer>(&read)) {
        FUZZ_CHECK(newer->version > persistence::schema_version);
    } else if (const auto* loaded = std::get_if<persistence::Loaded>(&read)) {
        FUZZ_CHECK(input.size <= storage::limits::document_bytes);
        const json::Value& document = loaded->document;
        const json::Value* store_name = document.get("store");
        FUZZ_CHECK(store_name && store_name->if_string() && *store_name->if_string() == persistence::identifier(store));
        auto valid = persistence::validate_store(store, document);
        FUZZ_CHECK_MSG(valid, valid.error());
        const std::string text = persistence::document_text(document);
        auto again = storage::read_document(text, persistence::identifier(store), persistence::schema_version);
        FUZZ_CHECK_MSG(again, text + " : " + again.error());
        FUZZ_CHECK(*again == document);
    }

    if (store == persistence::StateStore::AgentAccess) {
        const auto* loaded = std::get_if<persistence::Loaded>(&read);
        auto switch_state = control::agent_access::read_file(file.path());
        if (switch_state) {
            FUZZ_CHECK(loaded);
            const auto stored = persistence::agent_access::read(loaded->document);
            FUZZ_CHECK(stored && *stored == *switch_state);
        } else {
            using korvel_app::failure::UserFailure;
            const auto& failure = switch_state.error();
            FUZZ_CHECK(failure.code == UserFailure::StateUnreadable || failure.code == UserFailure::StateNewer);
            FUZZ_CHECK(failure.detail && !failure.detail->empty() && failure.detail->size() <= 2048 + 3);
        }
    }

    auto converted = persistence::state_value_convert(std::move(read));
    if (!converted) FUZZ_CHECK(!converted.error().fmt().empty());
    return 0;
}
