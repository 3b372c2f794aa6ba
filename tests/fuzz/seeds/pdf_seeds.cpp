// Seeds of the PDF helper protocol targets, written by the protocol's own writers: a whole
// conversation, each request and response alone, and one of each framing fault the readers refuse.

#include "korvel_pdf/protocol.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::pdf_seeds {

namespace {

namespace protocol = korvel_pdf::protocol;
using protocol::Request;
using protocol::Response;

// Frames follow one another with nothing between them, so the result reads as one stream of the
// conversation. What write_request returns is dropped, and the loop goes on to the next request
// whatever it reports.
Bytes frames(const std::vector<Request>& requests) {
    protocol::MemoryWriter out;
    for (const auto& r : requests) (void)protocol::write_request(out, r);
    return out.bytes();
}

Bytes frames(const std::vector<Response>& responses) {
    protocol::MemoryWriter out;
    for (const auto& r : responses) (void)protocol::write_response(out, r);
    return out.bytes();
}

// For frames given byte by byte, where the length, tag or body must disagree in a way a typed
// Request or Response does not express.
Bytes raw(std::initializer_list<std::uint8_t> bytes) { return Bytes(bytes); }

}  // namespace

void add_pdf_seeds(std::map<std::string, SeedSet>& out) {
    // The leading byte 3 agrees with the three pages the text tells of, and the conversation below
    // asks for pages 0 to 2. A hex escape swallows every hex digit after it, so the character that
    // follows must not be one; '%' ends it here.
    const Request open{Request::Open{text_bytes("\x03%PDF-1.7 a document of three pages")}};
    // The raw frames show the layout: a four-byte little-endian length, a tag byte, then the body.
    // The length counts the tag, so {1, 0, 0, 0, 9} is tag 9 with no body, and {5, 0} stops inside
    // the length itself.
    const std::vector<std::pair<std::string, Bytes>> requests = {
        {"conversation", frames({open, Request{Request::PageInfo{1}}, Request{Request::Labels{}},
                                 Request{Request::Links{2}}, Request{Request::RenderTile{{1, 0, 0, 16, 16, 0.5}}},
                                 Request{Request::RenderTile{{0, 90, 40, 64, 32, 1.0}}}})},
        {"refused_open_then_open", frames({Request{Request::Open{text_bytes("\x01xxxxx")}}, open,
                                           Request{Request::PageInfo{0}}})},
        {"too_many_pages", frames({Request{Request::Open{text_bytes("\xFFmany")}}, Request{Request::Labels{}}})},
        {"labels_first", frames({Request{Request::Labels{}}})},
        {"second_open", frames({open, open})},
        {"empty_frame", raw({0, 0, 0, 0})},
        {"over_limit", raw({0x11, 0x00, 0x00, 0x40, 0x01})},
        {"unknown_tag", raw({1, 0, 0, 0, 9})},
        {"truncated_page_info", raw({4, 0, 0, 0, 2, 1, 2, 3})},
        {"short_prefix", raw({5, 0})},
    };
    // Every conversation goes in twice, with 0 and with 3 as its choice byte, as "labels_first_0"
    // and "labels_first_3".
    for (const auto& [name, bytes] : requests)
        for (std::uint8_t piece : {0, 3}) out["pdf_request"].emplace_back(name + "_" + std::to_string(piece), with_choice(piece, bytes));

    // In "pixel_mismatch" the length 0x18 leaves 24 - 1 - 8 = 15 pixel bytes after the tag and two
    // sizes, while 2 × 2 pixels at four bytes take 16. In "label_not_utf8" 0xC3 calls for a
    // continuation byte, which 0x28 is not.
    const std::vector<std::pair<std::string, Bytes>> responses = {
        {"every_kind", frames({Response{Response::Opened{3}}, Response{Response::PageInfo{{612, 792, 1, 1}}},
                               Response{Response::Tile{2, 1, Bytes(8, 0x80)}},
                               Response{Response::Failure{protocol::PdfErrorKind::ResourceLimit}},
                               Response{Response::Labels{{"i", "", "\xC3\xA9t\xC3\xA9"}}},
                               Response{Response::Links{{{1, 2, 3, 4, 0}, {5, 6, 7, 8, std::nullopt}}}}})},
        {"pixel_mismatch", raw({0x18, 0, 0, 0, 3, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"unknown_failure", raw({2, 0, 0, 0, 4, 7})},
        {"label_not_utf8", raw({9, 0, 0, 0, 5, 1, 0, 0, 0, 2, 0, 0xC3, 0x28})},
        {"link_flag", frames({Response{Response::Links{{{1, 2, 3, 4, 0}}}}})},
        {"over_limit", raw({0x11, 0x00, 0x40, 0x00, 0x01})},
    };
    for (const auto& [name, bytes] : responses)
        for (std::uint8_t piece : {0, 1}) out["pdf_response"].emplace_back(name + "_" + std::to_string(piece), with_choice(piece, bytes));
    // The link's target flag set to 2.
    auto& last = out["pdf_response"];
    // The index skips the choice byte, the four-byte length, tag and link count (1 + 4), and a box
    // of four four-byte numbers, which gives 26. It counts the choice byte, so the change must
    // come after the loop above, and it reaches both "link_flag_0" and "link_flag_1".
    for (auto& [name, bytes] : last)
        if (name.starts_with("link_flag")) bytes[1 + 4 + 5 + 16] = 2;
}

}  // namespace korvel_fuzz::seeds::pdf_seeds
