// The request loop over a scripted page source: its states, each handler's checks in their order,
// and what reaches the page source.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <map>

#include "korvel_pdf/protocol.hpp"
#include "korvel_testkit/testkit.hpp"

namespace serve_test {
namespace {

namespace protocol = korvel_pdf::protocol;
using korvel_testkit::Bytes;
using protocol::Link;
using protocol::PageInfo;
using protocol::PdfErrorKind;
using protocol::Request;
using protocol::Response;
using protocol::TileRequest;

// Same shape as the return types of the page source interface, so a scripted value can be a plain
// result or a `std::unexpected` kind.
template <class T>
using Result = std::expected<T, PdfErrorKind>;

// A page source that answers from its script and notes every call.
struct ScriptedPages final : protocol::PdfPages {
    // Answers for successive `open` calls, one page by default. The last entry is kept and
    // repeated; the deque must not be empty, because `open` reads its front unconditionally.
    std::deque<Result<std::uint32_t>> opens{1u};
    // Width, height, rotation and user unit, returned for each page without an entry in `infos`.
    PageInfo info{612, 792, 0, 1};
    std::map<std::uint32_t, Result<PageInfo>> infos;
    std::map<std::uint32_t, Result<std::optional<std::string>>> labels;
    Result<std::vector<Link>> page_links = std::vector<Link>{};
    std::optional<PdfErrorKind> tile_failure;
    std::ptrdiff_t tile_bytes_off = 0;  // pixels more (or fewer) than the tile needs
    std::vector<std::string> calls;
    // Set by `render_tile` alone, so an empty value after a run proves that the request was
    // refused before rendering.
    std::optional<protocol::TilePlacement> placement;

    Result<std::uint32_t> open(std::vector<std::uint8_t> document) override {
        // Only the size is noted, which is enough to show that the document arrived whole: the
        // five bytes of `open_doc` give "open 5".
        calls.push_back("open " + std::to_string(document.size()));
        auto r = opens.front();
        if (opens.size() > 1) opens.pop_front();
        return r;
    }
    Result<PageInfo> page_info(std::uint32_t page) override {
        calls.push_back("page_info " + std::to_string(page));
        if (auto it = infos.find(page); it != infos.end()) return it->second;
        return info;
    }
    Result<std::optional<std::string>> label(std::uint32_t page) override {
        calls.push_back("label " + std::to_string(page));
        if (auto it = labels.find(page); it != labels.end()) return it->second;
        return std::nullopt;
    }
    Result<std::vector<std::uint8_t>> render_tile(std::uint32_t page, const protocol::TilePlacement& p) override {
        calls.push_back("render_tile " + std::to_string(page));
        // Stored before the scripted failure is returned, so a failing render still shows the
        // placement it was given.
        placement = p;
        if (tile_failure) return std::unexpected(*tile_failure);
        // Four bytes per pixel: a 4 x 4 tile needs 64, and `tile_bytes_off` of -1 or 1 makes that
        // 63 or 65, which the loop has to notice.
        return std::vector<std::uint8_t>(static_cast<std::size_t>(p.tile_width * p.tile_height * 4 + tile_bytes_off), 0xAB);
    }
    Result<std::vector<Link>> links(std::uint32_t page) override {
        calls.push_back("links " + std::to_string(page));
        return page_links;
    }
};

// What one run of the loop produced: how `serve` ended, and the answers decoded from its output.
// An end without error reads as "" in `end_text`, so tables can compare a single string.
struct Exchange {
    korvel_base::IoResult<void> end;
    std::vector<Response> responses;
    std::string end_text() const { return end ? "" : end.error().message; }
};

Bytes wire(const std::vector<Request>& requests) {
    protocol::MemoryWriter out;
    for (const auto& r : requests) EXPECT_TRUE(protocol::write_request(out, r));
    return out.bytes();
}

// The loop runs to its end while `ex` is initialised, and only then are its bytes decoded. The
// answers therefore pass through the real encoding, and those written before a failing end are
// still collected.
Exchange run(ScriptedPages& pages, const Bytes& input) {
    protocol::MemoryReader in(input);
    protocol::MemoryWriter out;
    Exchange ex{protocol::serve(pages, in, out), {}};
    protocol::MemoryReader back(out.bytes());
    for (;;) {
        auto r = protocol::read_response(back);
        // The message is evaluated only when the expectation fails, so `error()` is not called on
        // a successful result.
        EXPECT_TRUE(r) << r.error().message;
        // An empty optional marks the end of the output. A decoding failure leaves the loop too,
        // otherwise it would repeat on the same bad bytes.
        if (!r || !*r) break;
        ex.responses.push_back(std::move(**r));
    }
    return ex;
}

Exchange run(ScriptedPages& pages, const std::vector<Request>& requests) { return run(pages, wire(requests)); }

Request open_doc() { return Request{Request::Open{korvel_testkit::ascii("%PDF-")}}; }
Response opened(std::uint32_t n) { return Response{Response::Opened{n}}; }
Response failure(PdfErrorKind kind) { return Response{Response::Failure{kind}}; }

// The one answer to a request after a successful open.
Response answer(ScriptedPages& pages, const Request& request) {
    auto ex = run(pages, {open_doc(), request});
    EXPECT_TRUE(ex.end) << ex.end_text();
    EXPECT_EQ(ex.responses.size(), 2u);
    return ex.responses.size() == 2 ? ex.responses[1] : failure(PdfErrorKind::Internal);
}

TEST(PdfServe, FollowsTheStatesOfTheLoop) {
    // Breaking the order is not answered with a `Failure` response: `serve` itself ends with this
    // error, and later requests are left unanswered.
    constexpr auto sequence = "requests must follow exactly one open";
    struct Case {
        const char* name;
        std::deque<Result<std::uint32_t>> opens;
        // Raw bytes serve the inputs that `write_request` cannot produce, such as a truncated
        // length or an unknown request.
        std::variant<std::vector<Request>, Bytes> input;
        std::vector<Response> responses;
        std::string_view end_text;
    };
    const Request labels{Request::Labels{}};
    const Request info0{Request::PageInfo{0}};
    // A refused open leaves the loop waiting for another one. With 10001 pages the source
    // succeeds, but the loop answers `ResourceLimit` and still counts as closed, so the page info
    // request that follows ends it. Zero pages, by contrast, is a successful open: page 0 is out
    // of range and the label list is empty.
    const Case cases[] = {
        {"empty input", {1u}, Bytes{}, {}, ""},
        {"input ends after an answer", {3u}, std::vector{open_doc()}, {opened(3)}, ""},
        {"two bytes of a length", {1u}, Bytes{5, 0}, {}, "unexpected end of file"},
        {"labels first", {1u}, std::vector{labels}, {}, sequence},
        {"page info first", {1u}, std::vector{info0}, {}, sequence},
        {"second open after a successful one", {2u}, std::vector{open_doc(), open_doc(), labels}, {opened(2)}, sequence},
        {"open again after a refused one", {std::unexpected(PdfErrorKind::PasswordRequired), 4u},
         std::vector{open_doc(), open_doc(), labels},
         {failure(PdfErrorKind::PasswordRequired), opened(4), Response{Response::Labels{{"", "", "", ""}}}}, ""},
        {"10000 pages", {10000u}, std::vector{open_doc()}, {opened(10000)}, ""},
        {"10001 pages stay closed", {10001u}, std::vector{open_doc(), info0},
         {failure(PdfErrorKind::ResourceLimit)}, sequence},
        {"no pages", {0u}, std::vector{open_doc(), info0, labels},
         {opened(0), failure(PdfErrorKind::InvalidRequest), Response{Response::Labels{}}}, ""},
        {"framing error after an answer", {1u},
         [] {
             Bytes b = wire({open_doc()});
             // A complete frame whose length is 1, low byte first, and whose single byte 6 names
             // no request. The first answer must already be written when this one ends the loop.
             b.insert(b.end(), {1, 0, 0, 0, 6});
             return b;
         }(),
         {opened(1)}, "unknown request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPages pages;
        pages.opens = c.opens;
        // The type held by the variant selects the `run` overload: requests are encoded first,
        // bytes go in as they are.
        auto ex = std::visit([&](const auto& input) { return run(pages, input); }, c.input);
        EXPECT_EQ(ex.end_text(), c.end_text);
        EXPECT_EQ(ex.responses.size(), c.responses.size());
        // Comparing only the common prefix keeps the indexes valid when the counts differ, a
        // mismatch the line above has already reported.
        for (std::size_t i = 0; i < std::min(ex.responses.size(), c.responses.size()); ++i)
            EXPECT_TRUE(ex.responses[i] == c.responses[i]) << "response " << i;
    }
}

TEST(PdfServe, HandsTheDocumentOverAndEndsWithAWriteFailure) {
    ScriptedPages pages;
    const Bytes input = wire({open_doc(), Request{Request::Labels{}}});
    protocol::MemoryReader in(input);
    protocol::MemoryWriter out(9, korvel_base::IoError::from_errno(EPIPE));  // the first answer, then nothing
    auto end = protocol::serve(pages, in, out);
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().kind, korvel_base::IoErrorKind::BrokenPipe);
    // The label call shows that the second request was handled in full, so the broken pipe comes
    // from writing its answer and not from reading or dispatching it.
    EXPECT_EQ(pages.calls, (std::vector<std::string>{"open 5", "label 0"}));
    EXPECT_EQ(out.bytes().size(), 9u);
}

TEST(PdfServe, PageInfoChecks) {
    // The smallest positive float: a side has to be finite and above zero, with no lower bound
    // beyond that.
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::uint32_t page;
        Result<PageInfo> given;
        Response expected;
    };
    // Rotation is accepted up to 3, so 4 is the first malformed value. Errors of the page source
    // keep their own kind, while bad values that it reports as a success become `Malformed`.
    const Case cases[] = {
        {"valid", 1, PageInfo{612, 792, 1, 1}, Response{Response::PageInfo{{612, 792, 1, 1}}}},
        {"subnormal sides", 0, PageInfo{tiny, tiny, 3, tiny}, Response{Response::PageInfo{{tiny, tiny, 3, tiny}}}},
        {"page = page count", 2, PageInfo{612, 792, 0, 1}, failure(PdfErrorKind::InvalidRequest)},
        {"height 0", 0, PageInfo{612, 0, 0, 1}, failure(PdfErrorKind::Malformed)},
        {"negative width", 0, PageInfo{-1, 792, 0, 1}, failure(PdfErrorKind::Malformed)},
        {"width NaN", 0, PageInfo{nan, 792, 0, 1}, failure(PdfErrorKind::Malformed)},
        {"infinite height", 0, PageInfo{612, INFINITY, 0, 1}, failure(PdfErrorKind::Malformed)},
        {"user unit 0", 0, PageInfo{612, 792, 0, 0}, failure(PdfErrorKind::Malformed)},
        {"rotation 4", 0, PageInfo{612, 792, 4, 1}, failure(PdfErrorKind::Malformed)},
        {"page source fails", 0, std::unexpected(PdfErrorKind::Unsupported), failure(PdfErrorKind::Unsupported)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPages pages;
        pages.opens = {2u};
        // The out-of-range case also gets a valid entry here, so its `InvalidRequest` can only
        // come from the index check.
        pages.infos[c.page] = c.given;
        EXPECT_TRUE(answer(pages, Request{Request::PageInfo{c.page}}) == c.expected);
        // An index outside the document never reaches the page source.
        EXPECT_EQ(std::count(pages.calls.begin(), pages.calls.end(), "page_info " + std::to_string(c.page)),
                  c.page < 2 ? 1 : 0);
    }
}

TEST(PdfServe, TileChecksInTheirOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        // In the order page, x, y, width, height, scale.
        TileRequest tile;
        std::optional<PdfErrorKind> failure;  // none: a tile
        PageInfo info = {612, 792, 0, 1};
    };
    // Scale is checked first, then zero sides, then the 1024 limit: 0 x 0 at scale 65 is a
    // `ResourceLimit`, but 1025 x 0 at scale 1 an `InvalidRequest`. Offsets are measured in raster
    // pixels: 612 * 4 = 2448, so x = 2447 is the last column. Only the tile's origin must lie
    // inside, as 16 pixels from there run past the edge. The raster limit is 262144 per side, and
    // 65536.25 * 4 = 262145 exceeds it by one.
    const Case cases[] = {
        {"scale 64", {0, 0, 0, 16, 16, 64}, std::nullopt},
        {"scale 64.000001", {0, 0, 0, 16, 16, 64.000001}, PdfErrorKind::ResourceLimit},
        {"scale 0", {0, 0, 0, 16, 16, 0}, PdfErrorKind::ResourceLimit},
        {"scale NaN", {0, 0, 0, 16, 16, nan}, PdfErrorKind::ResourceLimit},
        {"scale negative", {0, 0, 0, 16, 16, -1}, PdfErrorKind::ResourceLimit},
        {"scale infinite", {0, 0, 0, 16, 16, INFINITY}, PdfErrorKind::ResourceLimit},
        // Passes the scale check; the raster then rounds to 0 pixels.
        {"subnormal scale", {0, 0, 0, 16, 16, std::numeric_limits<double>::denorm_min()}, PdfErrorKind::ResourceLimit},
        {"width 1024", {0, 0, 0, 1024, 1, 1}, std::nullopt},
        {"width 1025", {0, 0, 0, 1025, 1, 1}, PdfErrorKind::ResourceLimit},
        {"height 1025", {0, 0, 0, 1, 1025, 1}, PdfErrorKind::ResourceLimit},
        {"width 0", {0, 0, 0, 0, 1, 1}, PdfErrorKind::InvalidRequest},
        {"height 0 over 1025 wide", {0, 0, 0, 1025, 0, 1}, PdfErrorKind::InvalidRequest},
        {"scale before size", {0, 0, 0, 0, 0, 65}, PdfErrorKind::ResourceLimit},
        {"page = page count", {1, 0, 0, 16, 16, 1}, PdfErrorKind::InvalidRequest},
        {"x = 2447 at scale 4", {0, 2447, 0, 16, 16, 4}, std::nullopt},
        {"x = 2448 at scale 4", {0, 2448, 0, 16, 16, 4}, PdfErrorKind::InvalidRequest},
        {"y = 3167 at scale 4", {0, 0, 3167, 16, 16, 4}, std::nullopt},
        {"y = 3168 at scale 4", {0, 0, 3168, 16, 16, 4}, PdfErrorKind::InvalidRequest},
        {"x = 2^31", {0, 2147483648u, 0, 16, 16, 4}, PdfErrorKind::InvalidRequest},
        {"y = 2^32 - 1", {0, 0, 0xFFFFFFFFu, 16, 16, 4}, PdfErrorKind::InvalidRequest},
        {"raster 262144 wide", {0, 0, 0, 16, 16, 4}, std::nullopt, {65536, 10, 0, 1}},
        {"raster 262145 wide", {0, 0, 0, 16, 16, 4}, PdfErrorKind::ResourceLimit, {65536.25, 10, 0, 1}},
        {"raster 262145 high", {0, 0, 0, 16, 16, 4}, PdfErrorKind::ResourceLimit, {10, 65536.25, 0, 1}},
        {"invalid page", {0, 0, 0, 16, 16, 1}, PdfErrorKind::Malformed, {612, 792, 7, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPages pages;
        pages.info = c.info;
        const Response got = answer(pages, Request{Request::RenderTile{c.tile}});
        if (c.failure) {
            EXPECT_TRUE(got == failure(*c.failure));
            // The kind alone would not tell whether a costly render had been started first.
            EXPECT_FALSE(pages.placement);
        } else {
            const auto* tile = std::get_if<Response::Tile>(&got.value);
            // The pointer is dereferenced below, so this must leave the test at once; the
            // remaining cases are then not run.
            ASSERT_TRUE(tile);
            EXPECT_EQ(tile->width, c.tile.width);
            EXPECT_EQ(tile->height, c.tile.height);
            // Widened before multiplying, so the product is computed in `size_t`.
            EXPECT_EQ(tile->pixels.size(), std::size_t{c.tile.width} * c.tile.height * 4);
        }
    }
}

TEST(PdfServe, TilePlacementAndPixelsFromThePageSource) {
    ScriptedPages pages;
    // 612 x 792 points at scale 4: a 2448 x 3168 raster, rounded half away from zero elsewhere.
    answer(pages, Request{Request::RenderTile{{0, 2447, 512, 100, 200, 4}}});
    // The offsets are negated because they place the whole raster relative to the tile: shifted
    // left by 2447 and up by 512, its requested pixel lands on the tile's corner.
    EXPECT_EQ(pages.placement, (protocol::TilePlacement{100, 200, -2447, -512, 2448, 3168}));
    pages.info = {100.5f, 0.25f, 0, 1};  // 201 x 1 at scale 2: 0.5 rounds up
    answer(pages, Request{Request::RenderTile{{0, 0, 0, 8, 8, 2}}});
    EXPECT_EQ(pages.placement, (protocol::TilePlacement{8, 8, 0, 0, 201, 1}));

    // One byte too few and one too many are both refused, so the size must match exactly. It
    // counts as `Internal` since the request itself was valid.
    for (std::ptrdiff_t off : {-1, 1}) {
        ScriptedPages wrong;
        wrong.tile_bytes_off = off;
        EXPECT_TRUE(answer(wrong, Request{Request::RenderTile{{0, 0, 0, 4, 4, 1}}}) == failure(PdfErrorKind::Internal));
    }
    ScriptedPages failing;
    failing.tile_failure = PdfErrorKind::ResourceLimit;
    EXPECT_TRUE(answer(failing, Request{Request::RenderTile{{0, 0, 0, 4, 4, 1}}}) ==
                failure(PdfErrorKind::ResourceLimit));
}

TEST(PdfServe, LinksAreOrderedClampedAndFiltered) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Link> given;
        std::vector<Link> sent;
    };
    // Corners are sorted, then clamped, and rectangles left without area are dropped: x from 612
    // to 700 becomes 612 to 612 on a 612-wide page. Infinity is not clamped but drops the link. A
    // target outside the document loses only the target, and the link stays.
    const Case cases[] = {
        {"corners in any order", {{100, 50, 20, 10, 1}}, {{20, 10, 100, 50, 1}}},
        {"clamped to the page", {{-5, -5, 700, 900, std::nullopt}}, {{0, 0, 612, 792, std::nullopt}}},
        {"entirely right of the page", {{612, 10, 700, 20, 0}}, {}},
        {"no width", {{10, 10, 10, 20, 0}}, {}},
        {"no height", {{10, 20, 30, 20, 0}}, {}},
        {"not finite", {{nan, 10, 30, 20, 0}, {10, 10, 30, INFINITY, 0}}, {}},
        {"target = page count", {{1, 1, 2, 2, 3}}, {{1, 1, 2, 2, std::nullopt}}},
        {"target below page count", {{1, 1, 2, 2, 2}}, {{1, 1, 2, 2, 2}}},
        {"order kept", {{1, 1, 2, 2, 0}, {700, 1, 800, 2, 0}, {3, 3, 4, 4, 1}}, {{1, 1, 2, 2, 0}, {3, 3, 4, 4, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPages pages;
        // Three pages make 2 the last valid target and 3 the first invalid one.
        pages.opens = {3u};
        pages.page_links = c.given;
        const Response got = answer(pages, Request{Request::Links{0}});
        EXPECT_TRUE(got == Response{Response::Links{c.sent}});
    }

    ScriptedPages many;
    many.page_links = std::vector<Link>(5000, Link{1, 1, 2, 2, std::nullopt});
    // The surplus is cut off silently; a page with too many links is still answered, not refused.
    EXPECT_EQ(std::get<Response::Links>(answer(many, Request{Request::Links{0}}).value).links.size(), 4096u);

    ScriptedPages invalid;
    invalid.info = {612, 0, 0, 1};
    EXPECT_TRUE(answer(invalid, Request{Request::Links{0}}) == failure(PdfErrorKind::Malformed));
    // The page is validated before its links are requested, since clamping depends on its sides.
    EXPECT_EQ(std::count(invalid.calls.begin(), invalid.calls.end(), "links 0"), 0);
    ScriptedPages failing;
    failing.page_links = std::unexpected(PdfErrorKind::Internal);
    EXPECT_TRUE(answer(failing, Request{Request::Links{0}}) == failure(PdfErrorKind::Internal));
    ScriptedPages outside;
    EXPECT_TRUE(answer(outside, Request{Request::Links{1}}) == failure(PdfErrorKind::InvalidRequest));
}

TEST(PdfServe, LabelsOnePerPageCutAtACharacterBoundary) {
    ScriptedPages pages;
    pages.opens = {4u};
    pages.labels[0] = std::optional<std::string>("i");
    // The two-byte character takes bytes 256 and 257 of 300. The expected label stops after the
    // 255 letters, so no half character is sent.
    pages.labels[2] = std::optional<std::string>(std::string(255, 'a') + "\xC3\xA9" + std::string(43, 'b'));
    // An empty label and the missing one of page 1 look the same in the answer, and each keeps its
    // slot so that positions still match page indexes.
    pages.labels[3] = std::optional<std::string>("");
    EXPECT_TRUE(answer(pages, Request{Request::Labels{}}) ==
                (Response{Response::Labels{{"i", "", std::string(255, 'a'), ""}}}));

    ScriptedPages failing;
    failing.opens = {4u};
    failing.labels[1] = std::unexpected(PdfErrorKind::Internal);
    // One failing page fails the whole request; the label already obtained for page 0 is not sent.
    EXPECT_TRUE(answer(failing, Request{Request::Labels{}}) == failure(PdfErrorKind::Internal));
    // The first failure stops the walk.
    EXPECT_EQ(failing.calls, (std::vector<std::string>{"open 5", "label 0", "label 1"}));
}

}  // namespace
}  // namespace serve_test
