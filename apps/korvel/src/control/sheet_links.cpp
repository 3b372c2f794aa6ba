#include "control/sheet_links.hpp"

#include <variant>

namespace control {

namespace work = korvel_app::application::work;

std::expected<std::optional<work::ReadSheet>, std::string> resolve_sheet_session(korvel_app::application::Application& app,
                                                                                std::uint64_t session,
                                                                                std::uint64_t occurrence) {
    const auto& reading = app.reading();
    if (!reading.document_open() || reading.document_revision != session)
        return std::unexpected(std::string("Stale document session"));
    auto read = work::sheet_read(app, occurrence);
    if (std::holds_alternative<work::Pending>(read)) return std::nullopt;
    if (auto* failed = std::get_if<korvel_app::failure::Failure>(&read)) return std::unexpected(failed->fmt());
    return std::move(std::get<work::ReadSheet>(read));
}

}  // namespace control
