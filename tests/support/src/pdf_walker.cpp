/*
 * Reads a PDF of one fixed byte layout into a Document and throws std::runtime_error where a check
 * fails. walk tests the header, then works from the end: it takes the offset after the last
 * startxref, reads the cross-reference entries found there and has a Parser turn the bytes of each
 * listed object into nested Values. The trailer is parsed last and has to end where the backward
 * search landed. Callers read the result through the typed accessors of Value. walk keeps stream
 * data as it stands in the file, so decompressing it with inflate is a separate step.
 */
#include "korvel_testkit/pdf_walker.hpp"

#include <zlib.h>

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace korvel_testkit::pdf {

namespace {

// Being noreturn lets functions such as value() end in a call to it without a return statement.
[[noreturn]] void fault(const std::string& what, std::size_t at) {
    throw std::runtime_error("PDF walker: " + what + " at byte " + std::to_string(at));
}

bool is_space(std::uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }
bool is_delimiter(std::uint8_t c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}
int hex_digit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A cursor over bytes it only borrows, so the buffer must outlive it. The start position must not
// exceed the buffer's size, because literal() subtracts it from that size without a check.
class Parser {
public:
    Parser(const Bytes& data, std::size_t at) : d_(data), at_(at) {}
    std::size_t at() const { return at_; }

    void skip_space() {
        while (at_ < d_.size()) {
            if (is_space(d_[at_])) ++at_;
            else if (d_[at_] == '%') {
                while (at_ < d_.size() && d_[at_] != '\n' && d_[at_] != '\r') ++at_;
            } else break;
        }
    }

    // Moves the cursor only on a full match, so callers can try one alternative after another. It
    // skips no white space, which lets walk demand exact separators.
    bool literal(std::string_view word) {
        if (d_.size() - at_ < word.size() || std::memcmp(d_.data() + at_, word.data(), word.size()) != 0) return false;
        at_ += word.size();
        return true;
    }
    void expect(std::string_view word) {
        if (!literal(word)) fault("expected \"" + std::string(word) + "\"", at_);
    }

    // Stops before white space or a delimiter and returns an empty string when it already stands
    // on one.
    std::string keyword() {
        std::string word;
        while (at_ < d_.size() && !is_space(d_[at_]) && !is_delimiter(d_[at_])) word += static_cast<char>(d_[at_++]);
        return word;
    }

    // Skips white space before the value but none after it. walk relies on this: the cursor must
    // rest directly behind the value for the exact "\nendobj" or "\nstream" test that follows.
    Value value() {
        skip_space();
        if (at_ >= d_.size()) fault("unexpected end", at_);
        const std::uint8_t c = d_[at_];
        // This test has to precede the one for a single '<', or a dictionary would be read as a
        // hexadecimal string.
        if (literal("<<")) return Value{dict_rest()};
        if (c == '<') return Value{hex_string()};
        if (c == '(') return Value{literal_string()};
        if (c == '[') {
            ++at_;
            Array items;
            for (;;) {
                skip_space();
                if (literal("]")) return Value{std::move(items)};
                items.push_back(value());
            }
        }
        if (c == '/') return Value{name()};
        if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) return number_or_ref();
        const std::size_t start = at_;
        const std::string word = keyword();
        if (word == "true") return Value{true};
        if (word == "false") return Value{false};
        if (word == "null") return Value{nullptr};
        fault("unexpected token \"" + word + "\"", start);
    }

    Name name() {
        expect("/");
        Name n;
        while (at_ < d_.size() && !is_space(d_[at_]) && !is_delimiter(d_[at_])) {
            // An escape is '#' and two hexadecimal digits: "A#20B" gives 2 * 16 + 0 = 32, a space,
            // so the name is "A B".
            if (d_[at_] == '#') {
                if (at_ + 2 >= d_.size() || hex_digit(d_[at_ + 1]) < 0 || hex_digit(d_[at_ + 2]) < 0)
                    fault("bad name escape", at_);
                n.text += static_cast<char>(hex_digit(d_[at_ + 1]) * 16 + hex_digit(d_[at_ + 2]));
                at_ += 3;
            } else {
                n.text += static_cast<char>(d_[at_++]);
            }
        }
        return n;
    }

private:
    // Entries stay in file order and repeated keys are all kept; Value::find then returns the
    // first.
    Dict dict_rest() {
        Dict entries;
        for (;;) {
            skip_space();
            if (literal(">>")) return entries;
            Name key = name();
            entries.emplace_back(std::move(key.text), value());
        }
    }

    String hex_string() {
        expect("<");
        String s{{}, true};
        // Holds the first digit of a pair until the second arrives; -1 means that none is waiting.
        // White space may therefore stand between the two digits.
        int high = -1;
        while (!literal(">")) {
            if (at_ >= d_.size()) fault("unterminated hexadecimal string", at_);
            const std::uint8_t c = d_[at_++];
            if (is_space(c)) continue;
            const int digit = hex_digit(c);
            if (digit < 0) fault("bad hexadecimal digit", at_ - 1);
            if (high < 0) high = digit;
            else s.bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit)), high = -1;
        }
        // An odd last digit counts as if a 0 followed it: "<ABC>" gives the bytes AB and C0.
        if (high >= 0) s.bytes.push_back(static_cast<std::uint8_t>(high * 16));
        return s;
    }

    // Balanced parentheses belong to the text, so "(a(b)c)" yields "a(b)c". Escaped ones take the
    // backslash branch and never touch the depth.
    String literal_string() {
        expect("(");
        String s;
        int depth = 1;
        for (;;) {
            if (at_ >= d_.size()) fault("unterminated string", at_);
            std::uint8_t c = d_[at_++];
            if (c == '\\') {
                if (at_ >= d_.size()) fault("unterminated string", at_);
                c = d_[at_++];
                switch (c) {
                case 'n': s.bytes.push_back('\n'); break;
                case 'r': s.bytes.push_back('\r'); break;
                case 't': s.bytes.push_back('\t'); break;
                case 'b': s.bytes.push_back('\b'); break;
                case 'f': s.bytes.push_back('\f'); break;
                default: s.bytes.push_back(c);
                }
                continue;
            }
            if (c == '(') ++depth;
            // The outermost ')' returns before the push below, so it is not stored; inner ones
            // are.
            if (c == ')' && --depth == 0) return s;
            s.bytes.push_back(c);
        }
    }

    // An integer may be the start of a reference, which shows only two tokens later, so this reads
    // ahead and goes back if no "R" turns up. "12 0 R" becomes Ref{12}, without its generation; in
    // "[0 0 612 792]" each number is returned alone.
    Value number_or_ref() {
        const std::size_t start = at_;
        std::string text = keyword();
        if (text.find('.') != std::string::npos) {
            double v = 0;
            auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (ec != std::errc{} || p != text.data() + text.size()) fault("bad real \"" + text + "\"", start);
            return Value{v};
        }
        std::int64_t v = 0;
        // std::from_chars accepts a minus sign but no plus sign, so a leading '+' is stepped over.
        const char* first = text.data() + (text[0] == '+' ? 1 : 0);
        auto [p, ec] = std::from_chars(first, text.data() + text.size(), v);
        // Text left over after the digits is an error, as is a number that does not fit in 64
        // bits.
        if (ec != std::errc{} || p != text.data() + text.size()) fault("bad integer \"" + text + "\"", start);
        // "N G R" is a reference.
        const std::size_t after = at_;
        skip_space();
        const std::string generation = keyword();
        skip_space();
        if (!generation.empty() && generation.find_first_not_of("0123456789") == std::string::npos && literal("R") &&
            (at_ >= d_.size() || is_space(d_[at_]) || is_delimiter(d_[at_]))) {
            return Value{Ref{static_cast<int>(v)}};
        }
        // Undoes the look-ahead, including the white space, so that the next token is read again
        // as a value of its own.
        at_ = after;
        return Value{v};
    }

    const Bytes& d_;
    std::size_t at_;
};

// Compares by subtraction, since at + n could wrap for a huge offset or length. The result points
// into the bytes passed in and is valid only as long as they are.
std::string_view view(const Bytes& b, std::size_t at, std::size_t n) {
    if (at > b.size() || b.size() - at < n) fault("range beyond the file", at);
    return {reinterpret_cast<const char*>(b.data()) + at, n};
}

// The whole text must be decimal digits: empty text, signs, spaces and overflow are faults.
std::uint64_t digits(std::string_view text, std::size_t at) {
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || p != text.data() + text.size()) fault("bad number \"" + std::string(text) + "\"", at);
    return v;
}

}  // namespace

// Strict about the type: a real such as 3.0 is refused here, while number() takes both kinds.
std::int64_t Value::integer() const {
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    throw std::runtime_error("PDF walker: value is not an integer");
}
double Value::number() const {
    if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v)) return *d;
    throw std::runtime_error("PDF walker: value is not a number");
}
const std::string& Value::name() const {
    if (auto* n = std::get_if<Name>(&v)) return n->text;
    throw std::runtime_error("PDF walker: value is not a name");
}
Ref Value::ref() const {
    if (auto* r = std::get_if<Ref>(&v)) return *r;
    throw std::runtime_error("PDF walker: value is not a reference");
}
const Array& Value::array() const {
    if (auto* a = std::get_if<Array>(&v)) return *a;
    throw std::runtime_error("PDF walker: value is not an array");
}
const Dict& Value::dict() const {
    if (auto* d = std::get_if<Dict>(&v)) return *d;
    throw std::runtime_error("PDF walker: value is not a dictionary");
}
const String& Value::string() const {
    if (auto* s = std::get_if<String>(&v)) return *s;
    throw std::runtime_error("PDF walker: value is not a string");
}
// A missing key gives nullptr, but calling this on something other than a dictionary throws
// through dict(). The pointer refers into this Value.
const Value* Value::find(std::string_view key) const {
    for (const auto& [k, value] : dict())
        if (k == key) return &value;
    return nullptr;
}
const Value& Value::at(std::string_view key) const {
    if (const Value* value = find(key)) return *value;
    throw std::runtime_error("PDF walker: no entry /" + std::string(key));
}

std::vector<std::string> Object::keys() const {
    std::vector<std::string> names;
    for (const auto& [k, value] : value.dict()) names.push_back(k);
    return names;
}

const Object& Document::object(int number) const {
    auto it = objects.find(number);
    if (it == objects.end()) throw std::runtime_error("PDF walker: no object " + std::to_string(number));
    return it->second;
}

Document walk(const Bytes& file) {
    static constexpr std::string_view header = "%PDF-1.7\n%\x80\x80\x80\x80\n";
    if (view(file, 0, header.size()) != header) fault("header differs", 0);

    // The tail: "startxref", LF, the offset, LF, "%%EOF", LF.
    static constexpr std::string_view eof = "\n%%EOF\n";
    // The size comparison comes first because the subtraction after it would wrap for a file
    // shorter than the ending.
    if (file.size() < eof.size() || view(file, file.size() - eof.size(), eof.size()) != eof) fault("no %%EOF line", file.size());
    const std::string_view all = view(file, 0, file.size());
    // Searches backwards because an earlier object or stream may contain the same text.
    const std::size_t startxref = all.rfind("startxref\n");
    if (startxref == std::string_view::npos) fault("no startxref", 0);
    const std::size_t number_at = startxref + 10;
    Document doc;
    // Takes everything between the keyword line and the ending, so anything besides digits there
    // is a fault.
    doc.xref_offset = digits(all.substr(number_at, file.size() - eof.size() - number_at), number_at);
    if (view(file, doc.xref_offset, 5) != "xref\n") fault("startxref does not point at xref", doc.xref_offset);

    std::size_t at = doc.xref_offset + 5;
    const std::size_t line_end = all.find('\n', at);
    const std::string_view subsection = all.substr(at, line_end - at);
    if (!subsection.starts_with("0 ")) fault("subsection does not start at 0", at);
    // The count includes entry 0: "0 4" stands for that entry and objects 1 to 3.
    const std::uint64_t size = digits(subsection.substr(2), at);
    at = line_end + 1;
    if (view(file, at, 20) != "0000000000 65535 f \n") fault("entry 0 differs", at);
    at += 20;
    // Entries are exactly 20 bytes, so stepping by 20 reaches the next one without searching for
    // line ends.
    for (std::uint64_t n = 1; n < size; ++n, at += 20) {
        const std::string_view entry = view(file, at, 20);
        if (entry.substr(10) != " 00000 n \n") fault("entry " + std::to_string(n) + " is not 20 bytes of an in-use object", at);
        const std::uint64_t offset = digits(entry.substr(0, 10), at);
        const std::string head = std::to_string(n) + " 0 obj\n";
        // The heading must carry the entry's own index and generation 0, so swapped or shifted
        // offsets are caught here.
        if (view(file, offset, head.size()) != head) fault("entry " + std::to_string(n) + " does not point at its object", offset);
        Parser p(file, offset + head.size());
        Object object;
        object.number = static_cast<int>(n);
        object.offset = offset;
        object.value = p.value();
        if (p.literal("\nstream\n")) {
            // The data is measured by /Length and not by searching for "endstream", which the data
            // itself may contain. The length must be a direct integer, as a reference makes
            // integer() throw. A negative one turns into a huge size that view() refuses.
            const auto length = object.value.at("Length").integer();
            const std::size_t data_at = p.at();
            const std::string_view data = view(file, data_at, static_cast<std::size_t>(length));
            object.stream = Bytes(data.begin(), data.end());
            Parser rest(file, data_at + static_cast<std::size_t>(length));
            rest.expect("\nendstream\nendobj\n\n");
        } else {
            p.expect("\nendobj\n\n");
        }
        doc.objects.emplace(object.number, std::move(object));
    }
    if (view(file, at, 8) != "trailer\n") fault("no trailer after the entries", at);
    Parser trailer(file, at + 8);
    doc.trailer = trailer.value();
    trailer.expect("\nstartxref\n");
    // Ties the forward pass to the backward search: the trailer's startxref has to be the one
    // found from the end of the file.
    if (trailer.at() != number_at) fault("bytes between the trailer and startxref", trailer.at());
    if (doc.trailer.at("Size").integer() != static_cast<std::int64_t>(size)) fault("trailer /Size differs", at);
    return doc;
}

// Accepts exactly one complete zlib stream. Truncated or corrupt input and bytes left behind the
// end of the stream all throw.
Bytes inflate(const Bytes& data) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit failed");
    Bytes out;
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    std::uint8_t chunk[65536];
    while (status == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = ::inflate(&z, Z_NO_FLUSH);
        // avail_out is the unused part of the chunk, so only the bytes produced in this round are
        // appended.
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    const bool ended = status == Z_STREAM_END && z.avail_in == 0;
    // The verdict is taken before this call and the throw comes after it, so zlib's state is
    // released on failure too.
    inflateEnd(&z);
    if (!ended) throw std::runtime_error("PDF walker: stream is not one whole zlib stream");
    return out;
}

}  // namespace korvel_testkit::pdf
