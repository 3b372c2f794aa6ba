// Element properties read by GUID out of a generated model metadata package of 77,000 members
// (76,999 element documents and the model's own: as many GUID-named members as an 8 MiB package
// index holds, at 108 bytes an entry, rounded down), 10,000 elements a turn, beside expat parsing
// the same 10,000 documents held in memory, in turn in one run. Our side finds each document
// through the package's GUID index, reads it through the byte source with its change checks,
// parses it and builds the record with its extra fragments; expat only parses, its handlers
// counting.
//
// A second benchmark times the one-time index of the package: the first lookup on a freshly
// opened project.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <chrono>
#include <cstdio>

#include "in_turn.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/metadata/model_metadata.hpp"
#include "korvel_vuve/project/models.hpp"

namespace {

namespace mdp = korvel_testkit::mdp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t element_documents = 76'999;
constexpr std::size_t read_per_turn = 10'000;

std::string element_guid(std::size_t n) {
    char text[40];
    std::snprintf(text, sizeof text, "%08zx-7e1e-4c0d-9a3b-%012zx", n * 2654435761u % 0xFFFFFFFFu, n);
    return text;
}

mdp::ElementDocument element(std::size_t n) {
    mdp::ElementDocument document{.id = element_guid(n), .name = "Wall " + std::to_string(n), .layer = "12",
                                  .floornum = std::to_string(n % 9), .type = n % 5 == 0 ? "DOOR" : "WAL2"};
    document.blocks = {{"Identity", {{"Classification", "Wall / Exterior", ""}, {"Renovation", "Existing", ""}}},
                       {"Dimensions",
                        {{"Height", "3.20", "m"}, {"Thickness", "0.30", "m"}, {"Area", std::to_string(n % 97), "m2"}}}};
    if (n % 3 == 0) document.extra_attributes = " color=\"#a0b0c0\"";
    return document;
}

struct Fixture {
    std::shared_ptr<korvel_testkit::MemorySource> source;
    korvel_vuve::OpenedSource opened;
    std::vector<korvel_vuve::Guid> wanted;
    std::vector<std::string> documents;  // the same elements' documents, for expat
};

const Fixture& fixture() {
    static const Fixture built = [] {
        korvel_testkit::vuve::ProjectBuilder builder;
        builder.add_model({.mdp_payload = [](const std::string& id) {
            mdp::MdpBuilder package;
            package.model({.id = id});
            for (std::size_t n = 0; n < element_documents; ++n) package.element(element(n));
            return package.build();
        }});
        Fixture f;
        f.source = std::make_shared<korvel_testkit::MemorySource>(builder.build());
        auto opened = korvel_vuve::bxcn::open_source(*f.source);
        if (!opened) std::abort();
        f.opened = std::move(*opened);
        for (std::size_t i = 0; i < read_per_turn; ++i) {
            const std::size_t n = i * (element_documents / read_per_turn) + 3;
            f.wanted.push_back(*korvel_vuve::Guid::parse(element_guid(n)));
            f.documents.push_back(element(n).text());
        }
        return f;
    }();
    return built;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void element_reads_beside_expat(benchmark::State& state) {
    const Fixture& f = fixture();
    const korvel_vuve::VuveProject project{.source = f.source, .opened = f.opened};
    const korvel_vuve::NeverCancelled never;
    if (!korvel_vuve::project::read_element_metadata(project, 0, f.wanted.front(), never)) {
        state.SkipWithError("the element did not read");
        return;
    }
    std::uint64_t fragments = 0;
    std::uint64_t elements = 0;
    const auto ours = [&] {
        const auto start = Clock::now();
        for (const korvel_vuve::Guid& guid : f.wanted) {
            const auto read = korvel_vuve::project::read_element_metadata(project, 0, guid, never);
            if (!read) return -1.0;
            fragments += read->extra_fragments.size();
        }
        return seconds_since(start);
    };
    const auto expat = [&] {
        const auto start = Clock::now();
        for (const std::string& document : f.documents) {
            XML_Parser parser = XML_ParserCreateNS("UTF-8", '|');
            XML_SetUserData(parser, &elements);
            XML_SetElementHandler(
                parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<std::uint64_t*>(data); },
                [](void*, const XML_Char*) {});
            const auto status = XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE);
            XML_ParserFree(parser);
            if (status != XML_STATUS_OK) return -1.0;
        }
        return seconds_since(start);
    };
    const auto medians = korvel_bench::medians_in_turn(state, ours, expat);
    if (!medians) {
        state.SkipWithError("a read failed");
        return;
    }
    const auto [our_seconds, expat_seconds] = *medians;
    state.counters["ours_ms"] = our_seconds * 1e3;
    state.counters["expat_ms"] = expat_seconds * 1e3;
    state.counters["ratio"] = expat_seconds > 0 ? our_seconds / expat_seconds : 0;
    state.counters["ours_per_s"] = static_cast<double>(read_per_turn) / our_seconds;
    benchmark::DoNotOptimize(fragments + elements);
}
BENCHMARK(element_reads_beside_expat)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void index_build(benchmark::State& state) {
    const Fixture& f = fixture();
    const std::size_t package = *f.opened.entries[0].content.model()->mdp.single();
    for (auto _ : state) {
        const korvel_vuve::VuveProject project{.source = f.source, .opened = f.opened};
        const auto start = Clock::now();
        const auto found = korvel_vuve::metadata::model_metadata(project, package, f.wanted.back());
        state.SetIterationTime(seconds_since(start));
        if (!found) {
            state.SkipWithError("the element was not found");
            return;
        }
        benchmark::DoNotOptimize(*found);
    }
    state.counters["members"] = static_cast<double>(f.opened.members.size());
}
BENCHMARK(index_build)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
