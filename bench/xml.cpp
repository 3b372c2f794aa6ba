// XML reading speed over a generated 16 MiB layout document (drawings with zones, element
// links, labels and property blocks, indented, with references and non-ASCII text): the bounded
// tree reader with the large limit set, the streaming selection reader with a profile that keeps
// little (PageExtent) and one that keeps most (ElementGeometry), and, for comparison on the same
// input in the same run, expat with namespace processing and handlers that only count.
//
// Figures are input megabytes per second.
//
// Beside them the many small documents a listing reads: a tile set of 8 pages of 3 levels and a
// sheet descriptor, each read and checked as the catalog reads them (documents per second).

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <random>
#include <string>

#include "korvel_vuve/raster.hpp"
#include "korvel_vuve/xml/document.hpp"
#include "korvel_vuve/xml/stream.hpp"

namespace {

namespace xml = korvel_vuve::xml;
namespace stream = korvel_vuve::xml::stream;

// Random hexadecimal digits in the 8-4-4-4-12 grouping: 36 characters and the terminator fit the
// 40 bytes. The last group widens a 32-bit draw before shifting it by 16 and adds 16 more bits,
// which gives 48 bits or exactly 12 digits.
std::string guid(std::mt19937& rng) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(rng()),
                  static_cast<unsigned>(rng() & 0xFFFF), static_cast<unsigned>(rng() & 0xFFFF),
                  static_cast<unsigned>(rng() & 0xFFFF), static_cast<unsigned long long>(rng()) << 16 | (rng() & 0xFFFF));
    return text;
}

std::string number(std::mt19937& rng) {
    char text[24];
    // Gives -1000.0000 to 999.9990 in steps of 0.001: a remainder of 1,234,567 becomes 1234.567
    // and prints as 234.5670. The longest text has 10 characters.
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(rng() % 2'000'000) / 1000.0 - 1000.0);
    return text;
}

// Just under the large set's 16 MiB, within its token and node limits.
const std::string& layout_document() {
    // Built on the first call and shared afterwards, so the readers parse identical bytes. The
    // benchmarks fetch it before their timed loops, which keeps the generation out of the figures.
    static const std::string document = [] {
        // The target is 16,777,216 - 65,536 = 16,711,680 bytes. The loop tests the size only
        // before a drawing, so the last drawing and the closing tags run past it; the 64 KiB
        // margin must stay larger than one drawing plus those tags.
        constexpr std::size_t target = 16'777'216 - 64 * 1024;
        std::mt19937 rng(7);
        std::string out;
        // Reserves the full 16 MiB, so appending does not reallocate while the text stays within
        // the margin.
        out.reserve(target + 64 * 1024);
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        // The root binds the prefix `v` that the property rows use, so a namespace-aware reader
        // has a name to resolve on each of them.
        out += "<PublisherItem xmlns:v=\"urn:vuve:extra\" vuveFile_FormatVersion=\"1.1\" id=\"" + guid(rng) +
               "\" pages=\"1\" name=\"Ground floor &amp; site\">\n";
        out += " <Layout width=\"84.1\" height=\"59.4\" name=\"A1 Übersicht\">\n";
        // One drawing holds 139 elements: 128 rows (24 zones, 40 links, 24 labels, 40 properties),
        // three points and eight enclosing or single elements. Adding rows here raises the node
        // count as well as the size, and both are limited.
        for (int d = 0; out.size() < target; ++d) {
            out += "  <Drawing index=\"" + std::to_string(d) + "\" name=\"Plan " + std::to_string(d) +
                   " – Grundriss\" guid=\"" + guid(rng) + "\">\n";
            out += "   <View id=\"" + guid(rng) + "\" name=\"Level " + std::to_string(d % 7) + "\" viewPointId=\"" +
                   guid(rng) + "\">\n";
            out += "    <ZoneList>\n";
            for (int z = 0; z < 24; ++z)
                out += "     <Zone id=\"" + guid(rng) + "\" number=\"" + std::to_string(z) + "\" name=\"Room " +
                       std::to_string(z) + " &amp; store\" area=\"" + number(rng) + "\" x=\"" + number(rng) +
                       "\" y=\"" + number(rng) + "\" w=\"" + number(rng) + "\" h=\"" + number(rng) + "\"/>\n";
            out += "    </ZoneList>\n    <ElemLinkList>\n";
            for (int e = 0; e < 40; ++e)
                out += "     <ElemLink guid=\"" + guid(rng) + "\" type=\"Wall\" layer=\"Structure – bearing\" x0=\"" +
                       number(rng) + "\" y0=\"" + number(rng) + "\" x1=\"" + number(rng) + "\" y1=\"" + number(rng) +
                       "\"/>\n";
            out += "    </ElemLinkList>\n    <LabelList>\n";
            // Labels are the only rows with character data beyond indentation; the other rows
            // carry their values in attributes. The escaped angle brackets and multi-byte
            // characters make readers decode text as well as scan it.
            for (int l = 0; l < 24; ++l)
                out += "     <Label id=\"" + guid(rng) + "\" x=\"" + number(rng) + "\" y=\"" + number(rng) +
                       "\">Door D" + std::to_string(l) + " &lt;fire rated&gt; — 90×210 cm, Brandschutztür</Label>\n";
            out += "    </LabelList>\n    <Properties>\n";
            for (int p = 0; p < 40; ++p)
                out += "     <v:Prop name=\"Property number " + std::to_string(p) + "\" value=\"" + number(rng) +
                       " m²\" unit=\"area\" group=\"Dimensions and quantities\"/>\n";
            out += "    </Properties>\n   </View>\n";
            out += "   <FramePoly><P x=\"" + number(rng) + "\" y=\"" + number(rng) + "\"/><P x=\"" + number(rng) +
                   "\" y=\"" + number(rng) + "\"/><P x=\"" + number(rng) + "\" y=\"" + number(rng) + "\"/></FramePoly>\n";
            out += "   <Transformation a=\"1\" b=\"0\" c=\"0\" d=\"1\" tx=\"" + number(rng) + "\" ty=\"" + number(rng) +
                   "\"/>\n  </Drawing>\n";
        }
        out += " </Layout>\n</PublisherItem>\n";
        return out;
    }();
    return document;
}

void tree_reader(benchmark::State& state) {
    const std::string& document = layout_document();
    std::uint32_t nodes = 0;
    for (auto _ : state) {
        // The tree is destroyed at the end of each pass, so the time covers releasing it as well
        // as building it.
        auto parsed = xml::parse_document(document, xml::limits::large);
        if (!parsed) {
            state.SkipWithError(parsed.error().message.c_str());
            return;
        }
        // Overwritten on each pass: the counter describes one document, not a sum over the
        // iterations.
        nodes = parsed->node_count();
        benchmark::DoNotOptimize(parsed->root_element());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
    state.counters["nodes"] = nodes;
    state.counters["document_bytes"] = static_cast<double>(document.size());
}

// The profile comes from the registrations below, so both variants run the same loop and differ
// only in what the reader selects.
void streaming_reader(benchmark::State& state, stream::SelectionProfile profile) {
    const std::string& document = layout_document();
    std::size_t selected = 0;
    for (auto _ : state) {
        auto result = stream::read_selected_bytes(document, profile);
        if (!result) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        // The size of the kept text is reported beside the speed, to show how much output each
        // profile had to produce.
        selected = result->text.size();
        benchmark::DoNotOptimize(result->text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
    state.counters["selected_bytes"] = static_cast<double>(selected);
}

// Filled by expat's callbacks through the user data pointer, so it must outlive the parse.
struct Counts {
    std::uint64_t elements = 0;
    std::uint64_t attributes = 0;
    std::uint64_t text_bytes = 0;
};

void expat_parser(benchmark::State& state) {
    const std::string& document = layout_document();
    Counts counts;
    for (auto _ : state) {
        // Cleared before each parse, so the reported elements are those of one document.
        counts = {};
        // A parser is created and freed for each pass, so both costs are timed. With namespace
        // processing, expat joins the URI and the local name by the separator: `v:Prop` arrives as
        // `urn:vuve:extra|Prop`.
        XML_Parser parser = XML_ParserCreateNS("UTF-8", '|');
        XML_SetUserData(parser, &counts);
        // The handlers capture nothing, as they must convert to plain C function pointers; their
        // state arrives in `data`.
        XML_SetElementHandler(
            parser,
            [](void* data, const XML_Char*, const XML_Char** atts) {
                auto* c = static_cast<Counts*>(data);
                ++c->elements;
                // Names and values alternate up to a null entry: two attributes fill entries 0 to
                // 3, entry 4 is null, and the loop counts 2.
                for (int i = 0; atts[i]; i += 2) ++c->attributes;
            },
            [](void*, const XML_Char*) {});
        // Expat may split one run of text over several calls, so the lengths are added up;
        // indentation between elements counts too.
        XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char*, int len) {
            static_cast<Counts*>(data)->text_bytes += static_cast<std::uint64_t>(len);
        });
        // The whole document goes in as the final piece, so an unclosed element would be an error.
        // Its size, below 16 MiB, fits the `int` that expat takes.
        const auto status = XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE);
        // Freed before the status is examined, so the refusal path releases the parser too.
        XML_ParserFree(parser);
        if (status != XML_STATUS_OK) {
            state.SkipWithError("expat refused the document");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
    state.counters["elements"] = static_cast<double>(counts.elements);
}

// A tile set as sheet packages carry it: 8 pages, each with three levels.
std::string tile_set_document() {
    std::string out =
        "<?xml version=\"1.0\"?>\n<Tileset vuveFile_FormatVersion=\"1.0\" tileWidth=\"512\" tileHeight=\"512\">\n"
        "<PageList>\n";
    // Each page adds five elements (the page, its level list and three levels), which makes 42
    // with the two enclosing ones.
    for (int p = 0; p < 8; ++p)
        out += "<Page width=\"42\" height=\"29.7\"><LevelList><Level dpi=\"50\"/><Level dpi=\"100\"/>"
               "<Level dpi=\"200\"/></LevelList></Page>\n";
    return out + "</PageList>\n</Tileset>\n";
}

void tile_set_pages(benchmark::State& state) {
    const std::string document = tile_set_document();
    for (auto _ : state) {
        auto pages = korvel_vuve::raster::read_tileset_document(document);
        // The reader yields the page count, so a document that is accepted but counted wrongly
        // also stops the benchmark. The 8 must match the loop in `tile_set_document`.
        if (!pages || *pages != 8) {
            state.SkipWithError("the tile set was refused");
            return;
        }
        benchmark::DoNotOptimize(*pages);
    }
    // One document per iteration, so the item rate reads as documents per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void sheet_descriptor(benchmark::State& state) {
    const std::string document =
        "<?xml version=\"1.0\"?>\n<PublisherItem vuveFile_FormatVersion=\"1.1\" "
        "id=\"00000000-0000-0000-0000-000000000001\" pages=\"8\" width=\"42\" height=\"29.7\">\n"
        "<Layout id=\"00000000-0000-0000-0000-0000000000aa\" name=\"Ground floor\" number=\"A-100\"/>\n"
        "</PublisherItem>\n";
    for (auto _ : state) {
        // This small document is parsed under the standard limits, unlike the layout document,
        // which needs the large set.
        auto parsed = xml::parse_document(document, xml::limits::standard);
        if (!parsed) {
            state.SkipWithError(parsed.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(parsed->root_element());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The large-document benchmarks use wall-clock time for their rates, so that they compare directly
// with each other; the two small ones below keep the default CPU time.
BENCHMARK(tree_reader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(streaming_reader, page_extent, stream::SelectionProfile::PageExtent)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(streaming_reader, element_geometry, stream::SelectionProfile::ElementGeometry)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(expat_parser)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tile_set_pages)->Unit(benchmark::kMicrosecond);
BENCHMARK(sheet_descriptor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
