#include "korvel_app/element_links.hpp"

namespace korvel_app::element_links {

std::expected<ElementReply, failure::Failure> session_run(const reader::DocumentSession&, std::uint64_t,
                                                          const sheet::Guid&, std::optional<HitDetails>,
                                                          const std::function<bool()>&) {
    return std::unexpected(failure::Failure::from_content_error(
        korvel_content::ContentError(korvel_content::ContentErrorKind::Unsupported, std::string(reading_unavailable_text))));
}

}  // namespace korvel_app::element_links
