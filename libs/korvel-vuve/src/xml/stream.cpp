/*
 * Reads XML as a run of events and copies out only the elements that a selection profile accepts,
 * while the skipped parts are still checked. Selector::run pulls one event at a time from
 * EventReader, which lets scan find where the event ends across the windows of a TokenBudgetReader
 * and lets finish strip the delimiters. Each event then passes check_end_name, check and select in
 * that order: check_tag binds the namespaces of a tag and leaves a mark in pending_mark_, which
 * select_tag stores with the open element so that its end tag can undo the bindings. The raw text
 * of an event is a view into the window or into held_, so it is used up before the next event is
 * read. Offsets count from the first byte the reader delivers.
 */
#include "korvel_vuve/xml/stream.hpp"

#include <cstring>

#include "korvel_base/result.hpp"
#include "xml/lexer.hpp"
#include "xml/namespaces.hpp"

namespace korvel_vuve::xml::stream {

using korvel_base::fail;

using namespace detail;
using input::TokenBudgetReader;

namespace {

std::string at_byte(std::uint64_t offset) { return " at byte " + std::to_string(offset); }

std::unexpected<VuveError> malformed(std::string_view detail) {
    return fail(vuve_error(VuveErrorKind::Malformed, "Malformed XML: " + std::string(detail)));
}

// An end tag may carry white space before its ">", which is no part of the name: "a " and "a" are
// the same element.
std::string_view trim_end(std::string_view s) {
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// --- Reading events -------------------------------------------------------------------------

// What part of an event the scanner is in.
enum class Phase : std::uint8_t { Text, Head, Tag, EndTag, Comment, CData, Instruction, DocumentType };

// What scan must remember when an event runs over the edge of a window. Each event starts with a
// fresh state, and a delimiter cut in two by the edge is still recognised.
struct ScanState {
    Phase phase = Phase::Text;
    std::uint32_t head_length = 0;
    // Holds the opening bytes until they tell the kind of markup. The longest openings,
    // "<![CDATA[" and "<!DOCTYPE", have nine bytes, and by the ninth the Head phase has either
    // moved on or refused the markup, so the array cannot overflow.
    char head[10] = {};
    // The quote character that is open in a tag or document type, 0 outside quotes.
    char quote = 0;
    std::uint32_t run = 0;  // trailing "-" of a comment, "]" of a CDATA section, "?" of an instruction
    int brackets = 0;       // open "[" of a document type
};

// The result of one scan call. When complete is false and the markup is known, the whole window
// belongs to the event and the next window continues it.
struct Scanned {
    std::size_t taken;  // bytes of the window that belong to the event
    bool complete;
    bool unknown_markup;
};

// Tells whether the bytes seen so far are a beginning of `literal`: "<!-" still fits "<!--" but no
// longer "<!DOCTYPE". A head longer than the literal never fits, and one of equal length is a full
// match.
bool head_could_be(const ScanState& s, std::string_view literal) {
    return s.head_length <= literal.size() && literal.substr(0, s.head_length) == std::string_view(s.head, s.head_length);
}

// Finds where the event that `s` is in ends within `w`, carrying what it learned to the next
// window. Text ends before "<"; markup ends after its closing delimiter.
Scanned scan(ScanState& s, std::string_view w) {
    const char* data = w.data();
    const std::size_t size = w.size();
    std::size_t i = 0;
    while (i < size) {
        switch (s.phase) {
        case Phase::Text: {
            // The "<" is left for the next event. When text filled the previous window and this
            // one opens with "<", the result is zero bytes taken and complete.
            const void* found = std::memchr(data + i, '<', size - i);
            if (!found) return {size, false, false};
            return {static_cast<std::size_t>(static_cast<const char*>(found) - data), true, false};
        }
        // Goes byte by byte because the opening may be split between windows. Once the phase
        // changes, the outer loop goes on with the same window at `i`.
        case Phase::Head: {
            const char c = data[i++];
            s.head[s.head_length++] = c;
            // The second byte settles every kind except "<!", which needs more bytes to tell a
            // comment, a CDATA section and a document type apart.
            if (s.head_length == 2) {
                if (c == '/') {
                    s.phase = Phase::EndTag;
                } else if (c == '?') {
                    s.phase = Phase::Instruction;
                } else if (c != '!') {
                    s.phase = Phase::Tag;
                    if (c == '>') return {i, true, false};
                    // This byte is already consumed, so an opening quote has to be noted here or
                    // the Tag loop would take the closing quote for an opening one.
                    if (c == '"' || c == '\'') s.quote = c;
                }
                break;
            }
            if (s.head_length == 4 && head_could_be(s, "<!--")) {
                s.phase = Phase::Comment;
            } else if (s.head_length == 9 && head_could_be(s, "<![CDATA[")) {
                s.phase = Phase::CData;
            } else if (s.head_length == 9 && head_could_be(s, "<!DOCTYPE")) {
                s.phase = Phase::DocumentType;
            } else if (!head_could_be(s, "<!--") && !head_could_be(s, "<![CDATA[") &&
                       !head_could_be(s, "<!DOCTYPE")) {
                // No known opening begins with these bytes, for example "<!-x" or "<!ELEMENT", so
                // there is no closing delimiter to look for.
                return {i, false, true};
            }
            break;
        }
        case Phase::Tag:
            while (i < size) {
                // A ">" inside a quoted value does not end the tag: in <a b="x>y"> only the second
                // one does. If the closing quote is not in this window, s.quote stays set and the
                // next window resumes inside the value.
                if (s.quote) {
                    const void* close = std::memchr(data + i, s.quote, size - i);
                    if (!close) return {size, false, false};
                    i = static_cast<std::size_t>(static_cast<const char*>(close) - data) + 1;
                    s.quote = 0;
                    continue;
                }
                i = find_tag_special(w, i);
                if (i >= size) return {size, false, false};
                if (data[i] == '>') return {i + 1, true, false};
                s.quote = data[i++];
            }
            return {size, false, false};
        case Phase::EndTag: {
            const void* found = std::memchr(data + i, '>', size - i);
            if (!found) return {size, false, false};
            return {static_cast<std::size_t>(static_cast<const char*>(found) - data) + 1, true, false};
        }
        case Phase::Comment:
        case Phase::CData: {
            // Both kinds end with two marks and ">", so one loop counts the marks just before the
            // current byte. The count starts at 0 after the opening, so "<!-->" does not close
            // itself, and finish can rely on at least seven bytes for a comment and twelve for a
            // CDATA section. More than two marks also close, as in "]]]>".
            const char mark = s.phase == Phase::Comment ? '-' : ']';
            for (; i < size; ++i) {
                const char c = data[i];
                if (c == mark) {
                    ++s.run;
                } else if (c == '>' && s.run >= 2) {
                    return {i + 1, true, false};
                } else {
                    s.run = 0;
                }
            }
            return {size, false, false};
        }
        case Phase::Instruction:
            for (; i < size; ++i) {
                const char c = data[i];
                // Only a "?" directly before ">" closes. The "?" of the opening is not counted, so
                // "<?>" stays open and a complete instruction has at least four bytes.
                if (c == '>' && s.run) return {i + 1, true, false};
                s.run = c == '?';
            }
            return {size, false, false};
        // A ">" counts only outside quotes and brackets: in <!DOCTYPE a [<!ENTITY b "c">]> the
        // first one closes the inner declaration and the last one the event.
        case Phase::DocumentType:
            for (; i < size; ++i) {
                const char c = data[i];
                if (s.quote) {
                    if (c == s.quote) s.quote = 0;
                } else if (c == '"' || c == '\'') {
                    s.quote = c;
                } else if (c == '[') {
                    ++s.brackets;
                } else if (c == ']') {
                    --s.brackets;
                } else if (c == '>' && s.brackets <= 0) {
                    return {i + 1, true, false};
                }
            }
            return {size, false, false};
        }
    }
    // Reached when the window ends while the opening is still undecided; the head bytes stay in
    // `s`.
    return {size, false, false};
}

std::string_view phase_name(Phase phase) {
    switch (phase) {
    case Phase::Text: return "text";
    case Phase::Head:
    case Phase::Tag: return "a tag";
    case Phase::EndTag: return "an end tag";
    case Phase::Comment: return "a comment";
    case Phase::CData: return "a CDATA section";
    case Phase::Instruction: return "a processing instruction";
    case Phase::DocumentType: return "a document type declaration";
    }
    return "markup";
}

// A failure of the event reader: the budget of one event ran out, the input failed, or the
// markup is broken.
struct ReadFault {
    // Set when the budget stood at 0 as the input failed. Selector::read_failure turns it into a
    // resource limit instead of malformed XML.
    bool exhausted = false;
    std::string text;
};

// Cuts the input into events without judging names, nesting or attributes, which is left to
// Selector. The raw view of an event must not be kept over a call of next(), since reading on
// clears held_ and may replace the window.
class EventReader {
public:
    explicit EventReader(TokenBudgetReader& in) : in_(in) {}

    std::uint64_t offset() const { return offset_; }
    // 3 once a byte-order mark was dropped, else 0: the only offset at which Selector lets an XML
    // declaration start.
    std::uint64_t bom_length() const { return bom_length_; }

    std::expected<Event, ReadFault> next() {
        for (;;) {
            auto event = read();
            // A byte-order mark at the very start is no text of the document.
            if (event && event->kind == EventKind::Text && event->start == 0 && event->raw.starts_with("\xEF\xBB\xBF")) {
                bom_length_ = 3;
                event->raw.remove_prefix(3);
                // Moving the start keeps offsets true to the input. With a mark directly before
                // "<?xml", the text event becomes empty and is skipped, and the declaration then
                // starts at 3. With a space between them, the text " " is delivered and the
                // declaration starts at 4, which Selector refuses.
                event->start = 3;
                if (event->raw.empty()) continue;
            }
            return event;
        }
    }

private:
    std::expected<std::string_view, ReadFault> fill() {
        auto window = in_.fill();
        // The input reports both cases as a failure; a budget of 0 is what tells an oversized
        // event from a read that went wrong.
        if (!window) return std::unexpected(ReadFault{in_.budget() == 0, window.error().text()});
        return *window;
    }

    std::expected<Event, ReadFault> read() {
        held_.clear();
        const std::uint64_t start = offset_;
        auto window = fill();
        if (!window) return std::unexpected(window.error());
        // Running out of input between events is the regular end. Inside an event it is an error,
        // except for text.
        if (window->empty()) return Event{EventKind::EndOfInput, {}, start, start};
        ScanState state;
        // The first byte is only looked at here. The Head phase reads the "<" again and stores it
        // as head[0].
        state.phase = (*window)[0] == '<' ? Phase::Head : Phase::Text;
        for (;;) {
            const Scanned scanned = scan(state, *window);
            if (scanned.unknown_markup) return std::unexpected(ReadFault{false, "unknown markup" + at_byte(start)});
            const std::string_view part = window->substr(0, scanned.taken);
            // `part` is still read after this call, so the bytes of the window must stay in place
            // until the next fill().
            in_.consume(scanned.taken);
            offset_ += scanned.taken;
            // An event inside one window is used where it lies; one that spans windows is held.
            if (scanned.complete && held_.empty()) return finish(state, part, start);
            // The bytes have to be copied before fill() supplies another window. An event over
            // three windows is joined here piece by piece.
            held_.append(part);
            if (scanned.complete) return finish(state, held_, start);
            window = fill();
            if (!window) return std::unexpected(window.error());
            if (window->empty()) {
                // Text has no closing delimiter, so the end of input completes it. Any other phase
                // was cut off before its delimiter.
                if (state.phase == Phase::Text) return finish(state, held_, start);
                return std::unexpected(
                    ReadFault{false, "unexpected end of input in " + std::string(phase_name(state.phase)) + at_byte(start)});
            }
        }
    }

    // Turns the bytes of a complete event, delimiters included, into its kind and inner text. The
    // lengths subtracted below hold because scan reports completion only after both delimiters
    // were seen in full.
    std::expected<Event, ReadFault> finish(const ScanState& state, std::string_view bytes, std::uint64_t start) {
        Event event;
        event.start = start;
        event.end = start + bytes.size();
        switch (state.phase) {
        case Phase::Text:
            event.kind = EventKind::Text;
            event.raw = bytes;
            for (std::size_t at = bytes.find('&'); at != std::string_view::npos; at = bytes.find('&', at + 1)) {
                // Only a "&" that begins no reference at all is refused here. Unknown entities and
                // forbidden characters pass, and Selector::check_text gives them their own errors.
                if (parse_reference(bytes, at).fault == RefFault::Syntax)
                    return std::unexpected(ReadFault{false, "\"&\" does not begin a reference" + at_byte(start + at)});
            }
            return event;
        case Phase::Head:
        case Phase::Tag: {
            std::string_view inner = bytes.substr(1, bytes.size() - 2);
            // <a b="c"/> leaves a b="c"/ after the brackets are cut; the final slash makes it an
            // empty element and is dropped, so raw has the same form as for a start tag.
            if (!inner.empty() && inner.back() == '/') {
                event.kind = EventKind::Empty;
                inner.remove_suffix(1);
            } else {
                event.kind = EventKind::Start;
            }
            event.raw = inner;
            return event;
        }
        case Phase::EndTag:
            event.kind = EventKind::End;
            // Takes off "</" and ">". White space before the ">" stays: "</a >" has five bytes and
            // gives the two bytes "a ". Users of the name call trim_end.
            event.raw = bytes.substr(2, bytes.size() - 3);
            return event;
        case Phase::Comment:
            event.kind = EventKind::Comment;
            event.raw = bytes.substr(4, bytes.size() - 7);
            // The scan accepts any run of two or more dashes before ">", so the stricter rule is
            // applied here: <!--a---> gives the raw text "a-" and is refused for its last dash.
            if (event.raw.find("--") != std::string_view::npos || event.raw.ends_with('-'))
                return std::unexpected(ReadFault{false, "comment containing \"--\"" + at_byte(start)});
            return event;
        case Phase::CData:
            event.kind = EventKind::CData;
            event.raw = bytes.substr(9, bytes.size() - 12);
            return event;
        case Phase::Instruction:
            event.raw = bytes.substr(2, bytes.size() - 4);
            // Only "xml" followed by white space or by nothing is the declaration. In
            // "xml-stylesheet" the fourth byte is "-", so that is an ordinary instruction.
            event.kind = event.raw.starts_with("xml") && (event.raw.size() == 3 || is_space(event.raw[3]))
                             ? EventKind::Declaration
                             : EventKind::ProcessingInstruction;
            if (event.kind == EventKind::ProcessingInstruction) {
                // The target is a name without colons, and names that spell "xml" are reserved.
                const std::size_t end = scan_name(event.raw, 0);
                const std::string_view target = event.raw.substr(0, end);
                if (end == 0 || target.find(':') != std::string_view::npos ||
                    equals_ignoring_ascii_case(target, "xml") || (end < event.raw.size() && !is_space(event.raw[end])))
                    return std::unexpected(ReadFault{false, "invalid processing instruction target" + at_byte(start)});
            }
            return event;
        case Phase::DocumentType:
            event.kind = EventKind::DocumentType;
            event.raw = bytes.substr(9, bytes.size() - 10);
            return event;
        }
        return event;
    }

    // Borrowed and shared with Selector, which renews the budget of the same reader before each
    // event.
    TokenBudgetReader& in_;
    // Counts the bytes consumed so far, a dropped byte-order mark included.
    std::uint64_t offset_ = 0;
    std::uint64_t bom_length_ = 0;
    // Joins an event that spans windows. Being empty also tells read() that the event still lies
    // in a single window.
    std::string held_;
};

// --- Selection ------------------------------------------------------------------------------

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (name == n) return true;
    return false;
}

// Whether the profile takes an element at `depth` (the root's children are at depth 1) whose
// parent, itself selected, is named `parent`.
bool accepts(SelectionProfile profile, std::size_t depth, std::string_view parent, std::string_view name) {
    // Called only below a selected parent, so a refusal drops the whole subtree without asking
    // about its descendants. Names are compared as written, prefix included: "x:View" is not
    // "View".
    switch (profile) {
    case SelectionProfile::Publication:
        return depth > 1 || one_of(name, {"Stories", "Converter", "ACVersion", "RestrictedNavigation"});
    case SelectionProfile::PageExtent: return depth == 1 && one_of(name, {"View", "Layout"});
    case SelectionProfile::Drawings:
        if (depth == 1) return one_of(name, {"View", "Layout", "RevisionList"});
        if (depth == 2 && parent == "Layout") return name == "Drawing";
        // Applies at depth 2 under View and RevisionList and at all greater depths: everything is
        // kept except ElemLinkList and what it contains.
        return name != "ElemLinkList";
    case SelectionProfile::SheetLinks:
        if (depth == 1) return one_of(name, {"View", "Layout"});
        // Children of a View at depth 1 are refused since their parent is not Layout. Such a View
        // therefore comes out with its own tags and text but no child elements.
        if (depth == 2) return parent == "Layout" && name == "Drawing";
        if (depth == 3) return one_of(name, {"View", "FramePoly", "Transformation"});
        // Restricts only the children of a View inside a Drawing. Children of FramePoly and
        // Transformation fall through to the last line and are kept whole.
        if (depth == 4 && parent == "View") return name == "LinkList";
        return true;
    case SelectionProfile::ElementScan:
        if (depth == 1) return one_of(name, {"View", "Layout"});
        if (depth == 2) return parent == "Layout" && name == "Drawing";
        if (depth == 3) return one_of(name, {"View", "FramePoly"});
        // At this depth the parent is View or FramePoly, so a View inside a Drawing is kept
        // without any child elements while a FramePoly is kept whole.
        if (depth == 4) return parent == "FramePoly";
        return true;
    case SelectionProfile::ElementGeometry:
        if (depth == 1) return one_of(name, {"View", "Layout"});
        if (depth == 2) return parent == "Layout" && name == "Drawing";
        if (depth == 3) return one_of(name, {"View", "FramePoly", "Transformation"});
        if (depth == 4 && parent == "View") return one_of(name, {"ZoneList", "ElemLinkList", "LabelList"});
        return true;
    }
    return false;
}

// Checks and selects one document. An object serves for a single run, because complete() moves the
// output out of it. `cancel` and `member` may be null, which is how input from memory is read.
class Selector {
public:
    Selector(TokenBudgetReader& in, SelectionProfile profile, const CancelProbe* cancel,
             input::MemberInput* member)
        : in_(in), reader_(in), profile_(profile), budget_(output_budget(profile)), cancel_(cancel), member_(member) {}

    VuveResult<SelectedXml> run() {
        for (std::uint64_t events = 0;; ++events) {
            if (events >= limits::events)
                return fail(vuve_error(VuveErrorKind::WorkLimit, "XML metadata scan exceeds 16 million events"));
            // Asked once per event, so a cancellation takes effect between events at the latest.
            if (cancel_ && cancel_->is_cancelled())
                return fail(vuve_error(VuveErrorKind::Cancelled, "XML metadata reading canceled"));
            // Renewed for each event, so the limit holds for a single token and not for the
            // document as a whole.
            in_.set_budget(limits::token_bytes);
            auto event = reader_.next();
            if (!event) return read_failure(event.error());
            if (event->raw.size() > limits::token_bytes)
                return fail(vuve_error(VuveErrorKind::ResourceLimit, "XML token exceeds 2 MiB"));
            // Comes before the character checks, so a mismatched end tag is reported as such even
            // if its bytes are faulty too.
            TRY(check_end_name(*event));
            TRY(check(*event));
            // The end of input is checked like the other events but never selected; complete()
            // decides whether the document was whole.
            if (event->kind == EventKind::EndOfInput) return complete();
            TRY(select(*event));
        }
    }

private:
    // One open element. Selected or not, it is recorded, because end tags must pair up and
    // namespaces must be undone in skipped parts as well.
    struct Open {
        std::string name;
        bool selected = false;
        bool drawing = false;
        // Has meaning only while `drawing` is set; it is the place in drawings_ whose end is still
        // to be filled in.
        std::size_t drawing_index = 0;
        // The number of bindings before the declarations of this element, so popping to it removes
        // exactly its own.
        std::size_t scope_mark = 0;
    };

    std::unexpected<VuveError> read_failure(const ReadFault& fault) {
        // A failure stored by the member input comes first: it is a full error with its own kind,
        // while the ReadFault only carries text and would be reported as malformed XML.
        if (member_) {
            if (auto stored = member_->take_failure()) return fail(std::move(*stored));
        }
        if (fault.exhausted) return fail(vuve_error(VuveErrorKind::ResourceLimit, "XML token exceeds 2 MiB"));
        return malformed(fault.text);
    }

    // The reader's own pairing of end tags; an end tag with no open element is left to the
    // selection step.
    VuveResult<void> check_end_name(const Event& event) {
        if (event.kind != EventKind::End || depth_ == 0) return {};
        // The names are compared byte for byte, prefix included. Only trailing white space is
        // forgiven, so "</ a>" does not close "a".
        const std::string_view name = trim_end(event.raw);
        const std::string& open = stack_[depth_ - 1].name;
        if (name != open)
            return malformed("end tag </" + std::string(name.substr(0, 64)) + "> does not match <" + open.substr(0, 64) +
                             ">" + at_byte(event.start));
        return {};
    }

    // --- Event rules

    VuveResult<void> check(const Event& event) {
        if (event.kind == EventKind::EndOfInput) return {};
        // The encoding is checked first, so the search for forbidden characters only sees valid
        // UTF-8.
        if (auto fault = utf8_fault(event.raw)) return malformed(*fault);
        if (find_non_xml_char(event.raw) != std::string_view::npos) return malformed("Invalid XML character");
        switch (event.kind) {
        case EventKind::Start:
        case EventKind::Empty: return check_tag(event);
        case EventKind::Text: return check_text(event.raw);
        case EventKind::Declaration: {
            // Skips the letters "xml" that finish left at the front of the raw text.
            auto info = parse_declaration(event.raw.substr(3));
            if (!info) return malformed(info.error());
            if (!is_supported_declaration(*info))
                return fail(vuve_error(VuveErrorKind::Unsupported, "Need XML 1.0 / UTF-8"));
            return {};
        }
        case EventKind::DocumentType:
            // Document types are refused altogether, so no entity can be defined, which is why
            // check_text rejects each entity name that parse_reference does not know.
            return fail(vuve_error(VuveErrorKind::Unsupported, "XML DTD/entity definitions unsupported"));
        default: return {};
        }
    }

    VuveResult<void> check_text(std::string_view raw) {
        if (raw.find("]]>") != std::string_view::npos) return malformed("CDATA terminator in XML text");
        for (std::size_t at = raw.find('&'); at != std::string_view::npos; at = raw.find('&', at + 1)) {
            const Reference ref = parse_reference(raw, at);
            if (ref.fault == RefFault::NotXmlChar) return malformed("Invalid XML character");
            if (ref.fault == RefFault::UnknownEntity)
                return fail(vuve_error(VuveErrorKind::Unsupported, "Custom XML entity unsupported"));
            if (ref.fault == RefFault::Syntax) return malformed(reference_fault_text(ref, raw, at));
        }
        return {};
    }

    // One attribute of a tag as written: `name="value"`.
    struct RawAttribute {
        // Both are views into the raw tag. The value stands without its quotes and with its
        // references undecoded.
        std::string_view name;
        std::string_view value;
    };
    // Found leaves `at` just past the closing quote, ready for the next call. End means that only
    // white space was left.
    enum class AttributeStep : std::uint8_t { Found, End, Broken };

    // Reads the attribute at `at`, past white space; `text` receives what is wrong when broken.
    static AttributeStep next_attribute(std::string_view raw, std::size_t& at, RawAttribute& out, std::string& text) {
        const std::size_t space_start = at;
        while (at < raw.size() && is_space(raw[at])) ++at;
        // Tested before the missing space, because a tag may end directly after a closing quote.
        // In a="1"b="2" the second call finds no space and more text, and is refused.
        if (at == raw.size()) return AttributeStep::End;
        if (at == space_start) {
            text = "attributes must be separated by white space";
            return AttributeStep::Broken;
        }
        // The name runs to white space or "=" and is not validated here; check_tag passes it to
        // check_name.
        const std::size_t name_start = at;
        while (at < raw.size() && !is_space(raw[at]) && raw[at] != '=') ++at;
        out.name = raw.substr(name_start, at - name_start);
        if (out.name.empty()) {
            text = "attribute without a name";
            return AttributeStep::Broken;
        }
        while (at < raw.size() && is_space(raw[at])) ++at;
        if (at == raw.size() || raw[at] != '=') {
            text = "attribute " + std::string(out.name.substr(0, 64)) + " has no value";
            return AttributeStep::Broken;
        }
        ++at;
        while (at < raw.size() && is_space(raw[at])) ++at;
        if (at == raw.size() || (raw[at] != '"' && raw[at] != '\'')) {
            text = "value of attribute " + std::string(out.name.substr(0, 64)) + " is not quoted";
            return AttributeStep::Broken;
        }
        const char quote = raw[at++];
        // Only the same kind of quote closes the value, so b='say "x"' is one attribute.
        const std::size_t close = raw.find(quote, at);
        if (close == std::string_view::npos) {
            text = "unclosed value of attribute " + std::string(out.name.substr(0, 64));
            return AttributeStep::Broken;
        }
        out.value = raw.substr(at, close - at);
        at = close + 1;
        return AttributeStep::Found;
    }

    static bool is_declaration(std::string_view name) { return name == "xmlns" || name.starts_with("xmlns:"); }

    // Binds the namespaces that a tag declares, before its own name and attributes are checked.
    VuveResult<void> bind_declarations(std::string_view raw, std::size_t name_end) {
        // Saves the walk for the usual tag without declarations. A hit inside a value does no
        // harm, since the names are tested one by one below.
        if (raw.find("xmlns", name_end) == std::string_view::npos) return {};
        std::size_t at = name_end;
        RawAttribute a;
        std::string ignored;
        for (std::size_t count = 0; count < limits::attributes; ++count) {
            // Faults are passed over in this walk because check_tag goes through the same
            // attributes again and reports them. The same holds for a tag with too many attributes
            // and for the undecodable values skipped below.
            if (next_attribute(raw, at, a, ignored) != AttributeStep::Found) break;
            if (!is_declaration(a.name)) continue;
            uri_.clear();
            if (a.value.find('<') != std::string_view::npos || decode_text(a.value, true, &uri_)) continue;
            // "xmlns:" has six characters: "xmlns:ab" gives the prefix "ab", and plain "xmlns"
            // gives the empty prefix, which stands for the default namespace.
            const std::string_view prefix = a.name.size() > 6 ? a.name.substr(6) : std::string_view();
            // The scope holds std::string copies, so uri_ can be reused for the next declaration
            // and the bindings outlive the window the tag lies in.
            if (auto refused = scope_.bind(prefix, uri_)) return malformed(*refused);
        }
        return {};
    }

    // Fills `q` with the prefix and local part on success. The length is tested first, so an
    // overlong name is a resource limit whatever it contains.
    VuveResult<void> check_name(std::string_view name, QualifiedName& q) {
        if (name.size() > limits::name_bytes)
            return fail(vuve_error(VuveErrorKind::ResourceLimit, "XML name exceeds 1024 bytes"));
        const NameFault fault = check_qname(name, q);
        if (fault == NameFault::BadStart) return malformed(name_fault_text(fault, "XML", name));
        if (fault != NameFault::None) return malformed("Invalid XML qualified name");
        return {};
    }

    VuveResult<void> check_tag(const Event& event) {
        const std::string_view raw = event.raw;
        std::size_t name_end = 0;
        while (name_end < raw.size() && !is_space(raw[name_end])) ++name_end;
        const std::string_view name = raw.substr(0, name_end);
        // Must be taken before the binding starts. With 3 bindings in scope and 2 declared by this
        // tag, the mark is 3 and the end tag shrinks the scope from 5 back to 3.
        pending_mark_ = scope_.mark();
        TRY(bind_declarations(raw, name_end));

        QualifiedName q;
        TRY(check_name(name, q));
        // An unprefixed name passes even without a default namespace, because lookup then gives an
        // empty namespace and not nothing.
        if (!scope_.lookup(q.prefix)) return malformed("Undeclared element namespace prefix");

        // The keys are views into the raw tag and into the strings of scope_. They stay valid
        // because nothing is bound or popped until the loop below is done.
        expanded_.clear();
        std::size_t at = name_end;
        RawAttribute a;
        std::string broken;
        for (std::size_t count = 0;; ++count) {
            const std::size_t before = at;
            // Looks past white space first, so that a tag with exactly the allowed number of
            // attributes and trailing space is accepted, and only a further attribute exceeds the
            // limit.
            std::size_t probe = at;
            while (probe < raw.size() && is_space(raw[probe])) ++probe;
            if (probe == raw.size()) break;
            if (count == limits::attributes)
                return fail(vuve_error(VuveErrorKind::ResourceLimit, "XML element exceeds 256 attributes"));
            at = before;
            const AttributeStep step = next_attribute(raw, at, a, broken);
            if (step == AttributeStep::End) break;
            if (step == AttributeStep::Broken) return malformed(broken + at_byte(event.start));
            QualifiedName aq;
            TRY(check_name(a.name, aq));
            std::pair<std::string_view, std::string_view> key;
            if (is_declaration(a.name)) {
                // Declarations are keyed in the namespace reserved for them, so repeating xmlns:a
                // or the plain xmlns in one tag counts as a duplicate.
                key = {xmlns_namespace, a.name.size() > 6 ? aq.local : std::string_view("xmlns")};
            } else if (!aq.prefix.empty()) {
                const auto uri = scope_.lookup(aq.prefix);
                if (!uri) return malformed("Undeclared attribute namespace prefix");
                key = {*uri, aq.local};
            } else {
                // The default namespace does not apply to attributes, so an unprefixed one has
                // none. It never equals a prefixed one, even if that prefix is bound to the
                // default namespace.
                key = {std::string_view(), aq.local};
            }
            // Compares the expanded names: with p and q both bound to "u", the attributes p:x and
            // q:x both become ("u", "x") and clash. The attribute limit keeps this pairwise search
            // small.
            for (const auto& seen : expanded_)
                if (seen == key) return malformed("Duplicate expanded attribute name");
            expanded_.push_back(key);
            if (a.value.find('<') != std::string_view::npos) return malformed("Unescaped < in XML attribute");
            // Decodes without an output, only to find faults in the references of the value.
            if (auto fault = decode_text(a.value, true, nullptr)) {
                if (fault->ref.fault == RefFault::NotXmlChar) return malformed("Invalid XML character");
                return malformed(reference_fault_text(fault->ref, a.value, fault->at));
            }
        }
        // An empty element has no end event to undo its bindings, so they go as soon as its
        // attributes are checked.
        if (event.kind == EventKind::Empty) scope_.pop_to(pending_mark_);
        return {};
    }

    // --- Selection and output

    VuveResult<void> write(const Event& event) {
        // The 16 bytes leave room for the delimiters that write_selected adds. The longest pair,
        // around a CDATA section, takes 12, so the output cannot pass the budget.
        if (out_.size() + event.raw.size() + 16 > budget_)
            return fail(vuve_error(VuveErrorKind::ResourceLimit, budget_ == limits::output_bytes
                                                                     ? "Selected XML exceeds 1 MiB output budget"
                                                                     : "Selected XML exceeds 16 MiB output budget"));
        if (auto written = write_selected(out_, event); !written) return malformed(written.error());
        return {};
    }

    VuveResult<void> select(const Event& event) {
        switch (event.kind) {
        case EventKind::Start:
        case EventKind::Empty: return select_tag(event);
        case EventKind::End: {
            if (depth_ == 0) return malformed("Unexpected XML end");
            // The entry stays in the vector after depth_ drops, so the reference remains good for
            // the rest of this case.
            Open& open = stack_[--depth_];
            if (open.selected) TRY(write(event));
            if (open.drawing) {
                if (open.drawing_index >= drawings_.size()) return malformed("Invalid drawing range");
                // Until now the range ended with the start tag; it now reaches past the end tag of
                // the drawing.
                drawings_[open.drawing_index].end = event.end;
            }
            // Done for skipped elements as well, since check_tag bound their namespaces too.
            scope_.pop_to(open.scope_mark);
            return {};
        }
        case EventKind::Text:
        case EventKind::CData:
            if (depth_ == 0) {
                // White space around the root is allowed but does not get into the output.
                if (!is_all_space(event.raw)) return malformed("Text outside XML root");
                return {};
            }
            if (stack_[depth_ - 1].selected) TRY(write(event));
            return {};
        case EventKind::Declaration:
            // The allowed start is 0, or 3 after a byte-order mark, so even a single space before
            // the declaration is refused. A valid one is not copied to the output.
            if (event.start != reader_.bom_length() || root_seen_) return malformed("XML declaration must be first");
            return {};
        // Comments and processing instructions end here: they were checked but are left out even
        // inside selected elements.
        default: return {};
        }
    }

    VuveResult<void> select_tag(const Event& event) {
        const std::string_view raw = event.raw;
        std::size_t name_end = 0;
        while (name_end < raw.size() && !is_space(raw[name_end])) ++name_end;
        const std::string_view name = raw.substr(0, name_end);
        bool selected;
        bool drawing = false;
        if (depth_ == 0) {
            if (root_seen_) return fail(vuve_error(VuveErrorKind::Malformed, "Multiple XML roots"));
            root_seen_ = true;
            // The root is taken whatever its name and the profile, so the output has one enclosing
            // element and `accepts` is asked from depth 1 on.
            selected = true;
        } else if (depth_ >= limits::depth) {
            return fail(vuve_error(VuveErrorKind::ResourceLimit, "XML depth resource limit exceeded (32)"));
        } else {
            const Open& parent = stack_[depth_ - 1];
            // depth_ counts the open elements, which is just the depth of this one: 1 for a child
            // of the root. An unselected parent rules out its whole subtree.
            selected = parent.selected && accepts(profile_, depth_, parent.name, name);
            drawing = selected && profile_ == SelectionProfile::Drawings && depth_ == 2 && parent.name == "Layout" &&
                      name == "Drawing";
        }
        if (drawing) {
            if (drawings_.size() == limits::drawings)
                return fail(vuve_error(VuveErrorKind::WorkLimit, "Drawing count exceeds 512 selected records"));
            // For an empty element this range is final. For a start tag the end is provisional
            // until the matching end tag. Both offsets refer to the input, not to the selected
            // output.
            drawings_.push_back(DrawingRange{event.start, event.end});
        }
        if (selected) TRY(write(event));
        if (event.kind == EventKind::Start) {
            // Grows the stack only when no closed entry is free. This may move the entries, so the
            // reference to the parent must not be used beyond this point.
            if (stack_.size() == depth_) stack_.emplace_back();
            Open& open = stack_[depth_++];
            open.name.assign(name);
            // A reused entry still has the values of an earlier element, so each field is set
            // anew.
            open.selected = selected;
            open.drawing = drawing;
            open.drawing_index = drawing ? drawings_.size() - 1 : 0;
            open.scope_mark = pending_mark_;
        }
        return {};
    }

    VuveResult<SelectedXml> complete() {
        // Covers input without any element as well as elements left open at the end.
        if (!root_seen_ || depth_ != 0) return malformed("Incomplete XML document");
        if (auto fault = utf8_fault(out_)) return malformed(*fault);
        // Hands the buffers over, which leaves this Selector without its results.
        return SelectedXml{std::move(out_), std::move(drawings_)};
    }

    TokenBudgetReader& in_;
    EventReader reader_;
    SelectionProfile profile_;
    std::uint64_t budget_;
    // Null when the reading cannot be cancelled.
    const CancelProbe* cancel_;
    // Null for input from memory; otherwise the source of the stored failure that read_failure
    // prefers.
    input::MemberInput* member_;
    // Entries are reused as elements open and close, so that their names keep their storage.
    std::vector<Open> stack_;
    // The number of open elements, and the one to go by: stack_ may be longer, as it keeps closed
    // entries for reuse.
    std::size_t depth_ = 0;
    bool root_seen_ = false;
    // Carries the mark from check_tag to select_tag within the same event.
    std::size_t pending_mark_ = 0;
    NamespaceScope<std::string> scope_;
    // Scratch space for the decoded value of one namespace declaration.
    std::string uri_;
    std::vector<std::pair<std::string_view, std::string_view>> expanded_;
    std::string out_;
    std::vector<DrawingRange> drawings_;
};

}  // namespace

std::uint64_t output_budget(SelectionProfile profile) {
    return profile == SelectionProfile::ElementGeometry ? limits::geometry_output_bytes : limits::output_bytes;
}

// Appends the event in its written form, putting back the delimiters that finish took off.
// References in the raw text are copied as they stand, not decoded. An exception while appending
// comes back as its message.
std::expected<void, std::string> write_selected(std::string& out, const Event& event) {
    try {
        switch (event.kind) {
        case EventKind::Start:
            out += '<';
            out += event.raw;
            out += '>';
            break;
        case EventKind::Empty:
            out += '<';
            out += event.raw;
            // Every empty element comes out with a space before the slash, so <a/> is written as
            // <a />.
            out += " />";
            break;
        case EventKind::End:
            out += "</";
            // Drops the space that an end tag may hold, so "</a >" becomes "</a>".
            out += trim_end(event.raw);
            out += '>';
            break;
        case EventKind::Text: out += event.raw; break;
        case EventKind::CData:
            out += "<![CDATA[";
            out += event.raw;
            out += "]]>";
            break;
        case EventKind::Comment:
            out += "<!--";
            out += event.raw;
            out += "-->";
            break;
        case EventKind::Declaration:
        case EventKind::ProcessingInstruction:
            out += "<?";
            out += event.raw;
            out += "?>";
            break;
        case EventKind::DocumentType:
            out += "<!DOCTYPE";
            out += event.raw;
            out += '>';
            break;
        case EventKind::EndOfInput: break;
        }
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

VuveResult<SelectedXml> read_selected(const source::ByteSource& source, const BxpkMember& member,
                                      SelectionProfile profile, const CancelProbe& cancel) {
    return without_exceptions([&]() -> VuveResult<SelectedXml> {
        // Asked before and again after the reading, so that a selection made while the source
        // changed is not returned.
        TRY(source.ensure_unchanged());
        if (!member.location.is_direct())
            return fail(vuve_error(VuveErrorKind::Unsupported, "Streaming XML requires a direct member address"));
        const std::uint64_t end = member.offset + member.length;
        // The sum is unsigned and wraps on overflow, which shows as an end below the offset. An
        // end equal to the source length is still valid.
        if (end < member.offset || end > source.len())
            return fail(vuve_error(VuveErrorKind::Malformed, "XML member range outside source"));
        // The selector borrows the reader and a pointer to `in`, so both are locals that live
        // until the run is over.
        input::MemberInput in(source, cancel, member.offset, end);
        TokenBudgetReader reader(in, input::limits::buffer_bytes);
        auto selected = TRY(Selector(reader, profile, &cancel, &in).run());
        TRY(source.ensure_unchanged());
        return selected;
    });
}

// Applies the same checks and limits as read_selected, but with no cancellation and no stored
// input failure. The result owns its text, so `bytes` is needed only during the call.
VuveResult<SelectedXml> read_selected_bytes(std::string_view bytes, SelectionProfile profile) {
    return without_exceptions([&] {
        TokenBudgetReader reader(bytes, input::limits::buffer_bytes);
        return Selector(reader, profile, nullptr, nullptr).run();
    });
}

}  // namespace korvel_vuve::xml::stream
