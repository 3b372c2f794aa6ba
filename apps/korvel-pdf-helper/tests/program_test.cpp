// tavlix-pdf as a process over the scripted engine: its command line, its messages and statuses,
// and the exact bytes it answers.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "korvel_pdf/protocol.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/testkit.hpp"

namespace program_test {
namespace {

namespace protocol = korvel_pdf::protocol;
using namespace std::string_literals;
using protocol::Request;
using protocol::Response;

// Starts the helper as a child process, feeds it request bytes and compares its exit status, its
// standard error and its output with exact expectations. Well-formed frames come from the
// protocol's own writer, and damaged ones are put together by hand from a length and raw bytes.
// One table covers runs whose whole input is known beforehand; the later tests hold the child
// themselves, because there it matters which pipe ends are open and when. Another test runs no
// helper and reads with readelf how the programs and the engine are linked.
const std::filesystem::path helper = KORVEL_PDF_HELPER;
const std::string fake = KORVEL_PDF_FAKE_ENGINE;
// This library has no FPDF_PageToDevice, which the helper must notice and name while loading.
const std::string partial = KORVEL_PDF_FAKE_ENGINE_PARTIAL;

std::string as_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Joins the frames in order into one input. A frame that cannot be written fails the test, but the
// rest are still written.
std::string requests(const std::vector<Request>& rs) {
    protocol::MemoryWriter out;
    for (const auto& r : rs) EXPECT_TRUE(protocol::write_request(out, r));
    return as_text(out.bytes());
}

std::string responses(const std::vector<Response>& rs) {
    protocol::MemoryWriter out;
    for (const auto& r : rs) EXPECT_TRUE(protocol::write_response(out, r));
    return as_text(out.bytes());
}

// A frame starts with its length in four bytes, lowest first, and the length counts the tag byte
// and the payload. So 1073741841 (0x40000011) becomes 11 00 00 40. The string is built from single
// characters, which keeps its zero bytes.
std::string le32(std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

Request open_script(std::string_view body) {
    std::string s = "%PDF-fake\n";
    s += body;
    return Request{Request::Open{std::vector<std::uint8_t>(s.begin(), s.end())}};
}

// Page 1 is the interesting one: it has a rotation, a label and a link to page 0, while page 0 has
// no label and so shows up as an empty one. On a page 100 high the link's corners (10, 90) and
// (20, 80) become (10, 10) and (20, 20).
const Request two_pages = open_script("page 612 792\npage 200 100 1\nlabel-text 1 ii\nlink 1 10 90 20 80 dest 0\n");

TEST(PdfHelperProgram, ProcessTable) {
    const std::string stopped = "PDF helper stopped: ";
    // Expected wherever the first open succeeds, also when the helper stops later: replies given
    // before a bad frame must still arrive.
    const std::string opened = responses({Response{Response::Opened{2}}});
    const std::filesystem::path fake_dir = std::filesystem::path(fake).parent_path();
    const std::string fake_name = std::filesystem::path(fake).filename();
    // An empty working folder in which the engine's bare name cannot be found.
    korvel_testkit::TempDir elsewhere;
    struct Case {
        const char* name;
        // The helper reads the first argument alone. A bare file name is opened as "./" plus the
        // name, so it is found in the working folder and nowhere else.
        std::vector<std::string> args;
        // Raw bytes after the length start with the tag: le32(4) covers tag 2 and three payload
        // bytes, one short of the four that a page index takes. The length 1073741840 is still
        // accepted, so the helper goes on to miss the body, while one more is refused outright. A
        // plain literal joined to a string stops at its first zero byte, so payloads that contain
        // zeros need the `s` suffix or a std::string.
        std::string input;
        // A failed open is answered and leaves room for another, but after a successful one a
        // second open ends the program. A request for a page that does not exist gets a failure
        // reply and the session goes on. The tile's single pixel is raster pixel (0, 0) of page 1,
        // whose red is 1 * 64 = 64.
        std::string out;
        // For a load failure the helper's own part shows the path as valid UTF-8, with the byte FF
        // as U+FFFD, but the system loader's message after it keeps the raw byte.
        std::string err;
        int status;
        std::optional<std::filesystem::path> cwd = std::nullopt;
        // Used to point LD_LIBRARY_PATH at the engine's folder: the loader skips that search for a
        // name with a slash, so the load must still fail.
        std::map<std::string, std::optional<std::string>> env = {};
    };
    const Case cases[] = {
        {"no argument", {}, requests({two_pages}), "", "usage: tavlix-pdf LIBRARY\n", 1},
        {"a second argument is ignored", {fake, "ignored"}, requests({two_pages}), opened, "", 0},
        {"missing library", {"/nonexistent/libpdfium.so"}, "", "",
         "cannot load PDFium from /nonexistent/libpdfium.so: /nonexistent/libpdfium.so: cannot open shared object "
         "file: No such file or directory\n",
         1},
        {"library lacking an export", {partial}, requests({two_pages}), "",
         "cannot load PDFium from " + partial + ": " + partial + ": undefined symbol: FPDF_PageToDevice\n", 1},
        {"path shown as text", {"/nonexistent/\xFF.so"}, "", "",
         "cannot load PDFium from /nonexistent/\xEF\xBF\xBD.so: /nonexistent/\xFF.so: cannot open shared object "
         "file: No such file or directory\n",
         1},
        {"bare name from the working folder", {fake_name}, requests({two_pages}), opened, "", 0, fake_dir},
        {"bare name never searched for", {fake_name}, requests({two_pages}), "",
         "cannot load PDFium from " + fake_name + ": ./" + fake_name +
             ": cannot open shared object file: No such file or directory\n",
         1, elsewhere.path(), {{"LD_LIBRARY_PATH", fake_dir.string()}}},
        {"input closed at once", {fake}, "", "", "", 0},
        {"labels first", {fake}, requests({Request{Request::Labels{}}}), "",
         stopped + "requests must follow exactly one open\n", 1},
        {"a second open", {fake}, requests({two_pages, two_pages, Request{Request::Labels{}}}), opened,
         stopped + "requests must follow exactly one open\n", 1},
        {"length 0", {fake}, le32(0), "", stopped + "empty frame\n", 1},
        {"length 1073741840", {fake}, le32(1073741840) + "\x01%PDF-", "", stopped + "failed to fill whole buffer\n", 1},
        {"length 1073741841", {fake}, le32(1073741841) + "\x01%PDF-", "", stopped + "frame exceeds its limit\n", 1},
        {"tag 0", {fake}, le32(1) + std::string(1, '\0'), "", stopped + "unknown request\n", 1},
        {"tag 6", {fake}, requests({two_pages}) + le32(1) + "\x06", opened, stopped + "unknown request\n", 1},
        {"page info of 3 payload bytes", {fake}, requests({two_pages}) + le32(4) + "\x02\x01\x02\x03", opened,
         stopped + "truncated frame\n", 1},
        {"page info of 5 payload bytes", {fake}, requests({two_pages}) + le32(6) + "\x02\x01\x00\x00\x00\x00"s, opened,
         stopped + "trailing bytes in frame\n", 1},
        {"ends inside a length prefix", {fake}, requests({two_pages}) + "\x05\x00", opened,
         stopped + "unexpected end of file\n", 1},
        {"ends inside a body", {fake}, requests({two_pages}) + le32(5) + "\x02\x01", opened,
         stopped + "failed to fill whole buffer\n", 1},
        {"a failed open, then another", {fake},
         requests({open_script("error 4"), open_script("x"), two_pages}),
         responses({Response{Response::Failure{protocol::PdfErrorKind::PasswordRequired}},
                    Response{Response::Failure{protocol::PdfErrorKind::Malformed}}, Response{Response::Opened{2}}}),
         "", 0},
        {"a conversation", {fake},
         requests({two_pages, Request{Request::PageInfo{1}}, Request{Request::Labels{}}, Request{Request::Links{1}},
                   Request{Request::Links{2}}, Request{Request::RenderTile{{1, 0, 0, 1, 1, 1}}}}),
         responses({Response{Response::Opened{2}}, Response{Response::PageInfo{{200, 100, 1, 1}}},
                    Response{Response::Labels{{"", "ii"}}}, Response{Response::Links{{{10, 10, 20, 20, 0}}}},
                    Response{Response::Failure{protocol::PdfErrorKind::InvalidRequest}},
                    Response{Response::Tile{1, 1, {0, 0, 64, 255}}}}),
         "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        korvel_testkit::ProcessOptions options;
        options.input = c.input;
        options.cwd = c.cwd;
        options.env = c.env;
        options.timeout_seconds = 20;
        const auto run = korvel_testkit::run_process(helper, c.args, options);
        EXPECT_EQ(run.exit_code, c.status);
        EXPECT_EQ(run.err, c.err);
        // Compared as hexadecimal because the frames are binary and a mismatch would be unreadable
        // as text.
        EXPECT_EQ(korvel_testkit::to_hex(korvel_testkit::ascii(run.out)), korvel_testkit::to_hex(korvel_testkit::ascii(c.out)));
    }
}

// What readelf tells of a program or library file.
std::string readelf(const std::vector<std::string>& args) {
    korvel_testkit::ProcessOptions options;
    options.close_stdin = false;
    const auto r = korvel_testkit::run_process("/usr/bin/readelf", args, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// The libraries a program is linked with, as its dynamic section names them.
std::vector<std::string> needed(const std::filesystem::path& program) {
    const std::string dynamic = readelf({"-d", program.string()});
    std::vector<std::string> out;
    const std::string mark = "Shared library: [";
    // Each round moves past the mark and takes the text up to the next bracket, so "Shared
    // library: [libc.so.6]" gives "libc.so.6". The next search goes on from there.
    for (std::size_t at = 0; (at = dynamic.find(mark, at)) != std::string::npos;) {
        at += mark.size();
        out.push_back(dynamic.substr(at, dynamic.find(']', at) - at));
    }
    return out;
}

// The functions and objects a library exports.
std::vector<std::string> exported(const std::filesystem::path& library) {
    // -W keeps readelf from shortening long symbol names to fit the line.
    std::istringstream symbols(readelf({"--dyn-syms", "-W", library.string()}));
    std::vector<std::string> out;
    for (std::string line; std::getline(symbols, line);) {
        std::istringstream fields(line);
        std::string number, value, size, type, bind, visibility, index, name;
        // Titles and blank lines have fewer than eight fields and are skipped here. The column
        // heading has eight, but its type field reads "Type", so the next test drops it.
        if (!(fields >> number >> value >> size >> type >> bind >> visibility >> index >> name)) continue;
        // An index of UND marks a symbol the library takes from elsewhere, and local symbols
        // cannot be seen from outside, so neither is an export.
        if ((type == "FUNC" || type == "OBJECT") && (bind == "GLOBAL" || bind == "WEAK") && index != "UND")
            out.push_back(name);
    }
    return out;
}

TEST(PdfHelperProgram, BesideTavlixAsInstalledAndLinkedWithNoPdfLibrary) {
    const std::filesystem::path folder = std::filesystem::path(KORVEL_TAVLIX).parent_path();
    EXPECT_EQ(helper.parent_path(), folder);
    EXPECT_EQ(std::filesystem::path(KORVEL_PDF_ENGINE), folder / "libpdfium.so");
    EXPECT_EQ(korvel_testkit::as_string(korvel_testkit::read_file(folder / "PDFIUM_VERSION")), "BUILD=8166\n");
    for (const auto& program : {std::filesystem::path(KORVEL_TAVLIX), helper}) {
        const auto libraries = needed(program);
        // Without this, a listing that could not be parsed would pass the loop below with nothing
        // checked.
        EXPECT_FALSE(libraries.empty());
        for (const auto& library : libraries) {
            EXPECT_EQ(library.find("mupdf"), std::string::npos) << program << " needs " << library;
            // The helper loads the engine at run time from the path it is given, so the engine
            // must not appear among its linked libraries.
            EXPECT_EQ(library.find("pdfium"), std::string::npos) << program << " needs " << library;
        }
    }
    // The engine carries MuPDF inside, needs no other PDF library, and exports only its own C
    // interface (all of it FPDF functions), none of MuPDF's symbols.
    for (const auto& library : needed(KORVEL_PDF_ENGINE)) {
        EXPECT_EQ(library.find("poppler"), std::string::npos) << library;
        EXPECT_EQ(library.find("mupdf"), std::string::npos) << library;
    }
    const auto symbols = exported(KORVEL_PDF_ENGINE);
    // Shows that the list was really read; an empty one would satisfy the loop that follows.
    EXPECT_TRUE(std::find(symbols.begin(), symbols.end(), "FPDF_RenderPageBitmap") != symbols.end());
    for (const auto& name : symbols) EXPECT_TRUE(name.starts_with("FPDF")) << name;
}

// Reads until the other end is closed, and a read error ends it in the same way. It blocks while
// the child still holds its output open, so the tests call it after waiting for the child.
std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

TEST(PdfHelperProgram, RefusesAnOverlongFrameWithoutWaitingForItsBody) {
    korvel_testkit::Child child(helper, {fake});
    // The length is one above the limit and no body follows. A helper that tried to read the body
    // first would block until the wait below runs out.
    ASSERT_TRUE(child.write(le32(1073741841)));
    // The input stays open: the helper must end on the length alone.
    EXPECT_EQ(child.wait(std::chrono::seconds(10)), 1);
    EXPECT_EQ(child.err(), "PDF helper stopped: frame exceeds its limit\n");
    EXPECT_EQ(read_all(child.output_fd()), "");
}

TEST(PdfHelperProgram, AViewerThatStoppedReadingEndsItWithAFailureNotASignal) {
    korvel_testkit::Child child(helper, {fake});
    // Closed before the request is sent, so the reply to the open has no reader. The input stays
    // open, which sets this apart from a session that was ended on purpose.
    child.close_output();
    ASSERT_TRUE(child.write(requests({two_pages})));
    // Writing to a pipe without a reader raises SIGPIPE, which kills a process by default. Status
    // 1 and the message below show that the helper gets the failed write as an error instead.
    EXPECT_EQ(child.wait(std::chrono::seconds(10)), 1);
    EXPECT_EQ(child.err(), "PDF helper stopped: Broken pipe (os error 32)\n");
}

// The viewer ends the session while a request is under way (it quits, or drops the document):
// both of its ends are closed when the reply is written. That is an intended end, with nothing
// to report. (The helper is held stopped while both ends close, so its first write comes after
// however the machine schedules the two processes.)
TEST(PdfHelperProgram, AViewerThatClosedBothEndsEndsItQuietly) {
    korvel_testkit::Child child(helper, {fake});
    ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
    int stopped = 0;
    // The signal takes effect in its own time, so this waits until the child has really stopped.
    // WUNTRACED makes waitpid return for a stopped child and not just for one that has ended.
    ASSERT_EQ(::waitpid(child.pid(), &stopped, WUNTRACED), child.pid());
    ASSERT_TRUE(WIFSTOPPED(stopped));
    child.close_output();
    // The stopped helper reads nothing, so these bytes wait in the pipe. They must stay small
    // enough to fit its buffer, or this write would block.
    ASSERT_TRUE(child.write(requests({two_pages, Request{Request::PageInfo{0}}})));
    child.close_input();
    ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);
    // The write fails as in the test before, but here the input has ended too, and that turns
    // status 1 and its message into 0 and silence.
    EXPECT_EQ(child.wait(std::chrono::seconds(10)), 0);
    EXPECT_EQ(child.err(), "");
}

TEST(PdfHelperProgram, ScriptedEngineCanCrashAtANamedCall) {
    korvel_testkit::Child child(helper, {fake});
    // Opening loads no page, so the open succeeds and the engine aborts when the page info request
    // needs page 0.
    ASSERT_TRUE(child.write(requests({open_script("page 1 1\ncrash FPDF_LoadPage\n"), Request{Request::PageInfo{0}}})));
    child.close_input();
    EXPECT_EQ(child.wait(std::chrono::seconds(10)), -1);  // ended by a signal
    // The reply to the open must already have left the helper when it dies, so replies cannot be
    // held back until the end of the session.
    EXPECT_EQ(read_all(child.output_fd()), responses({Response{Response::Opened{1}}}));
}

}  // namespace
}  // namespace program_test
