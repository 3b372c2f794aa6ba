// tavlix-pdf LIBRARY: the PDF page helper. Loads the PDF engine library LIBRARY, then answers
// page-helper requests on standard input with responses on standard output until the input ends
// (status 0). A missing argument, a library that cannot be loaded or bound, or a request loop that
// ends with a failure gives one line on standard error and status 1.

#include <fcntl.h>
#include <poll.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>

#include "korvel_base/io.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_pdf/protocol.hpp"
#include "library.hpp"
#include "pdfium_pages.hpp"

namespace {

// A reply that could not be written because the viewer had already closed both ends: it ended
// the session on purpose (it quit, or dropped the document) while a request was being answered.
// That is the end of input, not a failure; a viewer that only stopped reading is one.
bool viewer_ended_session(const korvel_base::IoError& failure) {
    if (failure.kind != korvel_base::IoErrorKind::BrokenPipe) return false;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = 0;
    do ready = ::poll(&input, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && (input.revents & POLLHUP) != 0;
}

std::optional<std::string> run(int argc, char** argv) {
    if (argc < 2) return "usage: tavlix-pdf LIBRARY";
    const std::string path = argv[1];
    auto library = pdf_helper::PdfiumLibrary::load(path);
    if (!library)
        return "cannot load PDFium from " + korvel_base::utf8::decode_lossy(path) + ": " + library.error();
    (*library)->FPDF_InitLibrary();

    pdf_helper::PdfiumPages pages(std::move(*library));
    korvel_pdf::protocol::FdReader in(STDIN_FILENO);
    korvel_pdf::protocol::FdWriter out(STDOUT_FILENO);
    auto served = korvel_pdf::protocol::serve(pages, in, out);
    if (!served && !viewer_ended_session(served.error())) return "PDF helper stopped: " + served.error().message;
    return std::nullopt;
}

}  // namespace

// Every tile passes through buffers of up to 4 MiB (the bitmap, the tile, the frame). They are
// kept in the heap and reused for the next tile rather than given back to the system and faulted
// in afresh, and the answer pipe takes a whole tile at once where the system allows it.
void tune_for_tiles() {
    constexpr int kept = 64 << 20;
    mallopt(M_MMAP_THRESHOLD, kept / 4);
    mallopt(M_TRIM_THRESHOLD, kept);
    if (::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 4 << 20) < 0) (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
}

int main(int argc, char** argv) {
    // A viewer that went away makes the next write fail; that ends the loop like any failure.
    std::signal(SIGPIPE, SIG_IGN);
    tune_for_tiles();
    const auto message = run(argc, argv);
    if (!message) return 0;
    (void)korvel_base::write_all(STDERR_FILENO, *message + "\n");
    return 1;
}
