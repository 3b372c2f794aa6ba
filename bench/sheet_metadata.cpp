// Sheet metadata reading over a generated 32 MiB layout: 4,096 links and 16,384 element records
// (zones with a property, labels, element links with two elements) in four drawings, among
// annotation markup that neither reading selects. The links reading and the element reading,
// each a streamed selection of the layout member, its parse and the records placed on the sheet,
// are timed in turn with expat parsing the same bytes (counting elements only); the figures are
// layout megabytes per second, medians of the run, with the ratio to expat.
//
// The second benchmark builds a project's link-target index from four such layouts, 128 MiB in
// all, which is the whole scan budget of a project.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/metadata/sheet_elements.hpp"
#include "korvel_vuve/metadata/sheet_links.hpp"
#include "korvel_vuve/project.hpp"

namespace {

namespace layout = korvel_testkit::layout;
namespace links = korvel_vuve::metadata::sheet_links;
using Clock = std::chrono::steady_clock;

// Every rate below divides by this constant, not by a measured length, so the generated text has
// to come out at this size.
constexpr std::size_t layout_bytes = 33'554'432;

// The masks matter: %04x sets a least width only, and an unmasked draw could print eight digits.
// The result has 36 characters, the last twelve from two draws.
std::string guid(std::mt19937& rng) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%08x%04x", static_cast<unsigned>(rng()),
                  static_cast<unsigned>(rng() & 0xFFFF), static_cast<unsigned>(rng() & 0xFFFF),
                  static_cast<unsigned>(rng() & 0xFFFF), static_cast<unsigned>(rng()), static_cast<unsigned>(rng() & 0xFFFF));
    return text;
}

// Corners as "left;top;right;bottom" text. The first corner stays below 90 and the size below 6 by
// 4, so a box lies inside the drawing's 0 to 100 frame. With x = 12.34, y = 5 and size draws of
// 250 and 100 it reads "12.34;5.00;15.84;7.00".
std::string box(std::mt19937& rng) {
    const double x = rng() % 9000 / 100.0, y = rng() % 9000 / 100.0;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f;%.2f;%.2f;%.2f", x, y, x + 1 + rng() % 500 / 100.0, y + 1 + rng() % 300 / 100.0);
    return text;
}

// The annotations of one drawing's view that no reading selects, about `bytes` of them.
std::string annotations(std::mt19937& rng, std::size_t bytes) {
    // The length is tested before each note, so the text overshoots `bytes` by less than one note
    // and the closing tag. The notes carry entities and multi-byte characters, which a parser has
    // to handle.
    std::string out = "<Annotations>";
    while (out.size() < bytes)
        out += "\n<Note id=\"" + guid(rng) + "\" at=\"" + box(rng) + "\" layer=\"A-Anno-Text\" text=\"Door D" +
               std::to_string(rng() % 1000) + " &lt;fire rated&gt; 90×210\"/>";
    return out + "\n</Annotations>";
}

std::string metadata_layout(const std::string& id, std::uint32_t seed) {
    // All random content of the layout comes from this one generator, so the seed decides it, and
    // different seeds give the sheets different ids.
    std::mt19937 rng(seed);
    layout::Layout sheet;
    sheet.id = id;
    for (int d = 0; d < 4; ++d) {
        layout::Drawing drawing;
        drawing.id = guid(rng);
        drawing.name = "Plan " + std::to_string(d);
        drawing.frame = layout::FramePoly{"0;0;100;100"};
        drawing.transformation = layout::Transformation{{"0.5,0,0,10", "0,0.5,0,10", "0,0,1,0"}};
        // A reference into `drawing`: everything has to be filled in before the drawing is moved
        // into the sheet at the end of the loop.
        layout::View& view = drawing.views[0];
        view.view_point_id = guid(rng);
        layout::LinkList list;
        // Every third link, 342 of the 1,024, is a ViewPoint and the rest are Drawing. Their guids
        // are fresh draws, not ids of the drawings made here.
        for (int i = 0; i < 1024; ++i)
            list.links.push_back({.box = box(rng), .guid = guid(rng), .type = i % 3 == 0 ? "ViewPoint" : "Drawing"});
        view.link_lists = {list};
        layout::ZoneList zones;
        // 1,366 zones, 1,366 labels and 1,364 element links make 4,096 records a drawing, hence
        // 16,384 in four.
        for (int i = 0; i < 1366; ++i) {
            layout::Zone zone{.id = guid(rng), .name = "Room " + std::to_string(i), .number = std::to_string(i), .box = box(rng)};
            zone.property_lists = {{{.name = "Area", .value = std::to_string(rng() % 100) + " m²"}}};
            zones.zones.push_back(std::move(zone));
        }
        view.zone_lists = {zones};
        layout::LabelList labels;
        for (int i = 0; i < 1366; ++i) labels.labels.push_back({.elem_id = guid(rng), .box = box(rng), .elem_box = box(rng)});
        view.label_lists = {labels};
        layout::ElemLinkList element_links;
        for (int i = 0; i < 1364; ++i) {
            layout::ElemLink link;
            link.box = box(rng);
            link.elems = {layout::Elem{.id = guid(rng)}, layout::Elem{.id = guid(rng)}};
            element_links.links.push_back(std::move(link));
        }
        view.element_link_lists = {element_links};
        // Notes take 8,388,608 − 800,000 = 7,588,608 bytes of the drawing's quarter; the remainder
        // is left for the records above and their markup.
        view.content = annotations(rng, layout_bytes / 4 - 800'000);
        sheet.drawings.push_back(std::move(drawing));
    }
    // Asks the builder to fill whatever the estimate above left short of the full size.
    sheet.pad_to = layout_bytes;
    return sheet.text();
}

// `project` shares ownership of `source`, whose bytes it was opened from. `first_layout` is a copy
// of the first sheet's text, so that expat can parse it without the container.
struct Opened {
    std::shared_ptr<korvel_testkit::MemorySource> source;
    std::unique_ptr<korvel_vuve::VuveProject> project;
    std::string first_layout;
};

// `sheets` sheets with a 32 MiB layout each.
Opened open_layouts(std::size_t sheets) {
    korvel_testkit::vuve::ProjectBuilder builder;
    Opened out;
    for (std::size_t i = 0; i < sheets; ++i) {
        korvel_testkit::vuve::SheetSpec spec;
        // `i` is copied so that the callback does not depend on the loop variable, while `out` is
        // captured by reference and outlives the builder's last use in build().
        spec.layout_text = [&, i](const std::string& id) {
            std::string text = metadata_layout(id, static_cast<std::uint32_t>(i + 1));
            if (i == 0) out.first_layout = text;
            return text;
        };
        builder.add_sheet(spec);
    }
    out.source = std::make_shared<korvel_testkit::MemorySource>(builder.build());
    auto opened = korvel_vuve::bxcn::open_source(*out.source);
    // No benchmark state is at hand here, so a failure to open is thrown.
    if (!opened) throw std::runtime_error(opened.error().diagnostic_text());
    out.project = std::make_unique<korvel_vuve::VuveProject>(
        korvel_vuve::VuveProject{.source = out.source, .opened = std::move(*opened)});
    return out;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Elements met by expat in the whole document, or -1 when it refuses it.
std::int64_t expat_elements(const std::string& document) {
    std::int64_t count = 0;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &count);
    // Lambdas without captures convert to the plain function pointers expat takes; the count
    // reaches them through the user data set above.
    XML_SetElementHandler(
        parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<std::int64_t*>(data); },
        [](void*, const XML_Char*) {});
    // The document goes in as one final piece, so an unclosed element counts as an error. The
    // length is passed as an int, which 32 MiB fits.
    const auto status = XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE);
    XML_ParserFree(parser);
    return status == XML_STATUS_OK ? count : -1;
}

void BM_SheetMetadata_InTurnWithExpat(benchmark::State& state) {
    // Static, so that repetitions reuse one project; generating it stays outside the timed
    // sections.
    static const Opened opened = open_layouts(1);
    const korvel_vuve::VuveProject& project = *opened.project;
    const korvel_vuve::NeverCancelled never;
    std::vector<double> link_times, element_times, expat_times;
    for (auto _ : state) {
        // The three readings follow one another within an iteration, so a change in the machine's
        // load tends to touch all of them. Checks wait until the last clock has been read.
        auto start = Clock::now();
        const auto read_links = links::read_sheet_links(project, 0, 1, never);
        link_times.push_back(seconds_since(start));
        start = Clock::now();
        const auto read_elements = korvel_vuve::metadata::read_sheet_element_geometry(project, 0, never);
        element_times.push_back(seconds_since(start));
        start = Clock::now();
        const auto elements = expat_elements(opened.first_layout);
        expat_times.push_back(seconds_since(start));
        if (!read_links || !read_elements || elements < 0) {
            state.SkipWithError(!read_links    ? read_links.error().message.c_str()
                                : !read_elements ? read_elements.error().message.c_str()
                                                 : "expat refused the layout");
            return;
        }
        const std::size_t records =
            read_elements->zones.size() + read_elements->labels.size() + read_elements->element_links.size();
        // Slightly under the 4,096 links and 16,384 records generated: a reading that dropped many
        // would otherwise just look fast.
        if (read_links->links.size() < 4000 || records < 16'000) {
            state.SkipWithError("the layout lost its records");
            return;
        }
        // The reported time is the sum of the three; the separate figures come from the medians
        // below.
        state.SetIterationTime(link_times.back() + element_times.back() + expat_times.back());
    }
    const double mb = layout_bytes / 1e6;
    // Decimal megabytes: 33.55 MB read in a median of 0.1 s gives about 336 MB/s. In the ratios,
    // above 1 means faster than expat.
    const double links_rate = mb / korvel_testkit::median(link_times);
    const double elements_rate = mb / korvel_testkit::median(element_times);
    const double expat_rate = mb / korvel_testkit::median(expat_times);
    state.counters["links_MBps"] = links_rate;
    state.counters["elements_MBps"] = elements_rate;
    state.counters["expat_MBps"] = expat_rate;
    state.counters["links_vs_expat"] = links_rate / expat_rate;
    state.counters["elements_vs_expat"] = elements_rate / expat_rate;
}
BENCHMARK(BM_SheetMetadata_InTurnWithExpat)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_TargetScan_128MiB(benchmark::State& state) {
    static const Opened opened = open_layouts(4);
    const korvel_vuve::NeverCancelled never;
    for (auto _ : state) {
        const auto index = links::scan_link_targets(*opened.project, never);
        // Each layout brings its own id, four drawing ids and four view point ids, so four layouts
        // give 36 targets. A single diagnostic fails the run too.
        if (!index || !index->diagnostics.empty() || index->targets.size() != 4 * (1 + 4 + 4)) {
            state.SkipWithError(!index ? index.error().message.c_str() : "the scan missed targets");
            return;
        }
        benchmark::DoNotOptimize(index->targets.size());
    }
    // Four layouts an iteration, 134,217,728 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4 * layout_bytes));
}
BENCHMARK(BM_TargetScan_128MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
