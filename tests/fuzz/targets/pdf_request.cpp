// The PDF helper's request loop over a page source whose answers follow from the request: the
// input is the request stream, read in pieces of a size the first byte picks.
//
// Invariants: the loop ends, with success only at a clean end of input; a failure has a text;
// what it wrote is whole response frames that the viewer's reader accepts, at most one per
// request frame; every tile has its announced size, every label list one text per page, every
// link lies ordered within its page.

#include <cmath>
#include <limits>

#include "fuzz_check.hpp"
#include "korvel_pdf/protocol.hpp"

namespace protocol = korvel_pdf::protocol;
using protocol::PdfErrorKind;

namespace {

constexpr std::size_t pieces[] = {1, 3, 64, 65536};

template <class T>
using Result = std::expected<T, PdfErrorKind>;

// Answers from the request's own numbers: the document's length picks the page count (or a
// failure), the page index its size (some pages are not valid), and so on.
struct DerivedPages final : protocol::PdfPages {
    std::uint32_t pages = 0;
    std::size_t requests = 0;

    Result<std::uint32_t> open(std::vector<std::uint8_t> document) override {
        ++requests;
        if (document.size() % 7 == 6) return std::unexpected(static_cast<PdfErrorKind>(document.size() % 6));
        pages = document.empty() ? 0 : static_cast<std::uint32_t>(document[0]) * 50;  // up to 12750: some refused
        return pages;
    }
    Result<protocol::PageInfo> page_info(std::uint32_t page) override {
        ++requests;
        if (page % 11 == 10) return std::unexpected(PdfErrorKind::Malformed);
        const float w = page % 13 == 12 ? std::numeric_limits<float>::quiet_NaN() : 100.0f + static_cast<float>(page);
        return protocol::PageInfo{w, 50.0f + static_cast<float>(page % 5) * 1000, static_cast<std::uint8_t>(page % 5), 1};
    }
    Result<std::optional<std::string>> label(std::uint32_t page) override {
        if (page % 3 == 0) return std::nullopt;
        return std::string(page % 300, 'a') + "\xC3\xA9";
    }
    Result<std::vector<std::uint8_t>> render_tile(std::uint32_t page, const protocol::TilePlacement& p) override {
        if (page % 7 == 6) return std::unexpected(PdfErrorKind::Internal);
        // Some pages give one byte too many.
        return std::vector<std::uint8_t>(static_cast<std::size_t>(p.tile_width) * p.tile_height * 4 + (page % 5 == 4), 0xFF);
    }
    Result<std::vector<protocol::Link>> links(std::uint32_t page) override {
        std::vector<protocol::Link> out;
        for (std::uint32_t i = 0; i < page % 9; ++i)
            out.push_back({static_cast<float>(i) * 40 - 20, 5, static_cast<float>(i) * 10, i == 3 ? NAN : 30.0f,
                           i % 2 ? std::optional<std::uint32_t>(page + i) : std::nullopt});
        return out;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, std::size(pieces));
    protocol::MemoryReader in(std::span(input.data, input.size), pieces[input.choice]);
    protocol::MemoryWriter out;
    DerivedPages pages;
    const auto end = protocol::serve(pages, in, out);
    if (end) FUZZ_CHECK(in.position() == input.size);
    else FUZZ_CHECK(!end.error().message.empty());

    // The frames read before the loop ended, counted the way the loop reads them.
    std::size_t frames = 0;
    {
        protocol::MemoryReader again(std::span(input.data, input.size));
        for (;;) {
            auto r = protocol::read_request(again);
            if (!r || !*r) break;
            ++frames;
        }
    }
    protocol::MemoryReader back(out.bytes());
    std::size_t responses = 0;
    for (;;) {
        auto r = protocol::read_response(back);
        FUZZ_CHECK_MSG(r, r ? std::string() : r.error().message);
        if (!*r) break;
        ++responses;
        if (const auto* tile = std::get_if<protocol::Response::Tile>(&(*r)->value))
            FUZZ_CHECK(tile->pixels.size() == std::size_t{tile->width} * tile->height * 4);
        if (const auto* labels = std::get_if<protocol::Response::Labels>(&(*r)->value))
            FUZZ_CHECK(labels->labels.size() == pages.pages);
        if (const auto* links = std::get_if<protocol::Response::Links>(&(*r)->value))
            for (const auto& l : links->links) {
                FUZZ_CHECK(l.left >= 0 && l.left < l.right && l.top >= 0 && l.top < l.bottom);
                FUZZ_CHECK(!l.target || *l.target < pages.pages);
            }
    }
    FUZZ_CHECK(responses <= frames);
    return 0;
}
