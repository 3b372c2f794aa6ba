/*
 * Turns a request to show one catalog entry into two application commands and a retained
 * operation. The request's session is checked first, then the entry, then the commands run, and
 * only when they leave no notice is an operation opened. A refusal at any step returns its text
 * and opens nothing.
 */
#include "control/activate.hpp"

#include "control/actions.hpp"
#include "control/operations.hpp"
#include "control/sheet_links.hpp"
#include "korvel_app/application/application.hpp"

namespace control::activate {

namespace {
using korvel_app::application::Application;
using Kind = korvel_control::view::Target::Kind;
}  // namespace

std::expected<void, std::string> apply(Application& app, Kind kind, std::uint64_t index) {
    namespace commands = korvel_app::application::commands;
    const auto& reading = app.reading();
    const auto& catalog = reading.catalog;
    // The range test has to come before catalog[index] is read below: with 3 entries, indexes 0 to
    // 2 pass and 3 is refused.
    if (!reading.document_open() || index >= catalog.size()) return std::unexpected(std::string(texts::unavailable));
    const bool readable = kind == Kind::Model ? catalog[index].model : catalog[index].sheet;
    if (!readable) return std::unexpected(std::string(texts::unavailable));
    // ActivateEntry carries no index, so the selection has to be made before it.
    app.execute(commands::SelectEntry{index});
    app.execute(commands::ActivateEntry{});
    // A refused activation (another load under way, an entry that cannot open) must not leave
    // an operation that waits for it.
    if (app.notice()) return std::unexpected(refusal_text(app));
    return {};
}

std::expected<korvel_base::json::Value, std::string> activate(ControlState& control, Application& app, UiPort& ui,
                                                              const HostRecord& host,
                                                              const korvel_control::Command::Activate& op) {
    const auto& reading = app.reading();
    if (!reading.document_open() || reading.document_revision != op.session)
        return std::unexpected(std::string(control::texts::stale_session));
    if (auto applied = apply(app, op.target.kind, op.target.index); !applied) return std::unexpected(std::move(applied.error()));
    Expectation expectation;
    expectation.awaiting = true;
    expectation.expects_session = true;
    expectation.session = reading.document_revision;
    // The expectation holds the kind as a number, 0 for Model and 1 for anything else.
    expectation.kind = op.target.kind == Kind::Model ? 0 : 1;
    expectation.occurrence = op.target.index;
    return open_operation(control, app, ui, host, expectation);
}

}  // namespace control::activate
