// An agent paging the appearance of a generated model of 4,096 materials, each with a texture of
// its own (the most an SDA model holds of either), through a real `tavlix --agent-stdio` (the
// model opened and settled first, not timed): its 41 `appearance` pages of up to 100 entries
// each, against a `cat` echo child fed lines as long as the replies were, in turn within one run. Counters: session_ms, echo_ms, reply_kib
// (all replies together) and ratio (session_ms / echo_ms).
//
//     KORVEL_AGENT_PROGRAM=PATH   times another build of the program
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent_child.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

using agent_child::ask;
using agent_child::result_member;
using agent_child::text_of;

using Clock = std::chrono::steady_clock;
using korvel_base::json::Value;
using korvel_testkit::Child;
namespace sda = korvel_testkit::sda;
namespace resident = korvel_testkit::resident;

constexpr std::uint64_t materials = 4'096;
constexpr std::uint64_t page = 100;

// 2,048 objects of one unit square each, each triangle drawn with a material of its own, and one
// 1 × 1 texture per material.
korvel_testkit::Bytes inventory_payload() {
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1), .blocked = true});
    b.pools.push_back({.id = sda::id(2), .data = resident::rgba_chain(1, 1, 1)});
    for (std::uint64_t square = 0; square < materials / 2; ++square) {
        sda::MeshSpec mesh = b.add_geometry(0, resident::lit_square(static_cast<float>(square) * 0.001f));
        mesh.ranges = {{.material = sda::id(100'000 + 2 * square), .first_triangle = 0, .triangle_count = 1},
                       {.material = sda::id(100'001 + 2 * square), .first_triangle = 1, .triangle_count = 1}};
        // An object's further meshes are its coarser levels of detail: one square per object.
        b.objects.push_back({.id = sda::id(10'000 + square), .meshes = {std::move(mesh)},
                             .instances = {{.id = sda::id(50'000 + square)}}});
    }
    for (std::uint64_t m = 0; m < materials; ++m) {
        b.textures.push_back({.id = sda::id(200'000 + m), .width = 1, .height = 1,
                              .variants = {{.encoding = resident::encoding(5, 1), .pool = sda::id(2)}}});
        b.materials.push_back(resident::textured_material(sda::id(100'000 + m), sda::id(200'000 + m)));
    }
    return b.build();
}

void appearance_pages(benchmark::State& state) {
    korvel_testkit::TempDir dir;
    const auto file = dir / "inventory.vuve";
    korvel_testkit::write_file(file, korvel_testkit::raster_sheet::bxpk_project(
                                         {}, {{.title = "Inventory", .sda_payload = inventory_payload()}}));
    Child session(korvel_testkit::program_under_test("KORVEL_AGENT_PROGRAM"), {"--agent-stdio"},
                  {{"LOCALAPPDATA", dir.path().string()}});
    Child echo("/bin/cat", {});
    const Value capabilities = ask(session, R"({"api":1,"command":{"op":"capabilities"}})");
    const std::string instance = korvel_base::json::to_text(*capabilities.if_object()->find("instance"));
    const Value ack = ask(session, R"({"api":1,"instance":)" + instance + R"(,"command":{"op":"open","path":)" +
                                       korvel_base::json::to_text(Value(file.string())) +
                                       R"(,"target":{"kind":"model","index":0}}})");
    const std::string poll = R"({"api":1,"command":{"op":"operation","operation":)" + text_of(result_member(ack, "operation")) + "}}";
    std::string status, detail;
    for (int i = 0; i < 100'000 && status != R"("settled")" && status != R"("failed")"; ++i) {
        const Value polled = ask(session, poll);
        status = text_of(result_member(polled, "status"));
        detail = text_of(result_member(polled, "detail"));
    }
    const Value shown = ask(session, R"({"api":1,"command":{"op":"state"}})");
    const std::string session_id = text_of(result_member(shown, "session"));
    const Value first = ask(session, R"({"api":1,"command":{"op":"appearance","session":)" + session_id + R"(,"occurrence":0}})");
    if (status != R"("settled")" || text_of(result_member(first, "material_total")) != std::to_string(materials) ||
        text_of(result_member(first, "texture_total")) != std::to_string(materials)) {
        state.SkipWithError(("the model did not open with its inventory: " + status + " " + detail + " " + korvel_base::json::to_text(first).substr(0, 600)).c_str());
        return;
    }

    std::vector<std::string> replies;
    double session_s = 0, echo_s = 0, small_s = 0;
    for (auto _ : state) {
        replies.clear();
        auto start = Clock::now();
        for (std::uint64_t offset = 0; offset < materials; offset += page) {
            std::string reply;
            (void)ask(session, R"({"api":1,"command":{"op":"appearance","session":)" + session_id +
                                   R"(,"occurrence":0,"offset":)" + std::to_string(offset) + "}}",
                      &reply);
            replies.push_back(std::move(reply));
        }
        session_s = std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        for (const std::string& reply : replies) {
            std::string line = reply;
            while (line.ends_with('\n')) line.pop_back();
            (void)ask(echo, line);
        }
        echo_s = std::chrono::duration<double>(Clock::now() - start).count();
        // The same number of requests with a small reply (the render options) on the same model:
        // what each request costs the session whatever it answers.
        start = Clock::now();
        for (std::size_t i = 0; i < replies.size(); ++i) (void)ask(session, R"({"api":1,"command":{"op":"render_options"}})");
        small_s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(session_s + echo_s);
    }
    std::uint64_t bytes = 0;
    for (const std::string& reply : replies) bytes += reply.size();
    state.counters["session_ms"] = session_s * 1e3;
    state.counters["echo_ms"] = echo_s * 1e3;
    state.counters["small_replies_ms"] = small_s * 1e3;
    state.counters["reply_kib"] = static_cast<double>(bytes) / 1024;
    state.counters["ratio"] = echo_s > 0 ? session_s / echo_s : 0;
    session.close_input();
    echo.close_input();
    session.wait();
    echo.wait();
}
BENCHMARK(appearance_pages)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
