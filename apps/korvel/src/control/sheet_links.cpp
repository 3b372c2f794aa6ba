#include "control/sheet_links.hpp"

#include "korvel_app/application/application.hpp"

namespace control {

std::expected<void, std::string> require_active_sheet(const korvel_app::application::Application& app,
                                                      std::uint64_t session, std::uint64_t occurrence) {
    const auto& reading = app.reading();
    if (!reading.document_open() || reading.document_revision != session)
        return std::unexpected(std::string(texts::stale_session));
    if (app.home_shown || app.model_shown || reading.content_kind != korvel_app::reader::ContentKind::Sheet ||
        reading.content_index != occurrence)
        return std::unexpected(std::string(texts::not_active_sheet));
    return {};
}

}  // namespace control
