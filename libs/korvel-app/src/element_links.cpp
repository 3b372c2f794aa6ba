// One element's read under the element session's lock.

#include "korvel_app/element_links.hpp"
#include "korvel_content/lib.hpp"

namespace korvel_app::element_links {

namespace {

using failure::Failure;
using failure::UserFailure;
using korvel_content::ContentErrorKind;

}  // namespace

// Reads one element's record, with face facts when hit details are given. The lock is taken here
// and held until the return, so the caller must not already hold it.
std::expected<ElementReply, Failure> session_run(const reader::DocumentSession& session, std::uint64_t model,
                                                 const sheet::Guid& guid, std::optional<HitDetails> details,
                                                 const std::function<bool()>& is_cancelled) {
    if (!session) return std::unexpected(Failure(UserFailure::SourceUnavailable));
    auto guard = session->lock();
    if (!guard) return std::unexpected(Failure::with_detail(UserFailure::Internal, texts::lock_poisoned));
    const reader::Document& document = **guard;
    // Revalidating under the same hold of the lock refuses a changed file before anything is read
    // from it.
    if (auto unchanged = document.revalidate(); !unchanged)
        return std::unexpected(Failure::from_content_error(unchanged.error()));
    auto record = reads::element(document, model, guid, is_cancelled);
    if (!record) {
        const auto& error = record.error();
        // A cancel or a changed source ends the whole request as an error. Other failures concern
        // this one element, so they come back as a reply: Missing with the reader's message, or
        // Failed.
        switch (error.kind) {
        case ContentErrorKind::Cancelled:
        case ContentErrorKind::SourceChanged: return std::unexpected(Failure::from_content_error(error));
        case ContentErrorKind::Missing: return reply::Missing{error.message};
        default: return reply::Failed{Failure::from_content_error(error)};
        }
    }
    if (details) {
        // Only some sources have facts of a face; a failed question leaves none.
        auto facts = reads::viewer_facts(document, model, guid, *details);
        if (facts) {
            record->viewer_facts = std::move(facts->viewer);
            record->face_facts = std::move(facts->face);
        }
    }
    // The record is complete by now and is shared as const, so its holders can read it without the
    // session lock.
    return reply::Found{std::make_shared<const ElementRecord>(std::move(*record))};
}

}  // namespace korvel_app::element_links
