#pragma once
// The page-helper protocol: the conversation between the viewer and a PDF page helper. The viewer
// writes one request frame, the helper answers with exactly one response frame, strictly in turn,
// over a pair of byte streams. A frame is a little-endian u32 body length, then the body: a tag
// byte and the payload of that tag. Both programs link this module: the viewer uses the client
// codec (write_request, read_response), the helper the server codec and the request loop `serve`
// over a page source (`PdfPages`).
//
// Codec failures are I/O failures of three sorts: a failure of the stream itself, passed on
// unchanged; an unexpected end of input (kind UnexpectedEof, "unexpected end of file" inside a
// length prefix, "failed to fill whole buffer" inside a body); or a framing error (kind
// InvalidData) whose text is exactly one of the texts below. A clean end of input between frames
// is not a failure: the readers give an empty optional.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_base/io.hpp"

namespace korvel_pdf::protocol {

using korvel_base::IoError;
template <class T>
using IoResult = korvel_base::IoResult<T>;

namespace limits {
// Body lengths each side accepts when it reads: the largest request carries a document of
// 1 GiB, the largest response a 1024 x 1024 tile (4194313 bytes); 16 bytes spare on each.
inline constexpr std::uint32_t request_body_bytes = 0x4000'0010;
inline constexpr std::uint32_t response_body_bytes = 0x40'0010;
// The document of an open request, checked by the viewer before it writes anything.
inline constexpr std::uint64_t document_bytes = 0x4000'0000;
// Page count of an opened document; also the most labels a viewer reads.
inline constexpr std::uint32_t pages = 10'000;
inline constexpr std::uint32_t labels = 10'000;
inline constexpr std::size_t label_bytes = 256;
// Links in one response and links the helper keeps per page.
inline constexpr std::uint32_t links = 4096;
inline constexpr std::uint32_t tile_side = 1024;
inline constexpr double scale = 64.0;  // raster pixels per PDF point
inline constexpr std::int64_t raster_side = 262'144;
inline constexpr std::size_t link_entry_bytes = 21;
}  // namespace limits

// The framing errors' texts.
namespace text {
inline constexpr std::string_view frame_exceeds_limit = "frame exceeds its limit";
inline constexpr std::string_view empty_frame = "empty frame";
inline constexpr std::string_view unknown_request = "unknown request";
inline constexpr std::string_view unknown_response = "unknown response";
inline constexpr std::string_view truncated_frame = "truncated frame";
inline constexpr std::string_view trailing_bytes = "trailing bytes in frame";
inline constexpr std::string_view document_too_large = "document exceeds the helper limit";
inline constexpr std::string_view frame_too_large = "frame too large";
inline constexpr std::string_view pixel_payload = "pixel payload does not match its size";
inline constexpr std::string_view unknown_failure = "unknown failure";
inline constexpr std::string_view too_many_labels = "too many labels";
inline constexpr std::string_view label_too_long = "label too long";
inline constexpr std::string_view truncated_label = "truncated label";
inline constexpr std::string_view label_not_utf8 = "label is not UTF-8";
inline constexpr std::string_view too_many_links = "too many links";
inline constexpr std::string_view link_target_flag = "link target flag";
inline constexpr std::string_view sequence = "requests must follow exactly one open";
inline constexpr std::string_view eof_in_prefix = "unexpected end of file";
inline constexpr std::string_view eof_in_body = "failed to fill whole buffer";
}  // namespace text

// A framing error: kind InvalidData with one of the texts above.
IoError framing_error(std::string_view text);

// Why a request could not be answered; the helper stays usable after each.
enum class PdfErrorKind : std::uint8_t {
    PasswordRequired,  // the document needs a password
    Malformed,         // the document or a page cannot be loaded, or a page's geometry is not valid
    Unsupported,       // the document uses a security handler the library lacks
    ResourceLimit,     // a limit of this protocol is exceeded, or a bitmap cannot be created
    InvalidRequest,    // a page index or a tile origin outside the document or page
    Internal,          // the page source is not open or busy, an unknown library error, bad pixels
};
inline constexpr std::size_t pdf_error_kinds = 6;

// The kind's byte on the wire (its index plus one) and back; 0 and above 6 are no kind.
constexpr std::uint8_t wire_code(PdfErrorKind kind) { return static_cast<std::uint8_t>(kind) + 1; }
std::optional<PdfErrorKind> kind_from_wire(std::uint8_t code);
// The kind's name, "ResourceLimit" for example.
std::string_view kind_text(PdfErrorKind kind);

// A page's geometry: width and height in PDF points as displayed, its rotation in quarter turns
// and points per user-space unit.
struct PageInfo {
    float width = 0;
    float height = 0;
    std::uint8_t rotation = 0;
    float user_unit = 1;
    bool operator==(const PageInfo&) const = default;
};
// Width, height and user unit finite and above zero, rotation at most 3.
bool is_valid(const PageInfo& info);

// A tile of a page raster: its top-left corner in pixels from the raster's top-left corner, its
// size in pixels and the raster's pixels per PDF point.
struct TileRequest {
    std::uint32_t page = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 0;
    bool operator==(const TileRequest&) const = default;
};

// A link area in PDF points from the page's top-left corner, y growing downwards, and the page
// of this document it leads to, if any.
struct Link {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    std::optional<std::uint32_t> target;
    bool operator==(const Link&) const = default;
};

// Where a page source draws: the tile's size, the page raster's top-left corner relative to the
// tile (the negated tile origin) and the page raster's size, all in pixels.
struct TilePlacement {
    std::int32_t tile_width = 0;
    std::int32_t tile_height = 0;
    std::int32_t start_x = 0;
    std::int32_t start_y = 0;
    std::int32_t raster_width = 0;
    std::int32_t raster_height = 0;
    bool operator==(const TilePlacement&) const = default;
};

struct Request {
    struct Open {  // the whole document
        std::vector<std::uint8_t> document;
        bool operator==(const Open&) const = default;
    };
    struct PageInfo {
        std::uint32_t page = 0;
        bool operator==(const PageInfo&) const = default;
    };
    struct RenderTile {
        TileRequest tile;
        bool operator==(const RenderTile&) const = default;
    };
    struct Labels {
        bool operator==(const Labels&) const = default;
    };
    struct Links {
        std::uint32_t page = 0;
        bool operator==(const Links&) const = default;
    };
    std::variant<Open, PageInfo, RenderTile, Labels, Links> value;
    bool operator==(const Request&) const = default;
};

struct Response {
    struct Opened {
        std::uint32_t page_count = 0;
        bool operator==(const Opened&) const = default;
    };
    struct PageInfo {
        protocol::PageInfo info;
        bool operator==(const PageInfo&) const = default;
    };
    struct Tile {  // width x height BGRA pixels, rows top to bottom, no padding
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> pixels;
        bool operator==(const Tile&) const = default;
    };
    struct Failure {
        PdfErrorKind kind = PdfErrorKind::Internal;
        bool operator==(const Failure&) const = default;
    };
    struct Labels {  // one text per page, empty for a page without a label
        std::vector<std::string> labels;
        bool operator==(const Labels&) const = default;
    };
    struct Links {
        std::vector<Link> links;
        bool operator==(const Links&) const = default;
    };
    std::variant<Opened, PageInfo, Tile, Failure, Labels, Links> value;
    bool operator==(const Response&) const = default;
};

// The byte streams the codecs run over.
class Reader {
public:
    virtual ~Reader() = default;
    // Reads at most `buffer.size()` bytes; 0 means the end of input. A failure of kind
    // Interrupted is retried by the codec.
    virtual IoResult<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
};

class Writer {
public:
    virtual ~Writer() = default;
    virtual IoResult<void> write_all(std::span<const std::uint8_t> bytes) = 0;
    virtual IoResult<void> flush() = 0;
};

// A file descriptor as a stream, owned or borrowed (standard input and output).
class FdReader final : public Reader {
public:
    explicit FdReader(int borrowed_fd) : fd_(borrowed_fd) {}
    explicit FdReader(korvel_base::UniqueFd fd) : fd_(fd.get()), owned_(std::move(fd)) {}
    IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override;

private:
    int fd_;
    korvel_base::UniqueFd owned_;
};

class FdWriter final : public Writer {
public:
    explicit FdWriter(int borrowed_fd) : fd_(borrowed_fd) {}
    explicit FdWriter(korvel_base::UniqueFd fd) : fd_(fd.get()), owned_(std::move(fd)) {}
    // Writes go straight to the descriptor, so there is nothing to flush.
    IoResult<void> write_all(std::span<const std::uint8_t> bytes) override;
    IoResult<void> flush() override { return {}; }

private:
    int fd_;
    korvel_base::UniqueFd owned_;
};

// Bytes held in memory as a stream: at most `chunk` bytes per read (so that tests see short
// reads), then the end of input, or `failure` when one is given.
class MemoryReader final : public Reader {
public:
    explicit MemoryReader(std::span<const std::uint8_t> bytes, std::size_t chunk = SIZE_MAX,
                          std::optional<IoError> failure = std::nullopt)
        : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk), failure_(std::move(failure)) {}
    IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override;
    std::size_t position() const { return at_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t chunk_;
    std::optional<IoError> failure_;
    std::size_t at_ = 0;
};

// Collects what is written; with `failure`, every write after the first `accepted` bytes fails
// with it (the bytes before it are kept).
class MemoryWriter final : public Writer {
public:
    MemoryWriter() = default;
    MemoryWriter(std::size_t accepted, IoError failure) : accepted_(accepted), failure_(std::move(failure)) {}
    IoResult<void> write_all(std::span<const std::uint8_t> bytes) override;
    IoResult<void> flush() override;
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::size_t flushes() const { return flushes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t accepted_ = SIZE_MAX;
    std::optional<IoError> failure_;
    std::size_t flushes_ = 0;
};

// Client codec (the viewer's side).
//
// Writes one request: length, body, flush. An open request whose document exceeds
// limits::document_bytes fails before anything is written.
IoResult<void> write_request(Writer& out, const Request& request);
// The same for an open request whose document the caller keeps: its bytes go out as they are,
// without a copy into the frame.
IoResult<void> write_open(Writer& out, std::span<const std::uint8_t> document);
// Reads one response; nothing when the input ended cleanly before a frame.
IoResult<std::optional<Response>> read_response(Reader& in);
// The payloads of a labels and a links response (after the tag byte).
IoResult<std::vector<std::string>> read_labels(std::span<const std::uint8_t> payload);
IoResult<std::vector<Link>> read_links(std::span<const std::uint8_t> payload);

// Server codec (the helper's side).
IoResult<std::optional<Request>> read_request(Reader& in);
// Writes one response: labels are cut to limits::label_bytes, links to limits::links.
IoResult<void> write_response(Writer& out, const Response& response);

// The longest prefix of `text` of at most limits::label_bytes bytes that does not end inside a
// UTF-8 character.
std::string_view cut_label(std::string_view text);

// What the request loop asks of a PDF library. The loop calls one operation at a time and has
// checked page indices against the page count before it calls the page operations.
class PdfPages {
public:
    virtual ~PdfPages() = default;
    // Takes the document's bytes; gives its page count.
    virtual std::expected<std::uint32_t, PdfErrorKind> open(std::vector<std::uint8_t> document) = 0;
    virtual std::expected<PageInfo, PdfErrorKind> page_info(std::uint32_t page) = 0;
    virtual std::expected<std::optional<std::string>, PdfErrorKind> label(std::uint32_t page) = 0;
    // tile width x tile height x 4 BGRA bytes, rows top to bottom.
    virtual std::expected<std::vector<std::uint8_t>, PdfErrorKind> render_tile(std::uint32_t page,
                                                                               const TilePlacement& placement) = 0;
    // Each link's two mapped corners as left/top and right/bottom, not yet ordered or clamped.
    virtual std::expected<std::vector<Link>, PdfErrorKind> links(std::uint32_t page) = 0;
};

// The request loop: reads requests and writes one response to each until the input ends
// cleanly (success) or a frame cannot be read, a response cannot be written or the requests
// break the rule of exactly one successful open first (the failure that ended it).
IoResult<void> serve(PdfPages& pages, Reader& in, Writer& out);

// The request handlers of the loop, for a document of `page_count` pages.
Response handle_page_info(PdfPages& pages, std::uint32_t page_count, std::uint32_t page);
Response handle_labels(PdfPages& pages, std::uint32_t page_count);
std::expected<std::vector<std::string>, PdfErrorKind> collect_labels(PdfPages& pages, std::uint32_t page_count);
Response handle_links(PdfPages& pages, std::uint32_t page_count, std::uint32_t page);
// Orders the corners, clamps them to a page of `width` x `height` points, drops links that are
// not finite or empty and targets outside the document, and keeps at most limits::links.
std::vector<Link> collect_links(std::span<const Link> links, float width, float height, std::uint32_t page_count);
Response handle_render_tile(PdfPages& pages, std::uint32_t page_count, const TileRequest& tile);
// The checks of a tile request against its page, in the order both sides make them: the scale,
// the tile size, the page raster's size (each side rounded half away from zero) and the tile's
// origin inside that raster. Gives where the page source draws, or the kind of the first check
// that fails. The page info's own validity is the caller's to check.
std::expected<TilePlacement, PdfErrorKind> tile_placement(const TileRequest& tile, const PageInfo& info);

}  // namespace korvel_pdf::protocol
