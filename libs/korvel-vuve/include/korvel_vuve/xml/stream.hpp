#pragma once
// The streaming XML selection reader: a large metadata document is read once as a stream of
// events, every event is checked against the accepted subset of XML, and only the branches that
// one selection profile asks for are copied into a small XML text, together with the byte ranges
// of the selected drawing records. Memory stays bounded whatever the document's size.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_vuve/container.hpp"
#include "korvel_vuve/error.hpp"
#include "korvel_vuve/source.hpp"
#include "korvel_vuve/xml/stream_input.hpp"

namespace korvel_vuve::xml::stream {

namespace limits {
inline constexpr std::uint64_t events = 16'000'000;
inline constexpr std::uint64_t token_bytes = input::limits::token_budget;
inline constexpr std::uint64_t output_bytes = 1'048'576;
inline constexpr std::uint64_t geometry_output_bytes = 16'777'216;
inline constexpr std::size_t drawings = 512;
inline constexpr std::size_t attributes = 256;
inline constexpr std::size_t name_bytes = 1'024;
inline constexpr std::size_t depth = 32;
}  // namespace limits

// Which branches are copied; the values are stored as one byte.
enum class SelectionProfile : std::uint8_t {
    Publication = 0,
    PageExtent = 1,
    Drawings = 2,
    SheetLinks = 3,
    ElementScan = 4,
    ElementGeometry = 5,
};

// The most bytes the selected text may hold under a profile.
std::uint64_t output_budget(SelectionProfile profile);

// The bytes of one selected drawing record in the document, from "<" of its start tag to ">"
// of its end tag.
struct DrawingRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const DrawingRange&) const = default;
};

struct SelectedXml {
    std::string text;                   // UTF-8
    std::vector<DrawingRange> drawings; // in document order
};

enum class EventKind : std::uint8_t {
    Start,                  // raw: the tag between "<" and ">"
    End,                    // raw: between "</" and ">"
    Empty,                  // raw: between "<" and "/>"
    Text,                   // raw: the text as written, references included
    CData,                  // raw: between "<![CDATA[" and "]]>"
    Comment,                // raw: between "<!--" and "-->"
    Declaration,            // raw: between "<?" and "?>"
    ProcessingInstruction,  // raw: between "<?" and "?>"
    DocumentType,           // raw: between "<!DOCTYPE" and ">"
    EndOfInput,
};

struct Event {
    EventKind kind = EventKind::EndOfInput;
    std::string_view raw;
    std::uint64_t start = 0;  // document offsets of the event's bytes
    std::uint64_t end = 0;
};

// Appends an event back as XML text: a start tag as "<", its name and attributes as read and
// ">", an empty-element tag closed with " />", an end tag as "</", its name and ">", texts and
// CDATA sections as read. Fails only when the text cannot grow.
std::expected<void, std::string> write_selected(std::string& out, const Event& event);

// Reads a member stored directly in the source (not in a BXCN stream) through an 8 KiB buffer,
// asking `cancel` before every event, and confirms afterwards that the source is unchanged. The
// drawing ranges count from the member's first byte.
VuveResult<SelectedXml> read_selected(const source::ByteSource& source, const BxpkMember& member,
                                      SelectionProfile profile, const CancelProbe& cancel);

// The same over a document already in memory, without cancellation.
VuveResult<SelectedXml> read_selected_bytes(std::string_view bytes, SelectionProfile profile);

}  // namespace korvel_vuve::xml::stream
