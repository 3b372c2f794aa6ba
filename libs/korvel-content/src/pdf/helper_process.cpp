#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "korvel_base/overloaded.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/spawn.hpp"
#include "korvel_content/pdf/helper.hpp"

extern char** environ;

namespace korvel_content::pdf {

namespace {

using korvel_base::Duration;
using korvel_base::IoError;
using korvel_base::IoErrorKind;
using korvel_base::UniqueFd;

namespace limits {
// A helper whose input is closed gets this long to exit before it is killed: a check at once,
// then one every poll step.
inline constexpr int exit_checks = 20;
inline constexpr std::chrono::milliseconds exit_poll{10};
}  // namespace limits

// The streams of a started helper as this side holds them.
struct Ends {
    pid_t pid = -1;
    UniqueFd requests;  // the helper's input
    UniqueFd replies;   // the helper's output
};

// What the writer thread hands back after the document: the request writer, or the failure of
// writing it.
using WriterBack = korvel_base::IoResult<std::unique_ptr<protocol::Writer>>;

HelperError os_failure() { return HelperError::io(IoError::last_os_error()); }
HelperError thread_failure() { return HelperError::io(IoError::other(std::string(texts::thread_failed))); }

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

HelperResult<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_failure());
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The program is started by its path with the argument list as it stands (no shell, no search),
// in this process's environment and working folder, with standard error shared. The pipes are
// close-on-exec on this side, so no other child ever holds a helper's streams; only the child's
// file actions put them on its standard input and output.
HelperResult<Ends> start_child(const HelperCommand::Process& process) {
    Pipe input = TRY(make_pipe());
    Pipe output = TRY(make_pipe());

    korvel_base::SpawnSetup setup;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_adddup2(&setup.actions, input.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, output.write.get(), STDOUT_FILENO);
    // Descriptors a library opened without close-on-exec stay with us.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    const std::string program = process.program.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : process.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (error != 0) return std::unexpected(HelperError::io(IoError::from_errno(error)));
    return Ends{pid, std::move(input.write), std::move(output.read)};
}

// The request loop over a new page source on a thread of its own, between two pipes.
HelperResult<Ends> start_in_process(const HelperCommand::InProcess& in_process, korvel_base::Spawner& spawner) {
    Pipe requests = TRY(make_pipe());
    Pipe replies = TRY(make_pipe());
    std::unique_ptr<protocol::PdfPages> pages = in_process.factory ? in_process.factory->make_pages() : nullptr;
    if (!pages) return std::unexpected(HelperError::io(IoError::other(std::string(texts::no_page_source))));

    auto server = korvel_base::spawn(
        spawner, "",
        [pages = std::move(pages), in = std::make_unique<protocol::FdReader>(std::move(requests.read)),
         out = std::make_unique<protocol::FdWriter>(std::move(replies.write))]() mutable {
            (void)protocol::serve(*pages, *in, *out);
            in.reset();
            out.reset();
            pages.reset();
        });
    if (!server) return std::unexpected(thread_failure());
    return Ends{-1, std::move(requests.write), std::move(replies.read)};
}

// Reads replies ahead until the helper's output ends or fails, or nobody listens any more.
void read_replies(protocol::Reader& reader, korvel_base::Sender<Reply>& replies) {
    while (true) {
        auto frame = protocol::read_response(reader);
        if (!frame) {
            (void)replies.send(std::unexpected(std::move(frame).error()));
            return;
        }
        if (!*frame) {
            (void)replies.send(std::unexpected(IoError::of_kind(IoErrorKind::UnexpectedEof, std::string(texts::end_of_output))));
            return;
        }
        if (!replies.send(std::move(**frame))) return;
    }
}

// Whether the child has exited (and is reaped now), still runs, or cannot be checked.
enum class Check { Exited, Running, Failed };

Check check_exited(pid_t pid) {
    int status = 0;
    pid_t got = 0;
    do got = ::waitpid(pid, &status, WNOHANG);
    while (got < 0 && errno == EINTR);
    if (got < 0) return Check::Failed;
    return got == 0 ? Check::Running : Check::Exited;
}

// Gives children whose input is closed their time to exit, together, then kills and reaps those
// still running. A child whose check fails is no longer ours to signal.
void wait_or_kill(std::vector<pid_t> running) {
    for (int check = 0; check < limits::exit_checks && !running.empty(); ++check) {
        if (check > 0) std::this_thread::sleep_for(limits::exit_poll);
        std::erase_if(running, [](pid_t pid) { return check_exited(pid) != Check::Running; });
    }
    if (running.empty()) return;
    std::this_thread::sleep_for(limits::exit_poll);
    for (pid_t pid : running) {
        (void)::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace

HelperError HelperError::unexpected_reply(std::string_view word) {
    return io(IoError::other("unexpected " + std::string(word) + " reply from the PDF helper"));
}

std::string HelperError::text() const {
    switch (kind_) {
    case Kind::Failure:
    case Kind::Rejected: return std::string(protocol::kind_text(pdf_kind_));
    case Kind::Deadline: return std::string(texts::deadline);
    case Kind::Io: return std::string(texts::io_prefix) + io_.text();
    case Kind::Cancelled: break;
    }
    return std::string(texts::cancelled);
}

std::string_view reply_word(const protocol::Response& reply) {
    return std::visit(korvel_base::Overloaded{
                          [](const protocol::Response::Opened&) { return std::string_view("open"); },
                          [](const protocol::Response::PageInfo&) { return std::string_view("page"); },
                          [](const protocol::Response::Labels&) { return std::string_view("labels"); },
                          [](const protocol::Response::Links&) { return std::string_view("links"); },
                          [](const protocol::Response::Tile&) { return std::string_view("pixels of another size"); },
                          [](const protocol::Response::Failure&) { return std::string_view("failure"); },
                      },
                      reply.value);
}

HelperResult<HelperProcess::Started> HelperProcess::start(const HelperCommand& command, DocumentBytes document,
                                                          Duration start_deadline, const HelperRuntime& runtime) {
    Ends ends = TRY(std::visit(korvel_base::Overloaded{
                                   [](const HelperCommand::Process& p) { return start_child(p); },
                                   [&](const HelperCommand::InProcess& p) { return start_in_process(p, *runtime.spawner); },
                               },
                               command.start));
    auto [reply_tx, reply_rx] = korvel_base::Channel<Reply>::unbounded();
    // From here on every failure destroys the half-built helper, which shuts it down.
    auto helper = std::make_unique<HelperProcess>(Private{}, ends.pid, std::move(reply_rx));

    auto reader = korvel_base::spawn(*runtime.spawner, "",
                                     [in = std::make_unique<protocol::FdReader>(std::move(ends.replies)),
                                      tx = std::move(reply_tx)]() mutable { read_replies(*in, tx); });
    if (!reader) {
        ends.requests.reset();  // the helper sees the end of its input before it is waited for
        return std::unexpected(thread_failure());
    }

    auto [back_tx, back_rx] = korvel_base::Channel<WriterBack>::oneshot();
    // The document goes out straight from the shared block; the writer comes back after it, or
    // is closed when nobody waits for it any more.
    auto writer = korvel_base::spawn(
        *runtime.spawner, "",
        [out = std::make_unique<protocol::FdWriter>(std::move(ends.requests)), document = std::move(document),
         tx = std::move(back_tx)]() mutable {
            auto written = protocol::write_open(*out, *document);
            if (!written) {
                out.reset();
                (void)std::move(tx).send(std::unexpected(std::move(written).error()));
                return;
            }
            (void)std::move(tx).send(std::unique_ptr<protocol::Writer>(std::move(out)));
        });
    if (!writer) return std::unexpected(thread_failure());

    const korvel_base::Clock& clock = *runtime.clock;
    protocol::Response first = TRY(await_reply(helper->replies_, start_deadline, clock));
    if (auto back = back_rx.recv_until(clock.now() + start_deadline, clock); back && *back)
        helper->writer_ = std::move(**back);

    if (const auto* opened = std::get_if<protocol::Response::Opened>(&first.value); opened && helper->writer_)
        return Started{std::move(helper), opened->page_count};
    if (const auto* failure = std::get_if<protocol::Response::Failure>(&first.value))
        return std::unexpected(HelperError::failure(failure->kind));
    return std::unexpected(HelperError::unexpected_reply(reply_word(first)));
}

HelperResult<protocol::Response> HelperProcess::await_reply(korvel_base::Receiver<Reply>& replies, Duration deadline,
                                                            const korvel_base::Clock& clock) {
    // The sum saturates, so a deadline too far to represent is no deadline.
    auto got = replies.recv_until(clock.now() + deadline, clock);
    if (got) {
        if (*got) return std::move(**got);
        return std::unexpected(HelperError::io(std::move(*got).error()));
    }
    if (got.error() == korvel_base::RecvError::TimedOut) return std::unexpected(HelperError::deadline());
    return std::unexpected(HelperError::io(IoError::of_kind(IoErrorKind::UnexpectedEof, std::string(texts::end_of_output))));
}

HelperResult<protocol::Response> HelperProcess::exchange(const protocol::Request& request, Duration deadline,
                                                         const korvel_base::Clock& clock) {
    if (!writer_)
        return std::unexpected(HelperError::io(IoError::of_kind(IoErrorKind::BrokenPipe, std::string(texts::broken_pipe))));
    if (auto written = protocol::write_request(*writer_, request); !written)
        return std::unexpected(HelperError::io(std::move(written).error()));
    return await_reply(replies_, deadline, clock);
}

void HelperProcess::terminate() {
    // The child is not reaped yet, so its process id is still ours.
    if (pid_ > 0) (void)::kill(pid_, SIGKILL);
}

HelperProcess::~HelperProcess() { shutdown(); }

void HelperProcess::shutdown() {
    writer_.reset();
    if (pid_ > 0) wait_or_kill({std::exchange(pid_, -1)});
}

void HelperProcess::shutdown_all(std::span<const std::unique_ptr<HelperProcess>> helpers) {
    std::vector<pid_t> running;
    for (const auto& helper : helpers) {
        if (!helper) continue;
        helper->writer_.reset();
        if (helper->pid_ > 0) running.push_back(std::exchange(helper->pid_, -1));
    }
    wait_or_kill(std::move(running));
}

}  // namespace korvel_content::pdf
