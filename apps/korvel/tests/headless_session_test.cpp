// The headless agent session: the real program over its standard streams, and the session run
// in this process over pipes where a test must set the endpoint's clock, deadlines or thread.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/headless.hpp"
#include "korvel_base/io.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "control/environment.hpp"
#include "korvel_control/schema.hpp"
#include "platform/pdfium.hpp"
#include "schema_validator.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/testkit.hpp"

namespace host::headless {
namespace headless_session_test {
namespace {

using korvel_base::Duration;
using korvel_base::json::Value;
using namespace std::chrono_literals;

// Error replies carry this hint whatever their code, so error_text adds it to each expected error.
constexpr std::string_view hint = "Inspect state/capabilities; do not automatically replay mutations.";
// Two decimal numbers joined by a hyphen: the process id, then the wall time in nanoseconds since
// 1970. The group captures both together as the identity.
const std::regex identity_form(R"re("instance":"([0-9]+-[0-9]+)")re");

std::filesystem::path tavlix() { return korvel_testkit::built_program("apps/korvel/tavlix"); }

// Hands over the whole input at once and returns when the program has exited, so it suits requests
// that don't depend on earlier replies. Tests that need the identity from a reply talk to a Child
// instead.
korvel_testkit::ProcessResult serve(std::string input) {
    korvel_testkit::ProcessOptions options;
    options.input = std::move(input);
    options.timeout_seconds = 60;
    return korvel_testkit::run_process(tavlix(), {"--agent-stdio"}, options);
}

// A final line feed ends the last line and adds no empty one: "a\n" gives one line, and so does
// "a". Empty text gives none. Tests that care about the final line feed must check the raw text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, feed - start));
        start = feed + 1;
    }
    return out;
}

// Gives "" when the line has no well-formed identity, so a test comparing two identities should
// also check that one of them isn't empty.
std::string instance_of(const std::string& line) {
    std::smatch m;
    return std::regex_search(line, m, identity_form) ? m[1].str() : std::string();
}

// The reply's `error` object as written, or "" when the reply has none.
std::string error_of(const std::string& line) {
    auto value = korvel_base::json::parse(line);
    // The text returned here can't equal "" or an expected error object, so a broken line fails
    // the comparison and shows itself in the message.
    if (!value || !value->is_object()) return "(not a reply: " + line + ")";
    const Value* error = value->if_object()->find("error");
    return error ? korvel_base::json::to_text(*error) : std::string();
}

// The members stand in byte order, as the canonical writer puts them, because the result is
// compared as text. Code and detail are pasted in unescaped, so they must hold nothing that JSON
// would escape.
std::string error_text(std::string_view code, std::string_view detail) {
    return R"({"code":")" + std::string(code) + R"(","detail":")" + std::string(detail) + R"(","hint":")" +
           std::string(hint) + R"("})";
}

TEST(HeadlessProcess, CapabilitiesIsOneSortedReplyLine) {
    auto r = serve(R"({"api":1,"command":{"op":"capabilities"}})"
                   "\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out.substr(0, 300);
    // lines_of accepts a last line with or without its line feed, so the ending is checked on the
    // raw output.
    ASSERT_TRUE(r.out.ends_with("\n"));
    auto reply = korvel_base::json::parse(lines[0]);
    ASSERT_TRUE(reply);
    // The canonical writer puts every object's keys in byte order: the line is its own rewrite.
    EXPECT_EQ(korvel_base::json::to_text(*reply), lines[0]);
    const auto& object = *reply->if_object();
    EXPECT_EQ(error_of(lines[0]), "");
    // The upkeep before the first request already advanced the revision.
    EXPECT_EQ(*object.find("revision"), Value(1));
    const Value& result = *object.find("result");
    EXPECT_EQ(*result.if_object()->find("commands"), korvel_control::schema::document());
    EXPECT_EQ(*result.if_object()->find("build"), Value("1.2.0"));
}

TEST(HeadlessProcess, EndsWithItsInput) {
    korvel_testkit::ProcessOptions options;
    options.close_stdin = false;  // standard input is /dev/null
    options.timeout_seconds = 20;
    auto r = korvel_testkit::run_process(tavlix(), {"--agent-stdio"}, options);
    // Checked apart from the exit code, so that a session which ignores the end of its input is
    // told from one that fails.
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(HeadlessProcess, StartsWithoutStateAndFailsOnAnUnusableFont) {
    korvel_testkit::TempDir state;
    korvel_testkit::ProcessOptions options;
    options.input = R"({"api":1,"command":{"op":"capabilities"}})"
                    "\n";
    // Both runs below share these options. The second adds a font path to the same request and
    // state folder, so the font alone accounts for its failure.
    options.env["LOCALAPPDATA"] = state.path().string();
    auto r = korvel_testkit::run_process(tavlix(), {"--agent-stdio"}, options);
    EXPECT_EQ(r.exit_code, 0);
    // No settings, recent files or caches are read or written, even with a state folder.
    EXPECT_TRUE(std::filesystem::is_empty(state.path()));

    // The file is never created, so opening it fails with "not found".
    const auto missing = (state / "missing.ttf").string();
    options.env["KORVEL_FONT"] = missing;
    auto failed = korvel_testkit::run_process(tavlix(), {"--agent-stdio"}, options);
    EXPECT_EQ(failed.exit_code, 1);
    // A request was waiting on standard input, yet nothing is written: the font is opened before
    // the session answers anything.
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "Tavlix: headless agent session failed: Cannot open " + missing +
                              ": No such file or directory (os error 2)\n");
}

// The first request is refused for its API version and the second is still answered, so a refusal
// doesn't end the session. Both replies carry the identity, the refusal included.
TEST(HeadlessProcess, RepliesInRequestOrderWithOneIdentity) {
    auto r = serve(R"({"api":2,"command":{"op":"state"}})"
                   "\n"
                   R"({"api":1,"command":{"op":"capabilities"}})"
                   "\n");
    EXPECT_EQ(r.exit_code, 0);
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(error_of(lines[0]),
              error_text("rejected", "Tavlix 1.2.0 speaks control API 1; use the tavlix-cli installed with it"));
    EXPECT_EQ(error_of(lines[1]), "");
    EXPECT_NE(instance_of(lines[0]), "");
    EXPECT_EQ(instance_of(lines[0]), instance_of(lines[1]));
}

TEST(HeadlessProcess, RefusalsOverTheStreams) {
    // Many rows are wrong in more than one way, which fixes the order of the checks. Bad agent
    // details and operations a headless session lacks are reported even under API 2. API 0 is
    // reported before the wrong instance "x", and a missing instance before the stale revision 4.
    // The last two rows pass all of these and are refused by the operation itself.
    struct Case {
        std::string_view name;
        std::string_view line;
        std::string expected;
    };
    const std::string headless_tail = "; this headless session has none. Use the running Tavlix app instead.";
    const Case cases[] = {
        {"agent name", R"({"api":2,"agent":{"name":"","session":"s"},"command":{"op":"viewport","size":[64,64]}})",
         error_text("disconnected", "Agent name must be 1–64 printable characters")},
        {"agent session",
         R"({"api":2,"agent":{"name":"a","session":"                                                                  x"},"command":{"op":"state"}})",
         error_text("disconnected", "Agent session must be 1–64 printable characters")},
        {"still status", R"({"api":2,"command":{"op":"still_status","job":3}})",
         error_text("unavailable", "Headless sessions run no ray-traced stills")},
        {"needs a window", R"({"api":2,"command":{"op":"activate_sheet_row","session":1,"occurrence":0}})",
         error_text("unavailable", "activate_sheet_row needs a window" + headless_tail)},
        {"capture", R"({"api":2,"command":{"op":"capture","operation":1}})",
         error_text("unavailable", "capture needs a window" + headless_tail)},
        {"needs a GPU renderer", R"({"api":2,"command":{"op":"render_still","operation":1}})",
         error_text("unavailable", "render_still needs a GPU renderer" + headless_tail)},
        {"api", R"({"api":0,"instance":"x","command":{"op":"home"}})",
         error_text("rejected", "Tavlix 1.2.0 speaks control API 1; use the tavlix-cli installed with it")},
        {"mutation without instance", R"({"api":1,"revision":4,"command":{"op":"home"}})",
         error_text("rejected", "Wrong or missing instance identity")},
        {"read naming another instance", R"({"api":1,"instance":"1-1","command":{"op":"capabilities"}})",
         error_text("rejected", "Wrong or missing instance identity")},
        {"stale revision", R"({"api":1,"revision":4,"command":{"op":"capabilities"}})",
         error_text("rejected", "Stale state revision; inspect state")},
        {"export needs no instance",
         R"({"api":1,"revision":1,"command":{"op":"export_sheets","session":0,"sheets":[0],"format":"png","path":"/tmp/x.png"}})",
         error_text("rejected", "Stale document session")},
        {"a read without a file", R"({"api":1,"command":{"op":"viewpoint"}})", error_text("rejected", "No file is open")},
    };
    std::string input;
    for (const Case& c : cases) input += std::string(c.line) + "\n";
    // One process answers all the rows in turn, so each refusal must leave the session as the next
    // row expects it.
    auto r = serve(input);
    EXPECT_EQ(r.exit_code, 0);
    const auto lines = lines_of(r.out);
    // Replies are matched to rows by position, so a missing or extra line has to stop the test
    // before the loop.
    ASSERT_EQ(lines.size(), std::size(cases)) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(error_of(lines[i]), cases[i].expected) << cases[i].name;
        // Revision 1 on every line shows that no refusal advanced the state. The text can be
        // matched as a tail because "result" and "revision" sort last among the reply's keys.
        EXPECT_NE(lines[i].find(R"("result":null,"revision":1})"), std::string::npos) << lines[i];
    }
}

TEST(HeadlessProcess, DecodingFailuresNameTheExpectedShape) {
    struct Case {
        std::string_view line;
        // A part of the decoder's message, looked for anywhere in the error. The rest of the
        // wording is free to change.
        std::string_view names;
    };
    const Case cases[] = {
        {R"({"api":1,"command":{"op":true}})", "variant identifier"},
        {R"({"api":1,"command":{"op":"navigate","action":"fit"}})", "adjacently tagged enum Navigation"},
        {R"({"api":1,"command":{"op":"navigate","action":{"action":"fly","value":3}}})", "struct variant Navigation::Fly"},
        {R"({"api":1,"command":7})", "internally tagged enum Command"},
    };
    std::string input;
    for (const Case& c : cases) input += std::string(c.line) + "\n";
    auto r = serve(input);
    const auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), std::size(cases)) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string error = error_of(lines[i]);
        EXPECT_TRUE(error.starts_with(R"({"code":"transport","detail":"Invalid control request: )")) << error;
        EXPECT_NE(error.find(cases[i].names), std::string::npos) << error;
        // The revision is null here, unlike the refusals above, which decoded well and report
        // revision 1.
        EXPECT_NE(lines[i].find(R"("result":null,"revision":null})"), std::string::npos) << lines[i];
    }
}

// Two sessions run side by side so that each identity can be matched to its own process id. The
// second one's request is a mutation that names no instance, and its reply must carry the identity
// all the same.
TEST(HeadlessProcess, IdentityIsThisProcessAndEchoedForMutations) {
    korvel_testkit::Child first(tavlix(), {"--agent-stdio"});
    korvel_testkit::Child second(tavlix(), {"--agent-stdio"});
    ASSERT_TRUE(first.write(R"({"api":1,"command":{"op":"capabilities"}})"
                            "\n"));
    ASSERT_TRUE(second.write(R"({"api":1,"command":{"op":"still_cancel","job":0}})"
                             "\n"));
    auto a = first.read_line();
    auto b = second.read_line();
    ASSERT_TRUE(a && b);
    const std::string identity = instance_of(*a);
    EXPECT_TRUE(identity.starts_with(std::to_string(first.pid()) + "-")) << identity;
    EXPECT_TRUE(instance_of(*b).starts_with(std::to_string(second.pid()) + "-")) << *b;
    // The single hyphen separates the process id from the time, so the prefix checked above is the
    // whole process id and not a part of it.
    EXPECT_EQ(std::count(identity.begin(), identity.end(), '-'), 1);

    // A mutation naming this instance passes the instance check and reaches its operation.
    ASSERT_TRUE(first.write(R"({"api":1,"instance":")" + identity + R"(","revision":1,"command":{"op":"home"}})" + "\n"));
    auto home = first.read_line();
    ASSERT_TRUE(home);
    EXPECT_EQ(error_of(*home), "");
    EXPECT_NE(home->find(R"("result":{"operation":1,"status":"queued"})"), std::string::npos) << *home;

    // End of input is what makes a session exit, so both inputs are closed before either wait.
    first.close_input();
    second.close_input();
    EXPECT_EQ(first.wait(), 0) << first.err();
    EXPECT_EQ(second.wait(), 0) << second.err();
}

// The state reply of a session with no document, as an agent reads it: the whole line but for
// the instance identity and the session's elapsed time.
constexpr std::string_view state_with_no_document =
    R"js({"api":1,"instance":"@","result":{"diagnostics":{"admitted_model_meshes":0,"backend":"Headless (no window or renderer)",)js"
    R"js("camera_fallback":null,"cpu_frame_ms":null,"detail":null,"drawing_overlay":null,"driver_gpu_bytes":null,)js"
    R"js("environment_fallbacks":null,"fallbacks":null,"fps_origin":"application-frame intervals, recent half-second window",)js"
    R"js("frame_limit_fps":30,"gpu_frame_ms":null,"host_elapsed_ms":@,"materials":null,"model_meshes":null,)js"
    R"js("model_rendering":null,"model_viewport":{"displayable":false,"renderer_visible":false,"texture_attached":false,)js"
    R"js("updating_drawing":false},"pdf_engine":@,"phase_timings":null,"process_rss_bytes":null,"reader_busy":false,)js"
    R"js("reader_timings_ms":{"combined_source_decode_prepare":null,"generation":0,"origin":"current reader request",)js"
    R"js("request_elapsed":null},"resource_memory_bytes":{"cpu_accounted":0,"gpu_accounted":0,"gpu_pending_release":0},)js"
    R"js("sheet_cache_bytes":{"cpu_accounted":0,"gpu_accounted":0,"gpu_pending_release":0},)js"
    R"js("sheet_native_images":{"format_order":["astc4x4_srgb","bc7_srgb","etc2_rgba_srgb"],"resident_counts":[0,0,0]},)js"
    R"js("show_fps":false,"textures":null,"unavailable_reason":"Separate decode/upload/resource probes are not )js"
    R"js(instrumented by this adapter","viewer_fps":null},"environment":{"ambient":350.0,"background":"white",)js"
    R"js("enhanced_shading":true,"illuminance_lux":10000.0,"shadow_cascades":2,"shadow_map_limit":8192,)js"
    R"js("shadow_map_limited":false,"shadow_map_requested_size":4096,"shadow_map_size":4096,"shadow_quality":"high",)js"
    R"js("shadows":true,"sun_degrees":[240.0,35.0],"sun_direction_render":[-0.4095759689807892,0.5735764503479004,)js"
    R"js(0.7094065546989441]},)js"
    R"js("flight":{"boosted":false,"capture_issue":null,"captured":false,"requested":false,"speed_mps":1.399999976158142},)js"
    R"js("generation":0,"home":true,"lighting":"lit","loading":null,"model_source_mapping":null,)js"
    R"js("render_options":{"effective":null,"occlusion_culling":null,"requested":{"frustum_culling":true,)js"
    R"js("instancing":true,"mipmaps":true,"occlusion_culling":true}},"render_scale":1.0,"render_target_physical":[1,1],)js"
    R"js("scale":1.0,"selected":null,"selection":{"element_info":null,"hint":"Read one with the element operation )js"
    R"js((get_element), using a model it names.","inspected":null},"session":null,"status":"Open a local VUVe project to begin",)js"
    R"js("sunlight":{"altitude_geometric_degrees":null,"azimuth_true_degrees":null,"bearing_degrees":null,)js"
    R"js("context_issue":null,"effective_offset_minutes":null,"fixed_offset_minutes":null,"following":false,)js"
    R"js("geographic":false,"instant_utc":null,"issue":null,"latitude":null,"longitude":null,)js"
    R"js("north_source_degrees":null,"summer_time":false},"view":null,"viewport_rect_physical":[0.0,0.0,0.0,0.0],)js"
    R"js("window_physical":[1280,720]},"revision":1})js";

// The line with the instance identity and the members named replaced by "@".
std::string masked(std::string line, std::initializer_list<std::string_view> members) {
    // The identity is masked in the text, before parsing, because it stands outside "result",
    // where the member paths below begin.
    line = std::regex_replace(line, identity_form, R"("instance":"@")");
    auto value = korvel_base::json::parse(line);
    if (!value || !value->is_object()) return line;
    Value* result = value->if_object()->find("result");
    if (!result || !result->is_object()) return line;
    // Each path is followed one name at a time. For "diagnostics.pdf_engine" the first round finds
    // the object "diagnostics" and keeps "pdf_engine" as the rest. The second round finds no dot,
    // so it replaces that member and stops.
    for (std::string_view path : members) {
        Value* at = result;
        std::string_view rest = path;
        while (at && at->is_object()) {
            const auto dot = rest.find('.');
            // Without a dot the position is npos, and substr then takes the whole rest as the last
            // name.
            Value* next = at->if_object()->find(rest.substr(0, dot));
            // A path that leads nowhere changes nothing. The comparison with the expected text
            // then fails and shows the line as it was.
            if (!next) {
                at = nullptr;
                break;
            }
            // The mark is inserted as already written text, so it appears as a bare @ without
            // quotes, just as in the expected state.
            if (dot == std::string_view::npos) {
                *next = korvel_base::json::Written{std::make_shared<const std::string>("@")};
                break;
            }
            at = next;
            rest = rest.substr(dot + 1);
        }
    }
    return korvel_base::json::to_text(*value);
}

TEST(HeadlessProcess, StateAndDiagnosticsWithNoDocument) {
    korvel_testkit::Child child(tavlix(), {"--agent-stdio"});
    const std::vector<std::string> requests{
        R"({"api":1,"command":{"op":"capabilities"}})", R"({"api":1,"command":{"op":"state"}})",
        R"({"api":1,"command":{"op":"state"}})", R"({"api":1,"revision":1,"command":{"op":"diagnostics"}})"};
    std::vector<std::string> replies;
    // Each request waits for its reply before the next is sent. Sent all at once, the two state
    // requests could be answered in the same millisecond and the pause would have no effect.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // The second state comes later in the session's time.
        if (i == 2) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_TRUE(child.write(requests[i] + "\n"));
        auto line = child.read_line();
        ASSERT_TRUE(line) << requests[i];
        ASSERT_TRUE(line->ends_with("\n"));
        replies.push_back(line->substr(0, line->size() - 1));
    }
    child.close_input();
    EXPECT_EQ(child.wait(), 0) << child.err();

    // The PDF engine's status names this build's folder; it is compared on its own below.
    const std::initializer_list<std::string_view> moving{"diagnostics.host_elapsed_ms", "diagnostics.pdf_engine"};
    EXPECT_EQ(masked(replies[1], moving), state_with_no_document);
    EXPECT_EQ(masked(replies[2], moving), state_with_no_document);
    auto first = korvel_base::json::parse(replies[1]);
    auto second = korvel_base::json::parse(replies[2]);
    ASSERT_TRUE(first && second);
    const auto elapsed = [](const Value& reply) {
        return reply.if_object()->find("result")->if_object()->find("diagnostics")->if_object()->find("host_elapsed_ms");
    };
    // The times are whole milliseconds, and the comparison is strict. The 30 ms pause between the
    // two requests is what guarantees a difference.
    EXPECT_LT(*elapsed(*first)->if_number()->as_u64(), *elapsed(*second)->if_number()->as_u64());
    const Value& state = *first->if_object()->find("result");
    // The status is asked for again in this process and must equal what the child reported.
    EXPECT_EQ(*state.if_object()->find("diagnostics")->if_object()->find("pdf_engine"),
              Value(platform::pdfium::status()));
    const auto& direction = *state.if_object()->find("environment")->if_object()->find("sun_direction_render");
    // 240 and 35 are the sun_degrees of the expected state, so the direction in the reply is
    // checked against the function as well as against the fixed text.
    const std::array<float, 3> expected = control::environment::sun_direction_render(240, 35);
    EXPECT_EQ(direction, korvel_base::json::Value(korvel_base::json::Array{Value(expected[0]), Value(expected[1]), Value(expected[2])}));
    // The diagnostics reply is the state's own member at its time, under the same revision.
    auto diagnostics = korvel_base::json::parse(replies[3]);
    ASSERT_TRUE(diagnostics);
    EXPECT_EQ(error_of(replies[3]), "");
    EXPECT_EQ(*diagnostics->if_object()->find("revision"), Value(1));
    // 29 is the number of members under "diagnostics" in state_with_no_document, so a change to
    // one must be made in both.
    EXPECT_EQ(diagnostics->if_object()->find("result")->if_object()->size(), 29u);

    // Every request validates against the schema this session gave with its capabilities.
    auto capabilities = korvel_base::json::parse(replies[0]);
    ASSERT_TRUE(capabilities);
    const Value& schema = *capabilities->if_object()->find("result")->if_object()->find("commands");
    std::vector<std::string> commands;
    // The schema describes the command alone, so the envelope with api and revision is taken off
    // first. Verdicts come back in the order of the commands.
    for (const std::string& request : requests)
        commands.push_back(korvel_base::json::to_text(*korvel_base::json::parse(request)->if_object()->find("command")));
    auto verdicts = korvel_control::testing::validate_with_python(schema, commands);
    // Everything above has been checked by now. Without the validator the test is reported as
    // skipped, and only the schema check is lost.
    if (verdicts.unavailable) GTEST_SKIP() << *verdicts.unavailable;
    ASSERT_FALSE(verdicts.failure) << *verdicts.failure;
    for (std::size_t i = 0; i < commands.size(); ++i) EXPECT_TRUE(verdicts.valid[i]) << commands[i] << ": " << verdicts.reasons[i];
}

// One request and its reply over a running session: the parsed reply, the line as written.
struct Exchange {
    Value reply;
    std::string line;
    // Points into this exchange's own reply, so it's valid only as long as the exchange lives.
    // Null when the reply has no such member.
    const Value* result() const { return reply.is_object() ? reply.if_object()->find("result") : nullptr; }
    // For replies that carry a number. A request that couldn't be decoded is answered with a null
    // revision, which this can't read.
    std::uint64_t revision() const { return *reply.if_object()->find("revision")->if_number()->as_u64(); }
};

// Writes one request and blocks for one line, which keeps requests and replies in step. Gives
// nothing when the program can't be written to, has closed its output or answers with something
// other than a JSON object.
std::optional<Exchange> ask(korvel_testkit::Child& child, const std::string& request) {
    if (!child.write(request + "\n")) return std::nullopt;
    auto line = child.read_line();
    if (!line) return std::nullopt;
    if (line->ends_with("\n")) line->pop_back();
    auto value = korvel_base::json::parse(*line);
    if (!value || !value->is_object()) return std::nullopt;
    return Exchange{std::move(*value), *line};
}

// Leaves out the revision, so the request isn't tied to the state the caller last saw. The command
// must be a complete JSON object, as it's pasted in unchanged.
std::string mutation(const std::string& identity, std::string_view command) {
    return R"({"api":1,"instance":")" + identity + R"(","command":)" + std::string(command) + "}";
}

// Gives the member as JSON text, so strings keep their quotes: a settled status reads "settled"
// with them. A missing member gives "(none)", which stays distinct from a member that is null.
std::string member_text(const Value* object, std::string_view key) {
    if (!object || !object->is_object()) return "(none)";
    const Value* member = object->if_object()->find(key);
    return member ? korvel_base::json::to_text(*member) : "(none)";
}

TEST(HeadlessProcess, HomeAndLightingAreOperationsAgentsPollAndCancel) {
    korvel_testkit::Child child(tavlix(), {"--agent-stdio"});
    std::vector<std::string> sent;
    // Keeps each request so that all of them can be validated against the schema after the session
    // has ended.
    auto send = [&](const std::string& request) {
        sent.push_back(request);
        return ask(child, request);
    };
    auto capabilities = send(R"({"api":1,"command":{"op":"capabilities"}})");
    ASSERT_TRUE(capabilities);
    const std::string identity = instance_of(capabilities->line);
    // A copy, since the check against it comes at the very end of the test.
    const Value schema = *capabilities->result()->if_object()->find("commands");

    auto home = send(mutation(identity, R"({"op":"home"})"));
    ASSERT_TRUE(home);
    EXPECT_EQ(member_text(home->result(), "operation"), "1") << home->line;
    EXPECT_EQ(korvel_base::json::to_text(*home->result()), R"({"operation":1,"status":"queued"})");

    // Polling reaches "settled" within a bounded number of requests (the home page is at rest).
    std::optional<Exchange> polled;
    // Up to 200 polls with 5 ms between them allow at least a second. The status is asserted after
    // the loop, so running out of polls fails with the last reply shown.
    for (int i = 0; i < 200; ++i) {
        polled = send(R"({"api":1,"command":{"op":"operation","operation":1}})");
        ASSERT_TRUE(polled);
        if (member_text(polled->result(), "status") == R"("settled")") break;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(member_text(polled->result(), "status"), R"("settled")") << polled->line;
    const auto& status = *polled->result()->if_object();
    std::vector<std::string> keys;
    for (const auto& [key, value] : status) keys.emplace_back(key);
    // Compared in order as well as in content, since the writer sorts an object's keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"detail", "elapsed_ms", "generation", "operation", "presented_ms", "reason",
                                              "revision", "settled_ms", "status", "timing_origin"}));
    EXPECT_EQ(member_text(polled->result(), "operation"), "1");
    EXPECT_EQ(member_text(polled->result(), "detail"), "null");
    EXPECT_EQ(member_text(polled->result(), "reason"), "null");
    EXPECT_EQ(member_text(polled->result(), "timing_origin"), R"j("accepted application dispatch (excludes host startup)")j");
    EXPECT_NE(member_text(polled->result(), "settled_ms"), "null");

    // Number 99 has not been given out at this point. A poll and a cancel of it are refused with
    // different texts, so the two paths are told apart.
    auto unknown = send(R"({"api":1,"command":{"op":"operation","operation":99}})");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(error_of(unknown->line), error_text("rejected", "Operation expired or unknown in this instance"));
    auto cancel_unknown = send(mutation(identity, R"({"op":"cancel","operation":99})"));
    ASSERT_TRUE(cancel_unknown);
    EXPECT_EQ(error_of(cancel_unknown->line), error_text("rejected", "Unknown/expired operation"));
    // Operation 1 is known but settled, and a home is no load, so it can't be canceled. The
    // refused cancels take no operation number either: the lighting change below is still number
    // 2.
    auto cancel_settled = send(mutation(identity, R"({"op":"cancel","operation":1})"));
    ASSERT_TRUE(cancel_settled);
    EXPECT_EQ(error_of(cancel_settled->line), error_text("rejected", "Only the identified pending load can be canceled"));

    // Unlit: the reply's own revision is past the one before it, and the state reads "unlit".
    const std::uint64_t before = cancel_settled->revision();
    auto unlit = send(mutation(identity, R"({"op":"lighting","lit":false})"));
    ASSERT_TRUE(unlit);
    EXPECT_EQ(korvel_base::json::to_text(*unlit->result()), R"({"operation":2,"status":"queued"})");
    EXPECT_GT(unlit->revision(), before);
    // The operation was only reported as queued, yet the very next request must already see its
    // effect.
    auto state = send(R"({"api":1,"command":{"op":"state"}})");
    ASSERT_TRUE(state);
    EXPECT_EQ(member_text(state->result(), "lighting"), R"("unlit")");

    // A second home supersedes the lighting operation and the first home.
    auto again = send(mutation(identity, R"({"op":"home"})"));
    ASSERT_TRUE(again);
    EXPECT_EQ(korvel_base::json::to_text(*again->result()), R"({"operation":3,"status":"queued"})");
    // Operation 1 had settled long before, so this also shows that a finished operation still
    // changes to superseded.
    for (std::string_view id : {"1", "2"}) {
        auto old = send(R"({"api":1,"command":{"op":"operation","operation":)" + std::string(id) + "}}");
        ASSERT_TRUE(old);
        EXPECT_EQ(member_text(old->result(), "status"), R"("superseded")") << id;
    }

    // 129 operations in all: the oldest is pruned, the next one still known.
    for (int i = 0; i < 126; ++i) ASSERT_TRUE(ask(child, mutation(identity, R"({"op":"home"})")));
    auto first = send(R"({"api":1,"command":{"op":"operation","operation":1}})");
    // Operation 2 is the oldest one left, so finding it shows that exactly one was dropped.
    auto second = send(R"({"api":1,"command":{"op":"operation","operation":2}})");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(error_of(first->line), error_text("rejected", "Operation expired or unknown in this instance"));
    EXPECT_EQ(error_of(second->line), "");
    EXPECT_EQ(member_text(second->result(), "operation"), "2");

    child.close_input();
    EXPECT_EQ(child.wait(), 0) << child.err();

    // Every request validates against the schema this session gave with its capabilities.
    std::vector<std::string> commands;
    for (const std::string& request : sent)
        commands.push_back(korvel_base::json::to_text(*korvel_base::json::parse(request)->if_object()->find("command")));
    auto verdicts = korvel_control::testing::validate_with_python(schema, commands);
    if (verdicts.unavailable) GTEST_SKIP() << *verdicts.unavailable;
    ASSERT_FALSE(verdicts.failure) << *verdicts.failure;
    for (std::size_t i = 0; i < commands.size(); ++i) EXPECT_TRUE(verdicts.valid[i]) << commands[i] << ": " << verdicts.reasons[i];
}

// ---- The session in this process, over pipes ----

struct Pipe {
    // Owns both ends. Resetting the write end is how a test signals the end of the input.
    korvel_base::UniqueFd read, write;
};
Pipe make_pipe() {
    int fds[2];
    // Close-on-exec keeps the ends out of any program started meanwhile. An inherited write end
    // would hold the pipe open, and the reader would never see the end of its input.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    return {korvel_base::UniqueFd(fds[0]), korvel_base::UniqueFd(fds[1])};
}

// Runs a whole session on a thread of its own while the test plays the agent at the other ends of
// two pipes. Unlike the child process, it takes session options, so a test can set the clock and
// the deadlines.
class InProcess {
public:
    explicit InProcess(control::stdio_session::Options options) {
        Config config;
        // The source and the sink are given bare descriptors while the pipes stay in this object,
        // so the pipes must outlive the thread.
        config.input = std::make_unique<korvel_control::endpoint::FdSource>(in_.read.get());
        config.output = std::make_unique<korvel_control::endpoint::FdSink>(out_.write.get());
        config.session = std::move(options);
        // The config is moved into the thread, and the lambda is mutable so that it can move it on
        // into run. The result is written by that thread and may be read only after the join.
        thread_ = std::thread([this, config = std::move(config)]() mutable { result_ = run(std::move(config)); });
    }
    // Ends the session when a test leaves without calling finish. Destroying a thread that is
    // still joinable would terminate the program.
    ~InProcess() {
        if (thread_.joinable()) finish();
    }

    // Sends one line and blocks until its reply has come, without the line feed. If the session
    // closes its output first, the result is whatever had arrived, possibly nothing.
    std::string exchange(std::string_view line) {
        EXPECT_TRUE(korvel_base::write_all(in_.write.get(), std::string(line) + "\n"));
        std::string reply;
        std::uint8_t byte = 0;
        while (true) {
            // Reads one byte at a time so that nothing after the line feed is taken from the pipe
            // and lost to the next exchange.
            auto n = korvel_base::read_some(out_.read.get(), std::span(&byte, 1));
            if (!n || *n == 0) break;
            if (byte == '\n') break;
            reply.push_back(static_cast<char>(byte));
        }
        return reply;
    }

    std::expected<void, std::string> finish() {
        // Closing the input must come before the join, since the session runs until its input ends
        // and the join would otherwise wait forever. Call this once: a second join of the same
        // thread throws.
        in_.write.reset();
        thread_.join();
        return result_;
    }

private:
    Pipe in_ = make_pipe();
    Pipe out_ = make_pipe();
    std::expected<void, std::string> result_;
    // Declared last, after the pipes and the result that the thread uses, so those are built
    // before it and destroyed after it.
    std::thread thread_;
};

TEST(HeadlessInProcess, DeadlinesOnTheEndpointClock) {
    {
        // Already past when it is queued.
        control::stdio_session::Options options;
        // A negative deadline lies before the moment of queuing, so the request is late on any
        // clock and no timing is involved.
        options.endpoint.request_deadline = -1ns;
        InProcess session(std::move(options));
        EXPECT_EQ(error_of(session.exchange(R"({"api":1,"command":{"op":"capabilities"}})")),
                  error_text("expired", "Request expired before dispatch"));
        EXPECT_TRUE(session.finish());
    }
    {
        // Due exactly when it is dispatched: a clock that does not move.
        control::stdio_session::Options options;
        auto clock = std::make_shared<korvel_base::FakeClock>();
        options.endpoint.clock = clock;
        // With the clock standing still, the deadline and the dispatch fall on the same instant.
        // The request must still be answered, so it expires only once the deadline has passed, not
        // when it's reached.
        options.endpoint.request_deadline = 0ns;
        options.endpoint.reply_wait = 24h;
        InProcess session(std::move(options));
        const std::string reply = session.exchange(R"({"api":1,"command":{"op":"capabilities"}})");
        EXPECT_EQ(error_of(reply), "");
        EXPECT_NE(reply.find(R"(,"build":"1.2.0",)"), std::string::npos);
        // The identity's time is the clock's wall time.
        EXPECT_NE(instance_of(reply).find("-1700000000000000000"), std::string::npos) << instance_of(reply);
        EXPECT_TRUE(session.finish());
    }
}

// Here run is called on the test's own thread while the write end of the input stays open. It must
// therefore return because starting failed, as it would otherwise wait for requests that never
// come. Neither start gets as far as using the pipes, so both share one pair.
TEST(HeadlessInProcess, StartFailuresEndTheRun) {
    Pipe in = make_pipe(), out = make_pipe();
    auto start_with = [&](control::stdio_session::Options options) {
        Config config;
        config.input = std::make_unique<korvel_control::endpoint::FdSource>(in.read.get());
        config.output = std::make_unique<korvel_control::endpoint::FdSink>(out.write.get());
        config.session = std::move(options);
        return run(std::move(config));
    };
    control::stdio_session::Options refused;
    auto spawner = std::make_shared<korvel_base::RefusingSpawner>(EAGAIN);
    refused.spawner = spawner;
    auto no_thread = start_with(refused);
    ASSERT_FALSE(no_thread);
    EXPECT_EQ(no_thread.error(), korvel_base::IoError::from_errno(EAGAIN).text());
    // A single name shows that the start gave up at the first thread it was refused.
    EXPECT_EQ(spawner->refused(), std::vector<std::string>{"korvel-control-pipes"});

    control::stdio_session::Options before_1970;
    auto clock = std::make_shared<korvel_base::FakeClock>();
    // The identity contains the wall time counted from 1970, so one second before that there is no
    // number to write and the session can't start.
    clock->set_wall(korvel_base::WallTime(-1s));
    before_1970.endpoint.clock = clock;
    auto no_identity = start_with(before_1970);
    ASSERT_FALSE(no_identity);
    EXPECT_EQ(no_identity.error(), "system time is earlier than 1970-01-01T00:00:00Z");
}

// ---- The wait between turns ----

TEST(HeadlessTurns, WaitIsTheRepaintDelayCappedAt250ms) {
    // No requested repaint gives the full 250 ms, so an idle session still takes a turn four times
    // a second.
    EXPECT_EQ(wait_time(std::nullopt), 250ms);
    EXPECT_EQ(wait_time(0ns), 0ns);
    EXPECT_EQ(wait_time(16ms), 16ms);
    EXPECT_EQ(wait_time(250ms), 250ms);
    EXPECT_EQ(wait_time(10s), 250ms);
    // The longest possible delay must be capped like any other and not overflow on the way.
    EXPECT_EQ(wait_time(Duration::max()), 250ms);
}

TEST(HeadlessTurns, WakeUpsCollapseIntoOneTurn) {
    korvel_base::FakeClock clock;
    WakeChannel channel;
    auto wake = channel.callback();
    for (int i = 0; i < 5; ++i) wake();
    // The pending wake-up ends the wait without the clock moving; the others were dropped, so the
    // next wait lasts until its timeout.
    channel.wait(250ms, clock);
    std::thread waiter([&] { channel.wait(250ms, clock); });
    // Waits until the thread is really asleep on the clock. If the clock moved first, the wait
    // would start after the advance and never end, because nothing moves the clock again.
    ASSERT_TRUE(clock.wait_for_waiters(1));
    clock.advance(250ms);
    waiter.join();

    // A wake-up from another thread ends a wait at once.
    std::thread sleeper([&] { channel.wait(24h, clock); });
    ASSERT_TRUE(clock.wait_for_waiters(1));
    std::thread([wake] { wake(); }).join();
    sleeper.join();
}

// ---- The frame's steps ----

TEST(HeadlessFrame, RunsItsStepsInOrderAndNoStatusBarAtHome) {
    struct Case {
        bool home;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {false, {"memory", "handle", "dispatch", "sunlight", "model", "images", "status", "pace", "snapshot"}},
        // At home the requests are still carried out and the snapshot kept current.
        {true, {"memory", "handle", "dispatch", "sunlight", "model", "images", "pace", "snapshot"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> order;
        // Makes a step that records its own name. The name is captured by copy because the step
        // outlives this call, while the order is shared by reference among all of them.
        const auto step = [&](std::string name) { return [&order, name] { order.push_back(name); }; };
        // The steps are given by position, so they must stay in the order of the FrameSteps
        // fields. The last entry isn't a step but the question whether the home page is showing,
        // and a yes leaves out "status" alone.
        FrameSteps steps{step("memory"), step("handle"), step("dispatch"), step("sunlight"), step("model"), step("images"),
                         step("status"), step("pace"), step("snapshot"), [&] { return c.home; }};
        frame(steps);
        EXPECT_EQ(order, c.order) << c.home;
    }
    // Missing steps are skipped.
    std::vector<std::string> order;
    // All but one member is left empty, the home question included, so frame must test each of
    // them before calling it.
    FrameSteps some;
    some.dispatch = [&] { order.push_back("dispatch"); };
    frame(some);
    EXPECT_EQ(order, (std::vector<std::string>{"dispatch"}));
}

}  // namespace
}  // namespace headless_session_test
}  // namespace host::headless
