/*
 * Runs the desktop's file chooser on a detached thread and turns its exit status and output into
 * at most one answer on a one-slot channel. A spawn function goes through start_dialog, whose
 * thread calls a dialog body and then run_chooser, while the owner keeps the Dialog and polls the
 * receiving end. Both sides share one ShownChooser under its mutex: the thread records the pid and
 * the end, the owner records the closing. Whichever side comes second sends the SIGTERM, and
 * neither sends it once the process may have been reaped.
 */
#include "platform/picker.hpp"

#include <signal.h>

#include <mutex>

#include "platform/process.hpp"

namespace platform::picker {

namespace detail {

// Held by shared_ptr from both the Dialog and the detached thread, so it outlives whichever of
// them goes first. The mutex guards the three fields below it.
struct ShownChooser {
    std::mutex mutex;
    pid_t pid = -1;       // the chooser's process once started
    bool ended = false;   // it has ended; its pid may be reaped and reused from now on
    bool closed = false;  // the owner dropped the dialog
};

}  // namespace detail

namespace {

using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
using detail::ShownChooser;

// GTK's filter patterns tell letter case apart; a file chooser of the platform would not.
std::string any_case_pattern(std::string_view extension) {
    // Each letter becomes a bracket pair, so "pdf" gives "*.[pP][dD][fF]". Only a to z have an
    // upper form here; another character is paired with itself, which matches the same as once.
    std::string pattern = "*.";
    for (char c : extension) {
        const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        pattern += '[';
        pattern += c;
        pattern += upper;
        pattern += ']';
    }
    return pattern;
}

std::optional<std::filesystem::path> path_of(std::string output) {
    // Only one trailing newline is taken off, so a file name that itself ends in a newline keeps
    // its own. Output that is empty or a lone newline is no path.
    if (output.ends_with('\n')) output.pop_back();
    if (output.empty()) return std::nullopt;
    return std::filesystem::path(std::move(output));
}

// Runs the chooser and sends its answer; returning without sending tells the owner that the
// dialog closed unexpectedly.
void run_chooser(const std::vector<std::string>& args, korvel_base::Sender<Answer> answer,
                 const std::shared_ptr<ShownChooser>& chooser) {
    {
        std::lock_guard guard(chooser->mutex);
        // The owner may have dropped the dialog before this thread got going; then no chooser is
        // shown at all.
        if (chooser->closed) return;
    }
    auto started = process::start(program, args, true);
    if (!started) return;
    {
        std::lock_guard guard(chooser->mutex);
        chooser->pid = started->child.pid();
        // The owner may have closed the dialog while the program was being started. close_chooser
        // then found pid still -1 and had nothing to signal, so the signal is sent from here.
        if (chooser->closed) ::kill(chooser->pid, SIGTERM);
    }
    std::string output;
    // The one byte over the limit tells an answer of exactly 65,536 bytes, which is accepted, from
    // a longer one, which is refused below.
    auto bytes = korvel_base::read_at_most(started->output.get(), limits::answer_bytes + 1);
    // Closed before the wait: a chooser still writing past the limit would otherwise block on a
    // full pipe and never end.
    started->output.reset();
    (void)started->child.wait_ended();
    {
        // The flag is set while the ended process is still unreaped, and only then does wait()
        // release the pid. In the other order close_chooser could signal an unrelated process that
        // had been given the same number.
        std::lock_guard guard(chooser->mutex);
        chooser->ended = true;
    }
    auto status = started->child.wait();
    if (!status || !bytes || bytes->size() > limits::answer_bytes) return;
    // A chooser ended by a signal has no code, so it matches neither this test nor success() and
    // leaves without an answer.
    if (status->code == 1) {
        (void)answer.send(std::nullopt);
        return;
    }
    if (!status->success()) return;
    if (auto path = path_of(std::string(bytes->begin(), bytes->end()))) (void)answer.send(std::move(path));
}

// Shared start of both dialogs; the body runs on the new thread and must own copies of whatever it
// uses, since the caller does not wait for it.
template <class Body>
std::expected<Dialog, Failure> start_dialog(korvel_base::Spawner& spawner, Body body) {
    // Looked up before the thread starts because run_chooser can report a failed start only by
    // sending nothing, which the owner could not tell from other failures.
    if (!process::find_on_path(program))
        return std::unexpected(Failure::with_context(UserFailure::PickerMissing, std::string(program)));
    auto [sender, receiver] = korvel_base::Channel<Answer>::one_slot();
    auto chooser = std::make_shared<ShownChooser>();
    // The sender moves into the thread, so that its end without an answer leaves the channel
    // closed, which poll() reports as a failure.
    auto thread = korvel_base::spawn(spawner, std::string(thread_name),
                                     [body = std::move(body), sender = std::move(sender), chooser]() mutable {
                                         body(std::move(sender), chooser);
                                     });
    if (!thread) return std::unexpected(Failure::with_detail(UserFailure::PickerFailed, thread.error().text()));
    thread->detach();
    return Dialog(std::move(receiver), std::move(chooser));
}

}  // namespace

Dialog::Dialog(korvel_base::Receiver<Answer> answers) : answers_(std::move(answers)) {}

Dialog::Dialog(korvel_base::Receiver<Answer> answers, std::shared_ptr<ShownChooser> chooser)
    : answers_(std::move(answers)), chooser_(std::move(chooser)) {}

// Moving empties the source's chooser_, so destroying the moved-from dialog does not close the
// chooser.
Dialog::Dialog(Dialog&&) noexcept = default;

Dialog& Dialog::operator=(Dialog&& other) noexcept {
    if (this != &other) {
        // The dialog being replaced loses its owner here, so its chooser is closed before the
        // pointer to it is overwritten.
        close_chooser();
        answers_ = std::move(other.answers_);
        chooser_ = std::move(other.chooser_);
    }
    return *this;
}

Dialog::~Dialog() { close_chooser(); }

void Dialog::close_chooser() {
    // Null in a moved-from dialog and in one made from a receiver alone; there is no process to
    // end.
    if (!chooser_) return;
    std::lock_guard guard(chooser_->mutex);
    // Set even when no pid is known yet, so that run_chooser sees it at its next check.
    chooser_->closed = true;
    // Until it has ended the chooser is not reaped, so the pid is still its own.
    if (chooser_->pid > 0 && !chooser_->ended) ::kill(chooser_->pid, SIGTERM);
}

DialogPoll Dialog::poll() {
    auto answer = answers_.try_recv();
    if (answer) {
        // Two layers are unwrapped: the outer one says that an answer arrived, the inner optional
        // whether it holds a path.
        if (!*answer) return Cancelled{};
        return Chosen{std::move(**answer)};
    }
    if (answer.error() == korvel_base::RecvError::Empty) return Waiting{};
    return Failure::with_detail(UserFailure::PickerFailed, closed_text);
}

std::vector<std::string> open_dialog_arguments(const OpenDialogRequest& request) {
    return {"--file-selection", "--title=" + request.title,
            "--file-filter=" + request.filter_label + " | " + any_case_pattern("vuve") + " " +
                any_case_pattern("skp") + " " + any_case_pattern("pdf")};
}

std::vector<std::string> save_dialog_arguments(std::string_view title, std::string_view proposed_name, bool png) {
    const std::string_view extension = png ? "png" : "pdf";
    const std::string_view filter = png ? "PNG" : "PDF";
    // No --confirm-overwrite: an existing file is confirmed by the export itself, which then
    // replaces it only while it is still the file that was examined.
    return {"--file-selection", "--save", "--title=" + std::string(title), "--filename=" + std::string(proposed_name),
            "--file-filter=" + std::string(filter) + " | " + any_case_pattern(extension)};
}

void open_dialog_body(const OpenDialogRequest& request, korvel_base::Sender<Answer> answer,
                      std::shared_ptr<ShownChooser> chooser) {
    run_chooser(open_dialog_arguments(request), std::move(answer), chooser);
}

void save_dialog_body(const std::string& title, const std::string& proposed_name, bool png,
                      korvel_base::Sender<Answer> answer, std::shared_ptr<ShownChooser> chooser) {
    run_chooser(save_dialog_arguments(title, proposed_name, png), std::move(answer), chooser);
}

std::expected<Dialog, Failure> spawn_open(const OpenDialogRequest& request, korvel_base::Spawner& spawner) {
    // The request is captured by value, as the thread may outlive the caller's object.
    return start_dialog(spawner, [request](korvel_base::Sender<Answer> answer, std::shared_ptr<ShownChooser> chooser) {
        open_dialog_body(request, std::move(answer), std::move(chooser));
    });
}

std::expected<Dialog, Failure> spawn_save(std::string_view title, std::string_view proposed_name, bool png,
                                          korvel_base::Spawner& spawner) {
    return start_dialog(spawner, [title = std::string(title), name = std::string(proposed_name), png](
                                     korvel_base::Sender<Answer> answer, std::shared_ptr<ShownChooser> chooser) {
        save_dialog_body(title, name, png, std::move(answer), std::move(chooser));
    });
}

}  // namespace platform::picker
