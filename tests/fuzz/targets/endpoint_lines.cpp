// The standard-stream endpoint's line reader and line loop on a request stream held in memory,
// read in pieces of a size the first byte picks, and answered by a stand-in application that
// drains the request queue from the wake-up callback.
//
// Invariants: lines read with a small limit give back every byte of the stream, in order, each
// line ending at its line feed, at the limit or at the end of input; the loop answers every line
// with exactly one JSON line, in order, hands the application exactly the requests the envelope
// decoder accepts from those lines, and answers every other line with a transport refusal that has
// a text.

#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_control/endpoint.hpp"

namespace endpoint = korvel_control::endpoint;
namespace json = korvel_base::json;

namespace {

// Gives the stream in pieces of at most `piece` bytes.
class PieceSource final : public endpoint::ByteSource {
public:
    PieceSource(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
    korvel_base::IoResult<std::size_t> read(std::span<std::uint8_t> into) override {
        const std::size_t n = std::min({into.size(), piece_, bytes_.size() - at_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, into.begin());
        at_ += n;
        return n;
    }

private:
    std::string_view bytes_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

class LineSink final : public endpoint::ByteSink {
public:
    std::vector<std::string> lines;
    korvel_base::IoResult<void> write(std::span<const std::uint8_t> bytes) override {
        lines.emplace_back(bytes.begin(), bytes.end());
        return {};
    }
    korvel_base::IoResult<void> flush() override { return {}; }
};

constexpr std::size_t pieces[] = {1, 2, 7, 64, 4096, 65536};

// The lines of the stream as the loop must see them: up to and including each line feed, the
// rest at the end of input, and an over-long line cut at the read limit, which ends the stream.
std::vector<std::string> expected_lines(std::string_view stream) {
    std::vector<std::string> lines;
    while (!stream.empty()) {
        const std::size_t feed = stream.find('\n');
        std::size_t length = feed == std::string_view::npos ? stream.size() : feed + 1;
        length = std::min(length, endpoint::limits::line_read_bytes);
        lines.emplace_back(stream.substr(0, length));
        if (length > endpoint::limits::request_line_bytes) break;
        stream.remove_prefix(length);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, std::size(pieces));
    const std::string_view stream = input.text();
    const std::size_t piece = pieces[input.choice];

    // The reader alone, with a limit small enough to cut lines.
    {
        PieceSource source(stream, piece);
        endpoint::BufferedInput reader(source, 1 + input.choice * 3);
        const std::size_t limit = 1 + piece % 13;
        std::string joined;
        for (;;) {
            auto line = reader.read_line(limit);
            FUZZ_CHECK(line.has_value());
            if (line->empty()) break;
            FUZZ_CHECK(line->size() <= limit);
            const std::size_t feed = line->find('\n');
            FUZZ_CHECK(feed == std::string::npos || feed + 1 == line->size());
            joined += *line;
            FUZZ_CHECK(feed != std::string::npos || line->size() == limit || joined.size() == stream.size());
        }
        FUZZ_CHECK(joined == stream);
    }

    // The loop, answered at once by the stand-in application.
    PieceSource source(stream, piece);
    endpoint::BufferedInput reader(source);
    LineSink output;
    auto [queue, requests] = endpoint::request_queue();
    std::vector<korvel_control::Request> handed;
    auto wake = [&, &requests = requests] {
        while (auto entry = requests.try_recv()) {
            handed.push_back(entry->request);
            json::Object answer;
            answer.insert_or_assign("answered", handed.size());
            (void)std::move(entry->reply).send(json::Value(std::move(answer)));
        }
    };
    endpoint::stdio::serve_lines(reader, output, std::move(queue), wake, "fuzz-instance");

    const std::vector<std::string> lines = expected_lines(stream);
    FUZZ_CHECK(output.lines.size() == lines.size());
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& reply = output.lines[i];
        FUZZ_CHECK(!reply.empty() && reply.back() == '\n' && reply.find('\n') == reply.size() - 1);
        auto value = json::parse(std::string_view(reply).substr(0, reply.size() - 1));
        FUZZ_CHECK_MSG(value, reply);
        const bool fits = lines[i].size() <= endpoint::limits::request_line_bytes;
        auto request = fits ? korvel_control::decode_request(lines[i], endpoint::limits::nesting_levels)
                            : std::unexpected(json::refusal("over-long"));
        if (request) {
            FUZZ_CHECK(accepted < handed.size() && handed[accepted] == *request);
            ++accepted;
            const json::Value* answered = value->get("answered");
            FUZZ_CHECK_MSG(answered && answered->if_number() && answered->if_number()->as_u64() == accepted, reply);
        } else {
            const json::Value* error = value->get("error");
            FUZZ_CHECK_MSG(error && error->get("code") && error->get("detail"), reply);
            const std::string* code = error->get("code")->if_string();
            const std::string* detail = error->get("detail")->if_string();
            FUZZ_CHECK_MSG(code && *code == "transport" && detail && !detail->empty(), reply);
        }
    }
    FUZZ_CHECK(accepted == handed.size());
    return 0;
}
