#include "korvel_app/application/work.hpp"

#include "application/handlers.hpp"

namespace korvel_app::application {

namespace {

using failure::Failure;
using failure::UserFailure;

constexpr std::uint64_t first_image_bytes = 25'165'824;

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
    auto lease = budget.reserve(korvel_content::reservation::ResourceCategory::Sheets, first_image_bytes, 0);
    if (!lease) return std::unexpected(Failure::from_content_error(lease.error()));
    std::optional<korvel_content::lib::FirstImage> made;
    {
        auto guard = session->lock();
        if (!guard) return std::unexpected(Failure::with_detail(UserFailure::Internal, korvel_content::poisoned_lock_text));
        auto first = (*guard)->first_image(entry, cancel);
        if (!first) return std::unexpected(Failure::from_content_error(first.error()));
        made.emplace(std::move(*first));
    }
    // The picture keeps only what it holds; the admission of its making goes with `made`.
    korvel_content::reservation::Lease held = std::move(*lease);
    const std::uint64_t bytes = made->image.pixels.size();
    if (auto reduced = held.reduce(bytes, 0); !reduced) return std::unexpected(Failure::from_content_error(reduced.error()));
    if (auto advanced = held.advance(korvel_content::reservation::ResourceLifetime::Retained); !advanced)
        return std::unexpected(Failure::from_content_error(advanced.error()));
    auto picture = std::make_shared<reader::PreviewImage>();
    picture->width = made->image.width;
    picture->height = made->image.height;
    picture->rgb = std::move(made->image.pixels);
    picture->serial = reader::next_preview_serial();
    picture->lease.emplace(std::move(held));
    return korvel_app::browser::schedule::InitialImage{std::move(picture)};
}

}  // namespace korvel_app::application
