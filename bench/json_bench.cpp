// Reading and writing the two largest JSON texts the program handles: a request line at its
// 64 KiB limit and a state document at its 262,144-byte limit. A byte scan of the same text is
// the floor to compare with.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "korvel_base/json.hpp"

using namespace korvel_base;
using namespace korvel_base::json;

namespace {

// A request line of exactly 65,536 bytes with its line feed.
std::string make_request_line() {
    std::string head = R"({"api":1,"instance":"4242-1734400000000000000","revision":7,"agent":{"name":"Planner","session":"s-1"},"command":{"op":"export_sheets","session":3,"format":"pdf","measurements":true,"path":"/home/user/Exports/Level \u00e9 \"north\" wing.pdf","sheets":[)";
    std::string line = head;
    // Stops once 65,472 bytes are reached. A step adds at most six bytes (a comma and five
    // digits), so the line ends at 65,477 or less, which leaves room for the closing brackets and
    // the padding.
    for (int i = 0; line.size() < 65536 - 64; ++i) {
        if (i) line.push_back(',');
        // Spreads the numbers over one to five digits: i = 1 gives 7919, i = 13 gives 2947. 7919
        // shares no factor with 100,000, so no sheet repeats within the line.
        line += std::to_string(i * 7919 % 100000);
    }
    line += "]}}";
    // Pad inside the path so the line is exactly 64 KiB.
    const std::size_t missing = 65535 - line.size();
    // The search needs the dot and the closing quote: the format member's "pdf" has no dot, so the
    // match is the end of the path. 55 to 60 plain letters go in there, which keeps the JSON
    // valid, and the line feed brings the size to 65,536.
    line.insert(line.find(".pdf\""), std::string(missing, 'x'));
    line.push_back('\n');
    return line;
}

// A recent-files state document of exactly 262,144 bytes.
std::string make_state_document() {
    std::string entries;
    // An entry takes less than 130 bytes, so stopping 400 bytes short of the limit leaves room for
    // the last one, the opening, the note and the tail.
    for (int i = 0; entries.size() < 262144 - 400; ++i) {
        if (i) entries.push_back(',');
        entries += R"({"opened":)" + std::to_string(1734400000 + i * 37) +
                   R"(,"path":"/home/user/Projects/Building )" + std::to_string(i) +
                   R"(/Model r)" + std::to_string(i % 17) + R"(.vuve","pinned":)" +
                   (i % 5 == 0 ? "true" : "false") + R"(,"size":)" + std::to_string(1048576 + i * 4096) +
                   R"(,"utf16":[)" + std::to_string(47 + i % 3) + "," + std::to_string(104) + "]}";
    }
    // Leaves the note's string open; the filler goes into it and the tail closes it.
    std::string doc = R"({"data":{"entries":[)" + entries + R"(],"note":")";
    const std::string tail = R"("},"schema_version":1,"store":"recents"})";
    // The filler is exactly what is left. The subtraction is unsigned, so the entries, opening and
    // tail must stay below the limit together, which the 400-byte margin in the loop ensures.
    doc += std::string(262144 - doc.size() - tail.size(), 'n');
    doc += tail;
    return doc;
}

// Built on first use and then shared, so all request benchmarks read identical bytes and their
// speeds can be compared.
const std::string& request_line() {
    static const std::string line = make_request_line();
    return line;
}

const std::string& state_document() {
    static const std::string doc = make_state_document();
    return doc;
}

// The request decoded as the endpoint does it: the envelope from the stream, the operation's
// members kept, then the variant's record read from them.
constexpr std::string_view ops[] = {"state", "export_sheets"};
constexpr TaggedShape command_shape{"op", "internally tagged enum Command", ops};
// The position in this array is the index that `read_command` switches on, not the position in the
// text: the line has the format before the sheets, yet sheets are 1 and format is 2. Reordering
// the fields means changing the switch too.
constexpr Field export_fields[] = {{"session"}, {"sheets"}, {"format"}, {"path"}, {"measurements", Presence::Defaulted}};
constexpr RecordShape export_shape{"struct variant Command::ExportSheets", export_fields};
// `read_choice` yields a position in this list, which is what `Decoded::format` stores: 0 for
// "pdf", 1 for "png".
constexpr std::string_view formats[] = {"pdf", "png"};
constexpr Field agent_fields[] = {{"name"}, {"session"}};
constexpr RecordShape agent_shape{"struct Agent", agent_fields};
// The order here matches the cases in `read_request`. The two nullable members are the ones read
// there with `read_option`.
constexpr Field request_fields[] = {{"api"}, {"instance", Presence::Nullable}, {"revision", Presence::Nullable}, {"command"}, {"agent", Presence::Defaulted}};
constexpr RecordShape request_shape{"struct Request", request_fields};

// The target of the typed decode, with envelope, agent and export command side by side. The
// initial values stand for whatever the reader does not assign.
struct Decoded {
    std::uint32_t api = 0;
    std::optional<std::string> instance;
    std::optional<std::uint64_t> revision;
    std::string agent_name, agent_session;
    std::uint64_t session = 0;
    std::vector<std::uint64_t> sheets;
    std::size_t format = 0;
    std::string path;
    bool measurements = false;
};

// Works in two steps: the tag is read and the other members are kept in `rest`, then those are
// read as the export record. It fills the `Decoded` of `read_request` by reference, and it suits
// `export_sheets` only, as it does not look at which operation was named.
JsonResult<void> read_command(Input in, Decoded& d) {
    auto tagged = TRY(read_tagged(in, command_shape));
    return read_record(Input(tagged.rest), export_shape, [&](std::size_t i, Input v) -> JsonResult<void> {
        switch (i) {
        case 0: d.session = TRY(read_u64(v)); break;
        case 1: d.sheets = TRY(read_vector(v, read_usize)); break;
        case 2: d.format = TRY(read_choice(v, formats)); break;
        case 3: d.path = TRY(read_string(v)); break;
        case 4: d.measurements = TRY(read_bool(v)); break;
        }
        return {};
    });
}

// Reads each member straight into `d` as it is met, with no tree in between. An error in a nested
// read is passed up by `TRY` through every level, so a partly filled `d` is never returned.
JsonResult<Decoded> read_request(Input in) {
    Decoded d;
    TRY(read_record(in, request_shape, [&](std::size_t i, Input v) -> JsonResult<void> {
        switch (i) {
        case 0: d.api = TRY(read_u32(v)); break;
        case 1: d.instance = TRY(read_option(v, read_string)); break;
        case 2: d.revision = TRY(read_option(v, read_u64)); break;
        case 3: TRY(read_command(v, d)); break;
        case 4:
            // The agent is a record of its own with its own indexes, hence the separate `j`: 0 is
            // the name, otherwise the session.
            TRY(read_record(v, agent_shape, [&](std::size_t j, Input s) -> JsonResult<void> {
                (j == 0 ? d.agent_name : d.agent_session) = TRY(read_string(s));
                return {};
            }));
            break;
        }
        return {};
    }));
    return d;
}

// Takes the size of one text and multiplies it by the iterations run, so it is called after the
// loop.
void set_bytes(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_RequestLine_Scan(benchmark::State& state) {
    const std::string& text = request_line();
    for (auto _ : state) {
        std::size_t quotes = 0;
        // Each hit moves `p` one past the quote, and the length is what remains up to the end.
        // After a quote in the last byte the length is 0, `memchr` returns null and the loop ends.
        for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '"', text.data() + text.size() - p))); ++p) ++quotes;
        benchmark::DoNotOptimize(quotes);
    }
    set_bytes(state, text.size());
}

// The tree is built and destroyed within the iteration, so the time covers freeing it as well as
// parsing.
void BM_RequestLine_ReadTree(benchmark::State& state) {
    const std::string& text = request_line();
    for (auto _ : state) {
        auto v = parse(text);
        if (!v) state.SkipWithError(v.error().text().c_str());
        benchmark::DoNotOptimize(v);
    }
    set_bytes(state, text.size());
}

void BM_RequestLine_Skip(benchmark::State& state) {
    const std::string& text = request_line();
    for (auto _ : state) {
        // A reader moves forward through its text, so every iteration needs a new one. No value is
        // kept, which shows the cost of walking the syntax without that of storing the results.
        Reader reader(text);
        auto r = reader.skip_value();
        if (!r) state.SkipWithError(r.error().text().c_str());
        benchmark::DoNotOptimize(r);
    }
    set_bytes(state, text.size());
}

void BM_RequestLine_DecodeTyped(benchmark::State& state) {
    const std::string& text = request_line();
    for (auto _ : state) {
        // Can be set against the tree reading of the same line: the same bytes, but the results go
        // into known fields.
        auto d = decode(text, read_request);
        if (!d) state.SkipWithError(d.error().text().c_str());
        benchmark::DoNotOptimize(d);
    }
    set_bytes(state, text.size());
}

void BM_RequestLine_Write(benchmark::State& state) {
    // Parsed once outside the loop, so only writing is timed.
    const Value tree = *parse(request_line());
    std::string out;
    for (auto _ : state) {
        // Clearing keeps the string's capacity in practice, so after the first iteration the
        // buffer seldom has to grow and the time is that of the writing.
        out.clear();
        write(out, tree);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the bytes written, not those parsed: the writer's text can differ in length from the
    // request line, whose final line feed, for one, is not part of the value.
    set_bytes(state, out.size());
}

void BM_StateDocument_Scan(benchmark::State& state) {
    const std::string& text = state_document();
    for (auto _ : state) {
        std::size_t quotes = 0;
        for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '"', text.data() + text.size() - p))); ++p) ++quotes;
        benchmark::DoNotOptimize(quotes);
    }
    set_bytes(state, text.size());
}

// Walks four times as many bytes as the request line and far more nested objects, so the two skip
// results show how speed depends on the shape of the text.
void BM_StateDocument_Skip(benchmark::State& state) {
    const std::string& text = state_document();
    for (auto _ : state) {
        Reader reader(text);
        auto r = reader.skip_value();
        if (!r) state.SkipWithError(r.error().text().c_str());
        benchmark::DoNotOptimize(r);
    }
    set_bytes(state, text.size());
}

void BM_StateDocument_ReadTree(benchmark::State& state) {
    const std::string& text = state_document();
    for (auto _ : state) {
        auto v = parse(text);
        if (!v) state.SkipWithError(v.error().text().c_str());
        benchmark::DoNotOptimize(v);
    }
    set_bytes(state, text.size());
}

void BM_StateDocument_Write(benchmark::State& state) {
    // As with the request line, the tree is made before timing starts and the output buffer is
    // reused between iterations.
    const Value tree = *parse(state_document());
    std::string out;
    for (auto _ : state) {
        out.clear();
        write(out, tree);
        benchmark::DoNotOptimize(out.data());
    }
    set_bytes(state, out.size());
}

}  // namespace

// The scan comes first in each group, so the floor stands above the results to be compared with
// it.
BENCHMARK(BM_RequestLine_Scan);
BENCHMARK(BM_RequestLine_Skip);
BENCHMARK(BM_RequestLine_ReadTree);
BENCHMARK(BM_RequestLine_DecodeTyped);
BENCHMARK(BM_RequestLine_Write);
BENCHMARK(BM_StateDocument_Scan);
BENCHMARK(BM_StateDocument_Skip);
BENCHMARK(BM_StateDocument_ReadTree);
BENCHMARK(BM_StateDocument_Write);

BENCHMARK_MAIN();
