#include "korvel_app/application/work.hpp"

#include "application/handlers.hpp"

namespace korvel_app::application {

namespace {

using failure::Failure;
using failure::UserFailure;

constexpr std::uint64_t first_image_bytes = 25'165'824;
constexpr std::string_view first_images_unavailable = "first images of sheets are not prepared in this build";

}  // namespace

namespace work {

bool poll(Application& app) {
    bool taken = false;
    switch (app.reader->pump()) {
    case reader::Parked::Content:
        // Content prepared without an overview image: taken at once.
        app.execute(commands::SheetLoaded{std::nullopt});
        taken = true;
        break;
    case reader::Parked::Model:
        queue_command_if_current(app, app.reading().load_generation, std::nullopt);
        break;
    case reader::Parked::Nothing: break;
    }
    navigation::settle(app);
    return taken;
}

}  // namespace work

std::expected<korvel_app::browser::schedule::InitialImage, Failure> load_initial_image(
    const reader::DocumentSession& session, const korvel_content::preparation_budget::PreparationBudget& budget,
    std::uint64_t entry, const std::atomic<bool>& cancel) {
    (void)entry;
    (void)cancel;
    auto lease = budget.reserve(korvel_content::reservation::ResourceCategory::Sheets, first_image_bytes, 0);
    if (!lease) return std::unexpected(Failure::from_content_error(lease.error()));
    auto guard = session->lock();
    if (!guard) return std::unexpected(Failure::with_detail(UserFailure::Internal, korvel_content::poisoned_lock_text));
    return std::unexpected(Failure::with_detail(UserFailure::ContentReaderUnavailable, first_images_unavailable));
}

}  // namespace korvel_app::application
