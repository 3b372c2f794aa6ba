#pragma once
// One running PDF page helper as the viewer sees it: a tavlix-pdf child process, or the
// page-helper request loop on a thread of this process, with the streams and threads that carry
// the page-helper protocol to and from it. Only the helper pool creates helpers; every helper
// operation fails with a HelperError.
//
// Threads: each helper has an unnamed reader thread for as long as its output is open, an
// unnamed writer thread while it starts (it writes the document), and an in-process helper adds
// the thread of its request loop. All are detached and own what they touch; they talk to the
// helper only through channels.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_base/channel.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_base/io.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_pdf/protocol.hpp"

namespace korvel_content::pdf {

namespace protocol = korvel_pdf::protocol;
using protocol::PdfErrorKind;

// The one build of the PDF library that the page helper is made for; every HelperCommand
// carries it and it names a PDF document's cached material.
inline constexpr std::uint32_t required_build = 8166;

namespace texts {
inline constexpr std::string_view deadline = "PDF helper missed its deadline";
inline constexpr std::string_view io_prefix = "PDF helper failed: ";
inline constexpr std::string_view cancelled = "cancelled";
inline constexpr std::string_view no_page_source = "the in-process helper has no page source";
inline constexpr std::string_view thread_failed = "failed to spawn thread";
inline constexpr std::string_view broken_pipe = "broken pipe";
inline constexpr std::string_view end_of_output = "unexpected end of file";
}  // namespace texts

// The failure of every helper operation.
class HelperError {
public:
    enum class Kind : std::uint8_t {
        Failure,   // the helper answered with a failure of this kind
        Rejected,  // the request was refused with this kind before it was sent
        Deadline,  // the helper did not answer in time
        Io,        // talking to the helper failed, or it answered what it should not have
        Cancelled, // the caller gave up while it waited for a helper
    };

    static HelperError failure(PdfErrorKind kind) { return HelperError(Kind::Failure, kind, {}); }
    static HelperError rejected(PdfErrorKind kind) { return HelperError(Kind::Rejected, kind, {}); }
    static HelperError deadline() { return HelperError(Kind::Deadline, PdfErrorKind::Internal, {}); }
    static HelperError io(korvel_base::IoError error) { return HelperError(Kind::Io, PdfErrorKind::Internal, std::move(error)); }
    static HelperError cancelled() { return HelperError(Kind::Cancelled, PdfErrorKind::Internal, {}); }
    // Io "unexpected WORD reply from the PDF helper".
    static HelperError unexpected_reply(std::string_view word);

    Kind kind() const { return kind_; }
    // The kind a Failure or a Rejected carries.
    PdfErrorKind pdf_kind() const { return pdf_kind_; }
    // The failure an Io carries.
    const korvel_base::IoError& io_error() const { return io_; }
    // "Malformed" (the kind's name) for Failure and Rejected, "PDF helper missed its deadline",
    // "PDF helper failed: " with the failure's text, or "cancelled".
    std::string text() const;

    bool operator==(const HelperError&) const = default;

private:
    HelperError(Kind kind, PdfErrorKind pdf_kind, korvel_base::IoError io)
        : kind_(kind), pdf_kind_(pdf_kind), io_(std::move(io)) {}
    Kind kind_;
    PdfErrorKind pdf_kind_;
    korvel_base::IoError io_;
};

template <class T>
using HelperResult = std::expected<T, HelperError>;

// The word that names a reply in "unexpected WORD reply from the PDF helper": "open", "page",
// "labels", "links", "pixels of another size" (a tile) and "failure".
std::string_view reply_word(const protocol::Response& reply);

// Makes the page source of each in-process helper.
class PageSourceFactory {
public:
    virtual ~PageSourceFactory() = default;
    virtual std::unique_ptr<protocol::PdfPages> make_pages() = 0;
};

// How helpers are started, with the PDF library build they were found for.
struct HelperCommand {
    // The helper program and its arguments (the PDF library's path), given to it as they stand.
    struct Process {
        std::filesystem::path program;
        std::vector<std::string> args;
        bool operator==(const Process&) const = default;
    };
    // The request loop on a thread of this process, over a new page source per helper.
    struct InProcess {
        std::shared_ptr<PageSourceFactory> factory;
        bool operator==(const InProcess&) const = default;
    };
    std::variant<Process, InProcess> start;
    std::uint32_t build = required_build;
    bool operator==(const HelperCommand&) const = default;
};

// The whole PDF document, shared read-only by the pool and every helper start.
using DocumentBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Where helpers take their time and threads from; tests hand in a fake clock and a spawner that
// refuses.
struct HelperRuntime {
    std::shared_ptr<const korvel_base::Clock> clock = korvel_base::system_clock();
    std::shared_ptr<korvel_base::Spawner> spawner = korvel_base::system_spawner();
};

// What the reader thread hands on: a response, or the failure that ended the helper's output.
using Reply = korvel_base::IoResult<protocol::Response>;

class HelperProcess {
    struct Private {
        explicit Private() = default;
    };

public:
    struct Started {
        std::unique_ptr<HelperProcess> helper;
        std::uint32_t page_count = 0;
    };

    // Starts a helper and hands it the document (which the caller has checked against the
    // helper limit). The start deadline applies twice: to the first reply, then to the writer
    // thread's return after writing the document. A helper that fails to start is shut down
    // before the failure is given.
    static HelperResult<Started> start(const HelperCommand& command, DocumentBytes document,
                                       korvel_base::Duration start_deadline, const HelperRuntime& runtime);

    // The next reply within `deadline` on `clock`: Deadline when it passes first, Io with the
    // reader's failure, or "unexpected end of file" once the reader is gone.
    static HelperResult<protocol::Response> await_reply(korvel_base::Receiver<Reply>& replies,
                                                        korvel_base::Duration deadline,
                                                        const korvel_base::Clock& clock);

    // Writes one request on the calling thread and waits for its reply. A helper without a
    // request writer fails with "broken pipe".
    HelperResult<protocol::Response> exchange(const protocol::Request& request, korvel_base::Duration deadline,
                                              const korvel_base::Clock& clock);

    // Kills the child at once (nothing for an in-process helper); it is reaped when the helper
    // is destroyed.
    void terminate();

    // Shuts the helper down (see shutdown_all).
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Closes the input of every helper given, then gives the children together about 200 ms to
    // exit (a check without waiting, then up to 19 more every 10 ms); those still running are
    // killed and waited for. A child whose check fails is left alone. Only these children's own
    // process ids are ever waited for or signalled.
    static void shutdown_all(std::span<const std::unique_ptr<HelperProcess>> helpers);

    bool has_writer() const { return writer_ != nullptr; }
    // The child's process id while it has not been reaped; none for an in-process helper.
    std::optional<pid_t> pid() const { return pid_ > 0 ? std::optional(pid_) : std::nullopt; }

    HelperProcess(Private, pid_t pid, korvel_base::Receiver<Reply> replies)
        : pid_(pid), replies_(std::move(replies)) {}

private:
    void shutdown();

    pid_t pid_ = -1;
    korvel_base::Receiver<Reply> replies_;
    std::unique_ptr<protocol::Writer> writer_;
};

}  // namespace korvel_content::pdf
