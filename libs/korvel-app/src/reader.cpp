/*
 * Provides a Reader for use when no project can be opened. Requests about a document are ignored
 * or answered with false, while opening, cancelling, releasing content and reporting still write
 * to the inherited state_. A caller therefore uses it like any other Reader and learns the outcome
 * from the status there.
 */
#include "korvel_app/reader.hpp"

namespace korvel_app::reader {

namespace {

// Without project reading nothing is ever opened, so every operation that needs an open
// document finds none and does what it does then.
class NoProjectReading final : public Reader {
public:
    // The arguments are dropped and the attempt ends in report_failure, so it shows both in the
    // status and in last_failure.
    void open_document(OpenJob, std::string, std::optional<ContentChoice>) override {
        report_failure(failure::Failure::with_detail(failure::UserFailure::ContentReaderUnavailable,
                                                     "project reading is not available in this build"));
    }
    void release_content() override { state_.status = application::StatusLine{}; }
    void release_model() override {}
    void cancel_loading() override {
        // The generation moves even with nothing to cancel, so a number remembered before this
        // call no longer matches.
        ++state_.load_generation;
        state_.status.status = application::status::Canceled{application::CanceledOutcome::NoProject};
    }
    bool home_retained_sheet() override { return false; }
    void navigate(std::uint8_t) override {}
    bool open_helper(std::optional<failure::Failure>) override { return false; }
    void open_link_in_model(const sheet::LinkTarget&, bool, std::uint64_t, bool, std::optional<std::uint64_t>) override {}
    void place_drawing(std::uint64_t, std::uint8_t, std::uint8_t) override {}
    void select_entry(std::uint64_t) override {}
    void move_selection(std::uint8_t) override {}
    void activate_selected() override {}
    void select_first_in_group() override {}
    void set_expanded(std::uint64_t, bool) override {}
    void report_failure(failure::Failure failure) override {
        // The status has to take its copy first: moving into last_failure before that would leave
        // it a moved-from failure.
        state_.status.status = application::status::Failed{failure, false};
        state_.last_failure = std::move(failure);
    }
    void report_notice(application::Notice notice) override {
        state_.status.status = application::status::Noticed{notice};
        state_.notice = std::move(notice);
    }
    bool schedule_thumbnails(const std::vector<std::uint64_t>&, bool) override { return false; }
};

}  // namespace

std::unique_ptr<Reader> without_project_reading() { return std::make_unique<NoProjectReading>(); }

}  // namespace korvel_app::reader
