// The frame codecs of both sides.

#include "korvel_pdf/protocol.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "korvel_base/bytes.hpp"
#include "korvel_base/overloaded.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/utf8.hpp"

namespace korvel_pdf::protocol {

namespace {

using korvel_base::fail;
using korvel_base::IoErrorKind;

namespace tag {
namespace request {
// The two directions number their tags separately: labels is 4 in a request and 5 in a response. A
// frame therefore says nothing about its direction, and each side must use the reader that fits.
inline constexpr std::uint8_t open = 1, page_info = 2, render_tile = 3, labels = 4, links = 5;
}
namespace response {
inline constexpr std::uint8_t opened = 1, page_info = 2, tile = 3, failure = 4, labels = 5, links = 6;
}
}  // namespace tag

// A body is read in steps of this size into a buffer that is reserved at the announced length
// when that is at most `first_reservation`, and otherwise grows by doubling up to it as the bytes
// arrive: a frame that announces more than its stream holds costs memory only for what came.
constexpr std::size_t body_read_step = 1 << 20;
// A body of 40 MiB, for example, starts with room for 16 MiB, then asks for 32 MiB once that is
// full, then for 40 MiB, since the doubling is capped at the announced length.
constexpr std::size_t first_reservation = 16 << 20;

// Marks an input that stopped inside a frame, apart from framing_error, which marks bytes that
// arrived but break the format.
IoError unexpected_eof(std::string_view text) { return IoError::of_kind(IoErrorKind::UnexpectedEof, std::string(text)); }

// Reads until `buffer` is full or the input ends; gives the bytes read.
IoResult<std::size_t> fill(Reader& in, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    // The loop runs only while there is room left, so the reader never gets an empty span and a
    // zero count can be taken as the end of input.
    while (done < buffer.size()) {
        auto got = in.read(buffer.subspan(done));
        if (!got) {
            // An interrupted read has consumed nothing here, so it is repeated at the same offset;
            // any other error leaves at once and the bytes gathered so far are not reported.
            if (got.error().kind == IoErrorKind::Interrupted) continue;
            return fail(std::move(got).error());
        }
        if (*got == 0) break;
        done += *got;
    }
    return done;
}

struct Frame {
    std::uint8_t tag = 0;
    std::vector<std::uint8_t> payload;
};

// The bytes after the tag.
IoResult<std::vector<std::uint8_t>> read_payload(Reader& in, std::size_t length) {
    // A length of 0, which a frame with a tag and nothing else gives, skips the loop and returns
    // an empty payload without touching the stream.
    std::vector<std::uint8_t> payload;
    try {
        payload.reserve(std::min(length, first_reservation));
        while (payload.size() < length) {
            // Reached with the buffer full but shorter than `length`, so the new capacity is
            // larger than the old one and the resize below has room to move forward.
            if (payload.size() == payload.capacity()) payload.reserve(std::min(length, 2 * payload.capacity()));
            const std::size_t filled = payload.size();
            // Bounding by the capacity keeps the resize from reallocating on its own terms. A
            // length of 2.5 MiB is filled to 1 MiB, then 2 MiB, then 2.5 MiB.
            payload.resize(std::min({length, payload.capacity(), filled + body_read_step}));
            const std::size_t got = TRY(fill(in, std::span(payload).subspan(filled)));
            // fill gives less than asked only when the input has ended, so a short step means that
            // the body is cut off.
            if (filled + got < payload.size()) return fail(unexpected_eof(text::eof_in_body));
        }
    } catch (const std::bad_alloc&) {
        // An allocation that fails becomes an ordinary stream error, so callers have one way of
        // handling a failed read.
        return fail(IoError::other("frame buffer cannot be allocated"));
    }
    return payload;
}

// One frame of at most `limit` body bytes; nothing at a clean end of input.
IoResult<std::optional<Frame>> read_frame(Reader& in, std::uint32_t limit) {
    std::uint8_t prefix[4];
    const std::size_t got = TRY(fill(in, prefix));
    // No byte at all before a prefix is the regular end of the conversation; one to three bytes
    // are a broken frame.
    if (got == 0) return std::nullopt;
    if (got < sizeof prefix) return fail(unexpected_eof(text::eof_in_prefix));
    // The length counts the tag and the payload but not its own four bytes.
    const std::uint32_t length = korvel_base::bytes::le32(prefix, 0);
    // Checked before any body byte is read or buffered. After this error the input stands right
    // behind the prefix, with the body unread.
    if (length > limit) return fail(framing_error(text::frame_exceeds_limit));
    // A body needs at least its tag, and `length - 1` below would wrap to 4294967295 for a zero
    // length.
    if (length == 0) return fail(framing_error(text::empty_frame));
    Frame frame;
    // The tag is read apart from the payload, so that an open request can hand over the payload
    // vector as the document without shifting its bytes.
    if (TRY(fill(in, std::span(&frame.tag, 1))) == 0) return fail(unexpected_eof(text::eof_in_body));
    frame.payload = TRY(read_payload(in, length - 1));
    return frame;
}

// The fields of a payload, read in order.
class Fields {
public:
    // Keeps a view, not a copy: the payload has to outlive this object and stay in place while
    // fields are read.
    explicit Fields(std::span<const std::uint8_t> payload) : bytes_(payload) {}

    std::size_t remaining() const { return bytes_.size() - at_; }
    std::span<const std::uint8_t> rest() const { return bytes_.subspan(at_); }

    IoResult<std::uint8_t> u8() {
        // Each fixed-size getter asks need() first and moves the position after it, so a failed
        // read leaves the position where it was.
        TRY(need(1));
        return bytes_[at_++];
    }
    IoResult<std::uint16_t> u16() {
        TRY(need(2));
        const auto v = korvel_base::bytes::le16(bytes_, at_);
        at_ += 2;
        return v;
    }
    IoResult<std::uint32_t> u32() {
        TRY(need(4));
        const auto v = korvel_base::bytes::le32(bytes_, at_);
        at_ += 4;
        return v;
    }
    // The bits are taken as they come, so NaN and infinities pass through; whoever needs a usable
    // number has to check it, as is_valid does for a page.
    IoResult<float> f32() { return std::bit_cast<float>(TRY(u32())); }
    IoResult<double> f64() {
        TRY(need(8));
        const auto v = korvel_base::bytes::le64(bytes_, at_);
        at_ += 8;
        return std::bit_cast<double>(v);
    }
    // Does not call need(): the caller must have compared `n` with remaining() before, because a
    // subspan past the end is undefined behaviour. read_labels does this.
    std::span<const std::uint8_t> take(std::size_t n) {
        auto out = bytes_.subspan(at_, n);
        at_ += n;
        return out;
    }
    // Called after the last field, this makes a payload layout exact: need() refuses one byte too
    // few and finish() one byte too many.
    IoResult<void> finish() const {
        if (remaining() != 0) return fail(framing_error(text::trailing_bytes));
        return {};
    }

private:
    IoResult<void> need(std::size_t n) const {
        // The position never passes the end, so the subtraction in remaining() cannot wrap, and no
        // sum of position and `n` is formed that could.
        if (remaining() < n) return fail(framing_error(text::truncated_frame));
        return {};
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// A frame being built: four bytes kept for the length, then the body.
class Body {
public:
    // The hint sets capacity alone; a wrong one costs a reallocation, not correctness. The 5
    // stands for the length field and the tag.
    explicit Body(std::uint8_t tag, std::size_t payload_hint = 0) {
        bytes_.reserve(5 + payload_hint);
        // Holds the place of the length, which is not known until the fields are in; send() or
        // send_head() fills it.
        bytes_.resize(4);
        bytes_.push_back(tag);
    }
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) { le(v, 2); }
    void u32(std::uint32_t v) { le(v, 4); }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void f64(double v) { le(std::bit_cast<std::uint64_t>(v), 8); }
    void bytes(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }

    // Writes what the body holds as the head of a frame of `length` bytes after its length
    // field; the caller writes the rest and flushes.
    IoResult<void> send_head(Writer& out, std::uint32_t length) {
        // The length is given by the caller because it also covers bytes that this body never
        // holds. It is stored least significant byte first.
        for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<std::uint8_t>(length >> (8 * i));
        return out.write_all(bytes_);
    }

    // Puts the length in front and writes the frame.
    IoResult<void> send(Writer& out) {
        // The four bytes of the length field do not count themselves.
        const std::uint64_t length = bytes_.size() - 4;
        // Tested before anything is written, so a refused frame leaves the stream at a frame
        // boundary.
        if (length > std::numeric_limits<std::uint32_t>::max()) return fail(framing_error(text::frame_too_large));
        for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<std::uint8_t>(length >> (8 * i));
        TRY(out.write_all(bytes_));
        return out.flush();
    }

private:
    void le(std::uint64_t v, int width) {
        // Appends the low `width` bytes, lowest first, whatever the byte order of the machine: 512
        // with width 4 gives 00 02 00 00.
        for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> bytes_;
};

// Takes the frame by value so that the open case can move its payload out. The other cases read
// fields in wire order and end with finish().
IoResult<Request> parse_request(Frame frame) {
    // Views frame.payload, so it must not be used once the open case has moved that vector away.
    Fields f(frame.payload);
    switch (frame.tag) {
    case tag::request::open:
        // The document is the rest of the body; the payload buffer becomes the page source's.
        return Request{Request::Open{std::move(frame.payload)}};
    case tag::request::page_info: {
        Request::PageInfo r{TRY(f.u32())};
        TRY(f.finish());
        return Request{r};
    }
    case tag::request::render_tile: {
        // The layout is five 32-bit integers and a double, 28 bytes. Values are not judged here;
        // tile_placement decides whether size, origin and scale are usable.
        TileRequest t;
        t.page = TRY(f.u32());
        t.x = TRY(f.u32());
        t.y = TRY(f.u32());
        t.width = TRY(f.u32());
        t.height = TRY(f.u32());
        t.scale = TRY(f.f64());
        TRY(f.finish());
        return Request{Request::RenderTile{t}};
    }
    case tag::request::labels:
        // This request has no fields, so finish() on the untouched payload demands that it is
        // empty.
        TRY(f.finish());
        return Request{Request::Labels{}};
    case tag::request::links: {
        Request::Links r{TRY(f.u32())};
        TRY(f.finish());
        return Request{r};
    }
    default:
        return fail(framing_error(text::unknown_request));
    }
}

// The frame stays with the caller, and pixels, labels and links are copied out of it into the
// response.
IoResult<Response> parse_response(const Frame& frame) {
    Fields f(frame.payload);
    switch (frame.tag) {
    case tag::response::opened: {
        Response::Opened r{TRY(f.u32())};
        TRY(f.finish());
        return Response{r};
    }
    case tag::response::page_info: {
        PageInfo info;
        info.width = TRY(f.f32());
        info.height = TRY(f.f32());
        info.rotation = TRY(f.u8());
        info.user_unit = TRY(f.f32());
        TRY(f.finish());
        return Response{Response::PageInfo{info}};
    }
    case tag::response::tile: {
        Response::Tile t;
        t.width = TRY(f.u32());
        t.height = TRY(f.u32());
        // Widened before multiplying: the product of two 32-bit values always fits in 64 bits.
        const std::uint64_t pixels = std::uint64_t{t.width} * t.height;
        // From 2^62 pixels on, the multiplication by 4 would wrap: 2^31 by 2^31 would come out as
        // 0 and match an empty payload. The comparison is exact, so it also takes the place of
        // finish(). A 0 by 5 tile passes with no pixel bytes.
        if (pixels >= (std::uint64_t{1} << 62) || pixels * 4 != f.remaining())
            return fail(framing_error(text::pixel_payload));
        const auto rest = f.rest();
        t.pixels.assign(rest.begin(), rest.end());
        return Response{std::move(t)};
    }
    case tag::response::failure: {
        const std::uint8_t code = TRY(f.u8());
        TRY(f.finish());
        const auto kind = kind_from_wire(code);
        if (!kind) return fail(framing_error(text::unknown_failure));
        return Response{Response::Failure{*kind}};
    }
    case tag::response::labels:
        // The list readers start from the whole payload with a Fields of their own, including the
        // final finish(); `f` is left unused here.
        return Response{Response::Labels{TRY(read_labels(frame.payload))}};
    case tag::response::links:
        return Response{Response::Links{TRY(read_links(frame.payload))}};
    default:
        return fail(framing_error(text::unknown_response));
    }
}

}  // namespace

IoError framing_error(std::string_view text) { return IoError::of_kind(IoErrorKind::InvalidData, std::string(text)); }

std::optional<PdfErrorKind> kind_from_wire(std::uint8_t code) {
    // Wire codes are the enumerator values plus one, which leaves 0 as no kind. Code 5 becomes
    // value 4, InvalidRequest.
    if (code == 0 || code > pdf_error_kinds) return std::nullopt;
    return static_cast<PdfErrorKind>(code - 1);
}

std::string_view kind_text(PdfErrorKind kind) {
    switch (kind) {
    case PdfErrorKind::PasswordRequired: return "PasswordRequired";
    case PdfErrorKind::Malformed: return "Malformed";
    case PdfErrorKind::Unsupported: return "Unsupported";
    case PdfErrorKind::ResourceLimit: return "ResourceLimit";
    case PdfErrorKind::InvalidRequest: return "InvalidRequest";
    case PdfErrorKind::Internal: return "Internal";
    }
    // Reached for a value outside the enumerators. Leaving out a default case lets a compiler warn
    // when a new kind has no name here.
    return "Internal";
}

bool is_valid(const PageInfo& info) {
    // The finite test turns away NaN and infinity, the comparison zero and negative values.
    auto positive = [](float v) { return std::isfinite(v) && v > 0.0f; };
    return positive(info.width) && positive(info.height) && positive(info.user_unit) && info.rotation <= 3;
}

std::string_view cut_label(std::string_view text) {
    if (text.size() <= limits::label_bytes) return text;
    // The loop steps back while the first byte to be dropped is a UTF-8 continuation byte,
    // 10xxxxxx. With 255 letters before C3 A9, index 256 is A9, so the cut moves to 255 and the
    // whole character goes. The result is a view into `text`.
    std::size_t cut = limits::label_bytes;
    while (cut > 0 && (static_cast<std::uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

IoResult<std::vector<std::string>> read_labels(std::span<const std::uint8_t> payload) {
    Fields f(payload);
    const std::uint32_t count = TRY(f.u32());
    // Refused before the reserve below, so the announced count cannot ask for more than
    // limits::labels entries.
    if (count > limits::labels) return fail(framing_error(text::too_many_labels));
    std::vector<std::string> labels;
    labels.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t length = TRY(f.u16());
        // Tested before the remaining bytes, so a label that is both too long and cut off is
        // reported as too long.
        if (length > limits::label_bytes) return fail(framing_error(text::label_too_long));
        if (length > f.remaining()) return fail(framing_error(text::truncated_label));
        // Still a view into the payload; emplace_back below makes the owned copy once the bytes
        // have passed as UTF-8.
        const auto text = korvel_base::bytes::as_text(f.take(length));
        if (!korvel_base::utf8::is_valid(text)) return fail(framing_error(text::label_not_utf8));
        labels.emplace_back(text);
    }
    TRY(f.finish());
    return labels;
}

IoResult<std::vector<Link>> read_links(std::span<const std::uint8_t> payload) {
    Fields f(payload);
    const std::uint32_t count = TRY(f.u32());
    if (count > limits::links) return fail(framing_error(text::too_many_links));
    std::vector<Link> links;
    links.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Covers the whole entry at once: four floats, a flag byte and a 32-bit target are 21
        // bytes, so the reads below have what they need.
        if (f.remaining() < limits::link_entry_bytes) return fail(framing_error(text::truncated_frame));
        Link link;
        link.left = TRY(f.f32());
        link.top = TRY(f.f32());
        link.right = TRY(f.f32());
        link.bottom = TRY(f.f32());
        const std::uint8_t flag = TRY(f.u8());
        const std::uint32_t target = TRY(f.u32());
        if (flag > 1) return fail(framing_error(text::link_target_flag));
        // The target field is present in every entry, but counts only with flag 1. With flag 0 its
        // bytes are skipped without a check.
        if (flag == 1) link.target = target;
        links.push_back(link);
    }
    TRY(f.finish());
    return links;
}

IoResult<std::optional<Request>> read_request(Reader& in) {
    auto frame = TRY(read_frame(in, limits::request_body_bytes));
    // An empty optional is the clean end of input and not an error; it is passed on for the caller
    // to stop at.
    if (!frame) return std::nullopt;
    return TRY(parse_request(std::move(*frame)));
}

IoResult<std::optional<Response>> read_response(Reader& in) {
    // Responses have a body limit of their own, separate from the one for requests.
    auto frame = TRY(read_frame(in, limits::response_body_bytes));
    if (!frame) return std::nullopt;
    return TRY(parse_response(*frame));
}

IoResult<void> write_open(Writer& out, std::span<const std::uint8_t> document) {
    // Nothing has been written yet when this refuses. The limit also keeps the size plus the tag
    // byte within 32 bits.
    if (document.size() > limits::document_bytes) return fail(framing_error(text::document_too_large));
    const auto length = static_cast<std::uint32_t>(document.size() + 1);
    // The head is built by hand and the document written straight from the caller's memory, so it
    // is never copied into a Body.
    const std::uint8_t head[5] = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24),
                                  tag::request::open};
    TRY(out.write_all(head));
    if (!document.empty()) TRY(out.write_all(document));
    return out.flush();
}

IoResult<void> write_request(Writer& out, const Request& request) {
    return std::visit(
        korvel_base::Overloaded{
            [&](const Request::Open& r) { return write_open(out, r.document); },
            [&](const Request::PageInfo& r) {
                Body body(tag::request::page_info, 4);
                body.u32(r.page);
                return body.send(out);
            },
            [&](const Request::RenderTile& r) {
                // Five 32-bit fields and a double make 28 bytes. The order here has to match
                // parse_request.
                Body body(tag::request::render_tile, 28);
                body.u32(r.tile.page);
                body.u32(r.tile.x);
                body.u32(r.tile.y);
                body.u32(r.tile.width);
                body.u32(r.tile.height);
                body.f64(r.tile.scale);
                return body.send(out);
            },
            [&](const Request::Labels&) { return Body(tag::request::labels).send(out); },
            [&](const Request::Links& r) {
                Body body(tag::request::links, 4);
                body.u32(r.page);
                return body.send(out);
            },
        },
        request.value);
}

IoResult<void> write_response(Writer& out, const Response& response) {
    return std::visit(
        korvel_base::Overloaded{
            [&](const Response::Opened& r) {
                Body body(tag::response::opened, 4);
                body.u32(r.page_count);
                return body.send(out);
            },
            [&](const Response::PageInfo& r) {
                // Three floats and the rotation byte make 13 bytes.
                Body body(tag::response::page_info, 13);
                body.f32(r.info.width);
                body.f32(r.info.height);
                body.u8(r.info.rotation);
                body.f32(r.info.user_unit);
                return body.send(out);
            },
            [&](const Response::Tile& r) -> IoResult<void> {
                // The pixels go out as they are, after the frame's head, not copied into a body.
                const std::uint64_t length = 9 + static_cast<std::uint64_t>(r.pixels.size());
                // The length covers the tag, width, height and pixels: a 1 by 2 tile has 9 + 8 =
                // 17. It is checked before the head goes out, since a head without its pixels
                // would leave the stream inside a frame.
                if (length > std::numeric_limits<std::uint32_t>::max()) return fail(framing_error(text::frame_too_large));
                Body head(tag::response::tile, 8);
                head.u32(r.width);
                head.u32(r.height);
                TRY(head.send_head(out, static_cast<std::uint32_t>(length)));
                if (!r.pixels.empty()) TRY(out.write_all(r.pixels));
                return out.flush();
            },
            [&](const Response::Failure& r) {
                Body body(tag::response::failure, 1);
                body.u8(wire_code(r.kind));
                return body.send(out);
            },
            [&](const Response::Labels& r) -> IoResult<void> {
                if (r.labels.size() > std::numeric_limits<std::uint32_t>::max())
                    return fail(framing_error(text::too_many_labels));
                // Reserves the count and the length fields but not the text, so the buffer may
                // still grow as labels are appended.
                Body body(tag::response::labels, 4 + 2 * r.labels.size());
                body.u32(static_cast<std::uint32_t>(r.labels.size()));
                for (const auto& label : r.labels) {
                    // Cutting here keeps each written label within the length that read_labels
                    // accepts.
                    const auto cut = cut_label(label);
                    body.u16(static_cast<std::uint16_t>(cut.size()));
                    body.bytes(korvel_base::bytes::of_text(cut));
                }
                return body.send(out);
            },
            [&](const Response::Links& r) {
                // Links past the limit are dropped without an error, and the count written is that
                // of the links that follow.
                const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(r.links.size(), limits::links));
                Body body(tag::response::links, 4 + limits::link_entry_bytes * count);
                body.u32(count);
                for (std::uint32_t i = 0; i < count; ++i) {
                    const Link& link = r.links[i];
                    body.f32(link.left);
                    body.f32(link.top);
                    body.f32(link.right);
                    body.f32(link.bottom);
                    body.u8(link.target ? 1 : 0);
                    // A link without a target still writes a 0 here so that all entries have the
                    // same size; the flag tells it from a link to page 0.
                    body.u32(link.target.value_or(0));
                }
                return body.send(out);
            },
        },
        response.value);
}

}  // namespace korvel_pdf::protocol
