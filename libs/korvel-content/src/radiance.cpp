// Radiance HDR images: identification, header, resolution line, flat or run-length scanlines,
// then halving in floating point while the image is wider than 2,048 texels.

#include "korvel_content/radiance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "korvel_base/bytes.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"

namespace korvel_content::radiance {

namespace {

using Failure = std::unexpected<std::string>;

Failure failure(std::string text) { return std::unexpected(std::move(text)); }

// Reads lines ending in a line feed; a carriage return before it is dropped.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    // Returns nothing once no line feed remains, so a last line without one counts as missing and
    // leaves the position where it was. The returned views point into the text given to the
    // constructor.
    std::optional<std::string_view> next() {
        const std::size_t end = text_.find('\n', at_);
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view line = text_.substr(at_, end - at_);
        // Stepping past the line feed makes position() the offset of the byte after the returned
        // line. decode_hdr relies on this to find the first scanline.
        at_ = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        return line;
    }
    std::size_t position() const { return at_; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// A token is closed when white space follows it or when the text ends, so repeated separators add
// no empty tokens. A byte that does not decode counts as one byte of a token, which keeps the scan
// moving.
std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    std::size_t token_start = std::string_view::npos;
    while (at < text.size()) {
        const auto decoded = korvel_base::utf8::decode_one(text.substr(at));
        const std::size_t length = decoded ? decoded->length : 1;
        if (decoded && korvel_base::unicode::is_white_space(decoded->value)) {
            if (token_start != std::string_view::npos) tokens.push_back(text.substr(token_start, at - token_start));
            token_start = std::string_view::npos;
        } else if (token_start == std::string_view::npos) {
            token_start = at;
        }
        at += length;
    }
    if (token_start != std::string_view::npos) tokens.push_back(text.substr(token_start));
    return tokens;
}

// Red sits in the lowest byte and the exponent in the highest, the same layout the flat scanline
// path gets by loading four file bytes as a little-endian word. Components 1, 2, 3 and exponent
// 128 give 0x80030201.
std::uint32_t pack(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t e) {
    return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{e} << 24;
}

// One new-form scanline: the four components one after another, each a run of packets.
std::expected<void, std::string> read_rle_scanline(std::span<const std::uint8_t>& bytes,
                                                   std::span<std::uint32_t> row) {
    const std::size_t width = row.size();
    for (unsigned component = 0; component < 4; ++component) {
        const unsigned shift = 8 * component;
        std::size_t x = 0;
        while (x < width) {
            if (bytes.empty()) return failure("HDR scanline is truncated");
            const unsigned count = bytes[0];
            // A count above 128 repeats one byte count - 128 times; a smaller one is followed by
            // that many literal bytes. So 131 fills three texels from one byte, while 5 copies
            // five bytes.
            const bool run = count > 128;
            const std::size_t texels = run ? count - 128 : count;
            // A zero count would leave x where it is and is refused. A packet must also end within
            // the current component, since it cannot carry over into the next one.
            if (texels == 0 || texels > width - x) return failure("HDR run exceeds its scanline");
            const std::size_t data = run ? 1 : texels;
            // The count byte was checked above, so the subtraction cannot wrap. What is left must
            // hold the repeated byte or the whole literal.
            if (bytes.size() - 1 < data) return failure("HDR scanline is truncated");
            for (std::size_t i = 0; i < texels; ++i, ++x)
                row[x] |= std::uint32_t{run ? bytes[1] : bytes[1 + i]} << shift;
            // The span is a reference to the caller's, so the next packet and the next row
            // continue from here.
            bytes = bytes.subspan(1 + data);
        }
    }
    return {};
}

// The encoding is chosen anew for each row. A run-length row opens with 2, 2 and its width, high
// byte first: 4, 0 stands for 1,024. If the marker, the stated width or the permitted width range
// does not match, the same bytes are read as flat texels.
std::expected<void, std::string> read_scanline(std::span<const std::uint8_t>& bytes, std::span<std::uint32_t> row) {
    const std::size_t width = row.size();
    if (width >= limits::rle_min_width && width <= limits::rle_max_width && bytes.size() >= 4 && bytes[0] == 2 &&
        bytes[1] == 2 && (std::size_t{bytes[2]} << 8 | bytes[3]) == width) {
        bytes = bytes.subspan(4);
        return read_rle_scanline(bytes, row);
    }
    // Dividing the bytes instead of multiplying the width keeps the check free of overflow. Eleven
    // bytes hold two whole texels, so a row of three is refused.
    if (bytes.size() / 4 < width) return failure("HDR scanline is truncated");
    for (std::size_t x = 0; x < width; ++x) row[x] = korvel_base::bytes::le32(bytes, 4 * x);
    bytes = bytes.subspan(4 * width);
    return {};
}

struct Colour {
    double r = 0, g = 0, b = 0;
};

// Exponent 0 is black whatever the other bytes hold. The 136 joins the exponent bias of 128 with
// the 8 bits of the mantissa, and the half step puts the value in the middle of the interval that
// encode truncates. Mantissa 128 with exponent 129 gives 128.5 / 128, or 1.00390625, which encode
// turns back into 128 and 129.
Colour value_of(std::uint32_t texel) {
    const int exponent = static_cast<int>(texel >> 24);
    if (exponent == 0) return {};
    const double scale = std::ldexp(1.0, exponent - 136);
    return {((texel & 0xFF) + 0.5) * scale, ((texel >> 8 & 0xFF) + 0.5) * scale, ((texel >> 16 & 0xFF) + 0.5) * scale};
}

std::uint32_t encode(Colour c) {
    const double v = std::max({c.r, c.g, c.b});
    // The negated comparison also catches NaN, so a value that is too small, not a number or
    // infinite becomes black.
    if (!(v >= 1e-32) || !std::isfinite(v)) return 0;
    // This exponent brings the largest component into the range from 0.5 up to 1, so its mantissa
    // uses the full 8 bits. For 1.0, e is 1, the mantissa 128 and the stored exponent 129.
    const int e = static_cast<int>(std::floor(std::log2(v))) + 1;
    const auto mantissa = [e](double component) {
        const double m = std::trunc(component * 256.0 / std::ldexp(1.0, e));
        return static_cast<std::uint8_t>(std::clamp(m, 0.0, 255.0));
    };
    return pack(mantissa(c.r), mantissa(c.g), mantissa(c.b), static_cast<std::uint8_t>(std::clamp(e + 128, 0, 255)));
}

// Halves the image in place: each new texel is the average of the four it covers.
void halve(HdrImage& image) {
    // Integer division drops an odd last column or row: 4097x3 becomes 2048x1.
    const std::uint32_t width = image.width / 2;
    const std::uint32_t height = image.height / 2;
    // Reads use the old row width while writes below use the new one, so image.width must stay
    // unchanged until the loops are done.
    const auto at = [&](std::uint64_t x, std::uint64_t y) { return value_of(image.texels[y * image.width + x]); };
    for (std::uint64_t y = 0; y < height; ++y) {
        for (std::uint64_t x = 0; x < width; ++x) {
            // The four sources are copied out before the write, because the first target is also
            // its own first source.
            const Colour a = at(2 * x, 2 * y), b = at(2 * x + 1, 2 * y), c = at(2 * x, 2 * y + 1),
                         d = at(2 * x + 1, 2 * y + 1);
            // Each written texel lies at or before every texel still to be read.
            image.texels[y * width + x] =
                encode({(a.r + b.r + c.r + d.r) / 4, (a.g + b.g + c.g + d.g) / 4, (a.b + b.b + c.b + d.b) / 4});
        }
    }
    image.texels.resize(std::size_t{width} * height);
    image.width = width;
    image.height = height;
}

}  // namespace

// Takes decimal digits after at most one plus sign; a minus sign, a space or an empty rest gives
// nothing.
std::optional<std::uint32_t> parse_dimension(std::string_view token) {
    if (token.starts_with('+')) token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps the value within 32 bits, so the next multiplication by
        // ten cannot overflow 64 bits however long the token is.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    if (value < 1 || value > limits::max_side) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Everything that can be refused from the header is checked before texel memory is reserved. Bytes
// are then consumed in file order, and an error in one row discards the whole image.
std::expected<HdrImage, std::string> decode_hdr(std::span<const std::uint8_t> file) {
    Lines lines(korvel_base::bytes::as_text(file));
    const auto identification = lines.next();
    if (!identification) return failure("HDR header is missing");
    if (!identification->starts_with("#?RADIANCE") && !identification->starts_with("#?RGBE"))
        return failure("not a Radiance HDR image");
    for (;;) {
        const auto line = lines.next();
        if (!line) return failure("HDR header is not terminated");
        // An empty line ends the header. A FORMAT line may be absent, but one that is present must
        // name the RGBE format; other header lines are skipped.
        if (line->empty()) break;
        if (line->starts_with("FORMAT=") && *line != "FORMAT=32-bit_rle_rgbe")
            return failure("HDR pixel format is not RGBE");
    }
    const auto resolution = lines.next();
    if (!resolution) return failure("HDR resolution is missing");
    if (!korvel_base::utf8::is_valid(*resolution)) return failure("HDR resolution is not text");
    const std::string line(*resolution);
    // The accepted order is height, then width, as in "-Y 512 +X 1024", so the width comes from
    // the last token.
    const auto tokens = split_white_space(*resolution);
    if (tokens.size() != 4 || tokens[0] != "-Y" || tokens[2] != "+X")
        return failure("unsupported HDR orientation " + line);
    const auto width = parse_dimension(tokens[3]);
    const auto height = width ? parse_dimension(tokens[1]) : std::nullopt;
    if (!width || !height) return failure("unsupported HDR size " + line);
    // Two 32-bit factors fit a 64-bit product, so the budget comparison sees the true count.
    const std::uint64_t texels = std::uint64_t{*width} * *height;
    if (texels > limits::max_texels)
        return failure("HDR image " + std::to_string(*width) + "x" + std::to_string(*height) +
                       " exceeds the texel budget");

    // Reserved once, before any scanline; each row is appended as it is read.
    HdrImage image{.width = *width, .height = *height};
    try {
        image.texels.reserve(static_cast<std::size_t>(texels));
    } catch (const std::exception&) {
        return failure("HDR image is too large");
    }
    auto bytes = file.subspan(lines.position());
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // The new texels start at zero, which the run-length reader needs because it ORs
        // components into them.
        image.texels.resize(image.texels.size() + image.width);
        const auto row = std::span<std::uint32_t>(image.texels).last(image.width);
        if (auto read = read_scanline(bytes, row); !read) return std::unexpected(std::move(read.error()));
    }

    while (image.width > limits::reduced_width && image.height >= 2) halve(image);
    // Bytes after the last row are ignored. An image one texel high cannot be halved and may stay
    // wider than the limit.
    return image;
}

}  // namespace korvel_content::radiance
