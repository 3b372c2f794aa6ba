// Agents set how a model looks and what is placed in it: render options, the environment and
// the geographic sun, the appearance pages, drawings placed in the model and sheet links shown
// in 3D; in this process over a scripted model, and over the real program's standard streams.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "control/actions.hpp"
#include "control/appearance.hpp"
#include "control/environment.hpp"
#include "control/operation_status.hpp"
#include "control/operations.hpp"
#include "control/snapshot.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_content/model_textures.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "schema_validator.hpp"
#include "scripted_reader.hpp"

namespace agent_look_test {
namespace {

using korvel_base::json::Value;
using korvel_control::Command;
using korvel_testkit::TempDir;
using namespace std::chrono_literals;

std::string text(const Value& value) { return korvel_base::json::to_text(value); }
// An absent value reads "(none)", whereas a JSON null reads "null"; the tests below rely on
// telling the two apart.
std::string text_of(const Value* value) { return value ? text(*value) : std::string("(none)"); }
// Accepts null and values that are not objects, so lookups can be chained and checked once at the
// end. The pointer leads into the object, which must outlive it.
const Value* member(const Value* object, std::string_view key) {
    if (!object || !object->is_object()) return nullptr;
    return object->if_object()->find(key);
}

// Swallows repaint and flight requests: these tests run no frame loop, and move the frame counters
// by hand where an operation needs them.
class QuietUi final : public control::UiPort {
public:
    float pixels_per_point() const override { return 1; }
    void request_repaint() override {}
    void request_repaint_after(korvel_base::Duration) override {}
    void clear_flight_request() override {}
};

// ---- In this process: a scripted model on view ----

korvel_vuve::Guid guid_of(std::uint8_t first) {
    korvel_vuve::Guid id;
    // The bytes rise by 0x11 and wrap at 256, which makes the identities easy to tell apart in the
    // expected text: `guid_of(1)` starts with 01 and ends with ef, 00.
    for (std::size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = static_cast<std::uint8_t>(first + i * 0x11);
    return id;
}

// Three materials (the first textured and drawn by two meshes, the last double-sided) and 250
// textures, the first a prepared 4 × 2 use of three levels with hard-edged alpha.
std::shared_ptr<korvel_app::model::scene::Scene> inventory_scene() {
    using korvel_vuve::model::ModelMaterial;
    auto appearance = std::make_shared<korvel_vuve::model::ModelAppearance>();
    // The first material alone has a texture binding, so the page gives it texture 0 and the
    // others null. Its opacity becomes the fourth number of `rgba`.
    appearance->materials = {ModelMaterial{.texture_binding = 0, .identity = guid_of(0), .color = {1, 0.5f, 0.25f}, .opacity = 0.75f},
                             ModelMaterial{.identity = guid_of(1)}, ModelMaterial{.identity = guid_of(2), .double_sided = true}};
    namespace mt = korvel_content::model_textures;
    // Static, so that the ledger outlives the returned scene, whose texture table keeps leases
    // admitted against it.
    static korvel_content::reservation::ResourceLedger ledger{1ull << 30, 1ull << 30, false};
    const korvel_content::preparation_budget::PreparationBudget budget{ledger};
    auto table = std::make_shared<korvel_content::resident::TextureTable>();
    table->textures.push_back(mt::PreparedTexture{{}, *mt::admit(budget, 16), {4, 2}, 0, mt::TextureEncoding::rgba8()});
    mt::TextureAssignment use{.alpha = {.lease = *mt::admit(budget, 16)}, .texture = 0};
    use.alpha.extent = {4, 2};
    // Three levels of a 4 × 2 picture are 4 × 2, 2 × 1 and 1 × 1: 11 pixels of four bytes, the 44
    // `decoded_rgba_bytes` expected below.
    use.alpha.levels = 3;
    // With this flag set, the page is expected to report `has_alpha` true and `has_translucency`
    // false.
    use.alpha.translucent = true;
    table->assignments.push_back(std::move(use));
    appearance->texture_images.push_back(std::make_shared<korvel_content::resident::ResidentTexture>(guid_of(3), table, 0));
    // Starts at 1 because the resident texture already took index 0. These 249 share one identity
    // and have no prepared pixels, so the page gives them zero sizes.
    for (int i = 1; i < 250; ++i)
        appearance->texture_images.push_back(std::make_shared<korvel_vuve::model::TextureImage>(guid_of(4)));
    appearance->notes = {"Texture 7 fell back to its colour"};
    auto scene = std::make_shared<korvel_app::model::scene::Scene>();
    scene->appearance = appearance;
    // The batches decide `mesh_bindings`. One counts for its material when its flag is set, so
    // batch 2 adds nothing although it names material 0; the materials end with 2, 0 and 1
    // bindings.
    std::vector<korvel_app::model::scene::SceneBatch> batches(4);
    batches[0].material_flag = batches[1].material_flag = 1;  // material 0 twice
    batches[2].material = 0;                                  // no material range
    batches[3].material_flag = 1;
    batches[3].material = 2;
    scene->instances = std::make_shared<const std::vector<korvel_app::model::scene::SceneBatch>>(std::move(batches));
    return scene;
}

// The order of the members matters. `app` is built by `make`, which writes `reader`; were `reader`
// declared after `app`, its null initialiser would run later and wipe the pointer.
struct Harness {
    korvel_app::testing::ScriptedReader* reader = nullptr;
    korvel_app::application::Application app = make();
    // The sending end of the channel is dropped at once: no request arrives through it, as the
    // tests hand their commands to `run`.
    control::ControlState control = control::session_state(
        korvel_base::Channel<korvel_control::QueuedRequest>::unbounded().second, control::EndpointKind::StandardStreams,
        "7-1", std::make_shared<korvel_base::FakeClock>());
    QuietUi ui;
    control::HostRecord host{1280, 720};

    korvel_app::application::Application make() {
        auto scripted = std::make_unique<korvel_app::testing::ScriptedReader>();
        // The raw pointer is taken before ownership moves into the application, and stays usable
        // for as long as `app` holds the reader.
        reader = scripted.get();
        return korvel_app::application::Application::create(std::move(scripted));
    }
    // Model occurrence 2 of document session 4 on view.
    void show_model(std::shared_ptr<korvel_app::reader::ResidentModel> model) {
        // Edits the scripted reader's state directly; no file is opened. Session 4 and occurrence
        // 2 are the numbers a request must name to match.
        auto& state = reader->edit();
        state.content_kind = korvel_app::reader::ContentKind::Model;
        state.document_revision = 4;
        model->identity = 2;
        state.resident_model = std::move(model);
        app.home_shown = false;
        app.model_shown = true;
    }
    // Executes the command at once in this process, past the JSON decoding and the instance check
    // that the real program's tests go through.
    control::actions::ArmResult run(Command::Value op) { return control::actions::execute(control, Command{std::move(op)}, app, ui, host); }
};

TEST(AgentAppearance, OnePageOfEachListUnderOneOffset) {
    Harness h;
    auto model = std::make_shared<korvel_app::reader::ResidentModel>();
    model->scene = inventory_scene();
    h.show_model(model);
    const auto page = [&](std::uint64_t session, std::size_t occurrence, std::size_t offset, std::size_t limit) {
        return h.run(Command::Appearance{.session = session, .occurrence = occurrence, .offset = offset, .limit = limit});
    };

    struct Refused {
        std::uint64_t session;
        std::size_t occurrence, offset, limit;
        std::string_view message;
    };
    // Some rows break two rules at once to fix the order of the checks: session, then limit, then
    // model. The last asks for offset 251 where the longer list has 250 entries.
    const Refused refused[] = {
        {5, 2, 0, 0, "Stale document session"},  // the session before the limit
        {4, 2, 0, 0, "Page limit must be 1..100"},
        {4, 9, 0, 101, "Page limit must be 1..100"},  // the limit before the model
        {4, 9, 0, 100, "No matching active model"},
        {4, 2, 251, 100, "Appearance page exceeds inventory"},
    };
    for (const Refused& r : refused) {
        auto result = page(r.session, r.occurrence, r.offset, r.limit);
        ASSERT_FALSE(result) << r.message;
        EXPECT_EQ(result.error().message, r.message);
        EXPECT_EQ(result.error().code, korvel_control::ControlErrorCode::Rejected);
    }

    struct Page {
        std::size_t offset, limit;
        std::size_t materials;
        std::size_t first_texture, textures;
    };
    // One offset pages both lists, 3 materials and 250 textures. At 200 the materials have run out
    // and 50 textures remain; 250, the end itself, is an empty page and no error; at 2 one
    // material is left beside a full hundred textures.
    for (const Page& p : {Page{0, 2, 2, 0, 2}, Page{200, 100, 0, 200, 50}, Page{250, 100, 0, 0, 0}, Page{2, 100, 1, 2, 100}}) {
        SCOPED_TRACE(p.offset);
        auto result = page(4, 2, p.offset, p.limit);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(member(&*result, "materials")->if_array()->size(), p.materials);
        const auto& textures = *member(&*result, "textures")->if_array();
        ASSERT_EQ(textures.size(), p.textures);
        // The index counts from the start of the inventory, not of the page. An empty page has no
        // first entry to look at.
        if (p.textures) EXPECT_EQ(text_of(member(&textures.front(), "index")), std::to_string(p.first_texture));
        // What does not depend on the page.
        EXPECT_EQ(text_of(member(&*result, "material_total")), "3");
        EXPECT_EQ(text_of(member(&*result, "texture_total")), "250");
        EXPECT_EQ(text_of(member(&*result, "fallbacks")), R"(["Texture 7 fell back to its colour"])");
    }

    auto first = page(4, 2, 0, 2);
    ASSERT_TRUE(first);
    // The whole text is compared, so a renamed, added or dropped member fails here. Texture 1
    // shows what a picture without resident data reports: zero sizes, no levels and no alpha.
    EXPECT_EQ(text(*first),
              R"({"fallbacks":["Texture 7 fell back to its colour"],"material_total":3,"materials":[)"
              R"({"double_sided":false,"index":0,"mesh_bindings":2,"rgba":[1.0,0.5,0.25,0.75],)"
              R"("source_id":"00112233-4455-6677-8899-aabbccddeeff","texture":0},)"
              R"({"double_sided":false,"index":1,"mesh_bindings":0,"rgba":[0.0,0.0,0.0,1.0],)"
              R"("source_id":"01122334-4556-6778-899a-abbccddeef00","texture":null}],)"
              R"("occurrence":2,"offset":0,"provenance":"normalized source appearance; unknown shader/glass/cutout )"
              R"(semantics remain unsupported","session":4,"texture_total":250,"textures":[)"
              R"({"decoded_rgba_bytes":44,"has_alpha":true,"has_translucency":false,"height":2,"index":0,"mips":3,)"
              R"("source_id":"03142536-4758-697a-8b9c-adbecfe0f102","variant":"production selected embedded mip chain","width":4},)"
              R"({"decoded_rgba_bytes":0,"has_alpha":false,"has_translucency":false,"height":0,"index":1,"mips":0,)"
              R"("source_id":"04152637-4859-6a7b-8c9d-aebfd0e1f203","variant":"production selected embedded mip chain","width":0}]})");
    // Material 2 again has its own index although it is the first on this page, and it is the
    // double-sided one.
    auto last = page(4, 2, 2, 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(text(*member(&*last, "materials")),
              R"([{"double_sided":true,"index":2,"mesh_bindings":1,"rgba":[0.0,0.0,0.0,1.0],)"
              R"("source_id":"02132435-4657-6879-8a9b-acbdcedff001","texture":null}])");

    // A model without a scene has empty lists; the model view gone is no matching model.
    auto bare = std::make_shared<korvel_app::reader::ResidentModel>();
    // Replaces the model on view under the same session and occurrence. Its scene is null, which
    // must read as an empty inventory.
    h.show_model(bare);
    auto empty = page(4, 2, 0, 100);
    ASSERT_TRUE(empty);
    EXPECT_EQ(text_of(member(&*empty, "materials")), "[]");
    EXPECT_EQ(text_of(member(&*empty, "texture_total")), "0");
    // The resident model is still in the reader's state here; what the request needs is the model
    // on view.
    h.app.model_shown = false;
    EXPECT_EQ(page(4, 2, 0, 100).error().message, "No matching active model");
}

TEST(AgentEnvironment, QualityNamesAndAliases) {
    using Quality = korvel_control::shadow::ShadowQuality;
    // Names match by exact case and an empty name is none. A resolution has to be one of the four
    // aliases: 3000 is not rounded to a neighbour, and the powers of two on either side, 1024 and
    // 32768, are refused.
    const std::pair<Quality, std::optional<std::uint8_t>> cases[] = {
        {{Quality::Name{"low"}}, 0},        {{Quality::Name{"very-high"}}, 3}, {{Quality::Name{"extreme"}}, 5},
        {{Quality::Name{"High"}}, std::nullopt}, {{Quality::Name{""}}, std::nullopt},
        {{Quality::Resolution{2048}}, 0},   {{Quality::Resolution{4096}}, 2},   {{Quality::Resolution{8192}}, 4},
        {{Quality::Resolution{16384}}, 5},  {{Quality::Resolution{1024}}, std::nullopt},
        {{Quality::Resolution{3000}}, std::nullopt}, {{Quality::Resolution{32768}}, std::nullopt},
        {{Quality::Resolution{0}}, std::nullopt},
    };
    for (const auto& [quality, index] : cases)
        EXPECT_EQ(control::environment::quality_index(quality), index) << text(korvel_control::shadow::to_json(quality));
}

TEST(AgentEnvironment, BackgroundsResetAndTheQualityPreset) {
    Harness h;
    // The test keeps its own pointer, because it changes the published lighting of this same model
    // further down, while the model is on view.
    auto model = std::make_shared<korvel_app::reader::ResidentModel>();
    model->lighting.background = 1;  // black, with a sun of its own and two pictures
    model->lighting.sun = std::array<float, 2>{10, 20};
    // There are pictures, but none is chosen as the environment yet; that is why the environment
    // background is refused until `environment_image` is set.
    model->lighting.environment_images = 2;
    h.show_model(model);
    using Background = korvel_control::choices::Background;
    const auto environment = [&](Command::Environment op) { return h.run(std::move(op)); };

    // The protocol's gradient and sky are the core's 4 and 3.
    ASSERT_TRUE(environment({.background = Background::Sky}));
    EXPECT_EQ(h.app.lighting.background, 3);
    // 360 and −90 are accepted, so those ends of the ranges belong to them; 361 and 91 are refused
    // below.
    ASSERT_TRUE(environment({.background = Background::Gradient, .sun = std::array<float, 2>{360, -90}}));
    EXPECT_EQ(h.app.lighting.background, 4);
    EXPECT_EQ(h.app.lighting.sun_azimuth, 360);

    // Nothing changes on a refusal, whatever else was asked.
    const auto before = h.app.lighting;
    const auto settings = h.app.settings;
    // A request is checked as a whole before any part is applied. The first asks for a reset as
    // well, the last for shadows off, and neither may happen. In the second the quality is unknown
    // too, but the background is what gets reported.
    const std::pair<Command::Environment, std::string_view> refused[] = {
        {{.background = Background::Environment, .reset = true}, "This model has no environment background"},
        {{.background = Background::Environment, .quality = korvel_control::shadow::ShadowQuality{{korvel_control::shadow::ShadowQuality::Name{"x"}}}},
         "This model has no environment background"},
        {{.sun = std::array<float, 2>{361, 10}}, "Invalid environment angles or brightness"},
        {{.sun = std::array<float, 2>{10, 91}, .shadows = false}, "Invalid environment angles or brightness"},
    };
    for (const auto& [op, message] : refused) {
        auto result = environment(op);
        ASSERT_FALSE(result) << message;
        EXPECT_EQ(result.error().message, message);
        EXPECT_EQ(h.app.lighting, before) << message;
        EXPECT_EQ(h.app.settings, settings) << message;
    }

    // A reset restores the published look and keeps the automatic quality: no settings change.
    ASSERT_TRUE(environment({.reset = true}));
    // Black and azimuth 10 are the values the model published, not the application's defaults.
    EXPECT_EQ(h.app.lighting.background, 1);
    EXPECT_EQ(h.app.lighting.sun_azimuth, 10);
    EXPECT_EQ(h.app.settings, settings);
    EXPECT_TRUE(h.app.settings.quality_automatic);
    // Shadows turned off while a quality is named end off, and the quality is manual from then on.
    ASSERT_TRUE(environment({.shadows = false, .quality = korvel_control::shadow::ShadowQuality{{korvel_control::shadow::ShadowQuality::Name{"ultra"}}}}));
    EXPECT_EQ(h.app.settings.shadows, std::nullopt);
    EXPECT_FALSE(h.app.settings.quality_automatic);
    ASSERT_TRUE(environment({.shadows = true}));
    // `settings.shadows` was emptied by the request before, so turning shadows on without naming a
    // quality needs a level from elsewhere: High.
    EXPECT_EQ(h.app.settings.shadows, korvel_app::settings::ShadowQuality::High);

    // With a published picture the environment background takes it.
    model->lighting.environment_image = 1;
    ASSERT_TRUE(environment({.background = Background::Environment}));
    EXPECT_EQ(h.app.lighting.background, 5);
    EXPECT_TRUE(h.app.lighting.environment_image_set);
    EXPECT_EQ(h.app.lighting.environment_image, 1u);
}

TEST(AgentRenderOptions, AQueryChangesNothingAnUpdateKeepsTheOthers) {
    Harness h;
    // With no option given the command is a query. It answers at once and must open no operation;
    // `effective` is null here, where no frame has been drawn.
    auto query = h.run(Command::RenderOptions{});
    ASSERT_TRUE(query);
    EXPECT_EQ(text(*query), R"({"effective":null,"occlusion_culling":null,"requested":{"frustum_culling":true,)"
                            R"("instancing":true,"mipmaps":true,"occlusion_culling":true}})");
    EXPECT_TRUE(h.control.operations.empty());
    for (int round = 0; round < 2; ++round) {  // the same value again is still an update
        auto update = h.run(Command::RenderOptions{.options = {.mipmaps = false}});
        ASSERT_TRUE(update);
        EXPECT_EQ(text_of(member(&*update, "status")), R"("queued")");
        // An option left out of the update is not reset: three stay true and `mipmaps` alone is
        // false.
        EXPECT_EQ(h.app.settings.model_optimizations,
                  (korvel_app::settings::ModelOptimizations{.instancing = true, .frustum_culling = true,
                                                            .occlusion_culling = true, .mipmaps = false}));
    }
    // One operation for each of the two updates, the repeated one included, and none for the
    // query.
    EXPECT_EQ(h.control.operations.size(), 2u);
}

// A placement settles only once the shown model has the drawing asked for: a placement the
// reader could not make leaves the previous view, and that is the operation's failure.
TEST(AgentDrawingPlacement, SettlesOnlyWithTheDrawingShown) {
    struct Case {
        std::optional<std::pair<std::uint64_t, std::uint8_t>> shown;  // choice and mode on view
        std::pair<std::uint64_t, std::uint8_t> asked;
        std::string_view status;
    };
    // Choice and mode must both match what is shown. Mode 2 asks for no drawing at all: it fails
    // while an overlay is there and settles when there is none.
    const Case cases[] = {
        {std::pair{0, 1}, {0, 1}, "settled"}, {std::pair{0, 1}, {0, 0}, "failed"}, {std::pair{0, 1}, {1, 1}, "failed"},
        {std::pair{0, 1}, {0, 2}, "failed"},  {std::nullopt, {0, 2}, "settled"},   {std::nullopt, {1, 0}, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked.first) + " " + std::to_string(c.asked.second));
        Harness h;
        auto scene = std::make_shared<korvel_app::model::scene::Scene>();
        // Two entries, so that choices 0 and 1 both name a drawing of the scene.
        scene->drawings.resize(2);
        if (c.shown) {
            scene->overlay = korvel_app::model::drawing::DrawingOverlay{};
            scene->overlay->drawing = c.shown->first;
            scene->overlay->mode = c.shown->second;
        }
        auto model = std::make_shared<korvel_app::reader::ResidentModel>();
        model->scene = scene;
        h.show_model(model);
        // Gives the host a completion record before the operation opens; the counters in it are
        // advanced below through the dereferenced optional.
        h.host.completion = control::HostRecord::Completion{};
        h.host.viewer_ready = true;
        // Session 4 and occurrence 2 agree with `show_model`, which leaves the overlay as the one
        // thing that differs between the cases.
        control::Expectation expectation{.awaiting = true, .expects_session = true, .session = 4, .kind = 0, .occurrence = 2};
        expectation.overlay = c.asked;
        control::open_operation(h.control, h.app, h.ui, h.host, expectation);
        // The first update sees the counters as they stood when the operation opened. The
        // operation can end only after later frames have completed, so the counters move on before
        // the second update.
        control::snapshot::update(h.control, h.app, h.ui, h.host);
        auto& frames = *h.host.completion;
        // From a count of n, frames and completed become n + 2 and submitted n + 3: two more
        // frames are done and one is under way.
        frames.frames += 2;
        frames.completed = frames.frames;
        frames.submitted = frames.frames + 1;
        frames.ready = true;
        control::snapshot::update(h.control, h.app, h.ui, h.host);
        // The control state is new in every case, so its one operation has number 1.
        EXPECT_EQ(control::operation_status::status_word(h.control.operations.at(1).status), c.status);
    }
}

// ---- Through the real program ----

constexpr std::string_view hint = "Inspect state/capabilities; do not automatically replay mutations.";
// The literal needs the delimiter `re` because the pattern itself contains a parenthesis followed
// by a quote, which would end a plain raw string.
const std::regex identity_form(R"re("instance":"([0-9]+-[0-9]+)")re");

// The complete error object, so a comparison with it also catches a changed code or hint. The
// detail passes through the JSON writer to be quoted and escaped.
std::string rejected(std::string_view detail) {
    return R"({"code":"rejected","detail":)" + text(Value(detail)) + R"(,"hint":")" + std::string(hint) + R"("})";
}

// One reply, parsed and as the raw line for failure messages. The accessors return JSON text, so a
// string keeps its quotes, as in "settled" with them, a number stands bare and an absent member
// reads (none).
struct Exchange {
    Value reply;
    std::string line;
    const Value* result() const { return member(&reply, "result"); }
    std::string error() const { return text_of(member(&reply, "error")); }
    std::string detail() const { return text_of(member(member(&reply, "error"), "detail")); }
    std::string at(std::string_view key) const { return text_of(member(result(), key)); }
};

// One headless session; every request's command is checked against the schema it gave.
class Session {
public:
    // Starts the program and asks for its capabilities first: the reply carries the instance
    // identity that mutations must repeat and the command schema for the final check. Without a
    // reply both stay unset, and the tests' first assertions fail.
    explicit Session(const std::map<std::string, std::optional<std::string>>& env = std::map<std::string, std::optional<std::string>>())
        : child_(korvel_testkit::built_program("apps/korvel/tavlix"), {"--agent-stdio"}, env) {
        auto capabilities = ask(R"({"api":1,"command":{"op":"capabilities"}})");
        if (!capabilities) return;
        std::smatch m;
        if (std::regex_search(capabilities->line, m, identity_form)) identity_ = m[1].str();
        schema_ = *member(capabilities->result(), "commands");
    }

    std::optional<Exchange> ask(const std::string& request) {
        // Recorded before it is written, so that the position in `sent_` is the number
        // `off_schema_` refers to, even if the write fails.
        sent_.push_back(request);
        // The exchange goes strictly by lines, one request and then one reply. A timeout, a closed
        // stream or a reply that is not a JSON object gives no exchange.
        if (!child_.write(request + "\n")) return std::nullopt;
        auto line = child_.read_line(60s);
        if (!line) return std::nullopt;
        if (line->ends_with("\n")) line->pop_back();
        auto value = korvel_base::json::parse(*line);
        if (!value || !value->is_object()) return std::nullopt;
        return Exchange{std::move(*value), *line};
    }
    // A read (no instance) and a mutation (this instance), each of one command.
    Exchange read(std::string_view command) { return must(ask(R"({"api":1,"command":)" + std::string(command) + "}")); }
    Exchange mutate(std::string_view command) {
        return must(ask(R"({"api":1,"instance":")" + identity_ + R"(","command":)" + std::string(command) + "}"));
    }
    // A mutation the session's schema itself refuses as well.
    Exchange mutate_off_schema(std::string_view command) {
        // The size before sending is the index the next request will get: after the capabilities
        // request alone, at index 0, this marks 1. It must therefore come before `mutate`.
        off_schema_.insert(sent_.size());
        return mutate(command);
    }
    // Polls the operation until it leaves "queued" and "presented" (or 60 s pass).
    Exchange outcome(const Exchange& ack) {
        // Needs an acknowledgement that was accepted. The number is JSON text and goes back into
        // the request as it is; a refusal has no operation to put there.
        const std::string id = ack.at("operation");
        Exchange polled = ack;
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            polled = read(R"({"op":"operation","operation":)" + id + "}");
            const std::string status = polled.at("status");
            // Any other status ends the polling. After 60 s the last poll is returned, so a caller
            // comparing with "settled" fails instead of hanging.
            if (status != R"("queued")" && status != R"("presented")") break;
            std::this_thread::sleep_for(10ms);
        }
        return polled;
    }
    // Opens the file at the target and waits for it: the status the operation ends in.
    std::string open(const std::filesystem::path& file, std::string_view target) {
        // The path is written as a JSON string because it may hold quotes or backslashes. The
        // target is already JSON and is inserted as it is; an empty one leaves the member out.
        std::string command = R"({"op":"open","path":)" + text(Value(file.string()));
        if (!target.empty()) command += R"(,"target":)" + std::string(target);
        return outcome(mutate(command + "}")).at("status");
    }
    Value state() { return *read(R"({"op":"state"})").result(); }
    // `member` returns a pointer into its argument, and the address of a temporary cannot be
    // taken. The `unique_ptr` gives the state an address and keeps it alive to the end of the full
    // expression; the same form recurs below.
    std::string session() { return text(*member(&*std::make_unique<Value>(state()), "session")); }

    // Has to come last: closing the input is what lets the program finish, and nothing can be
    // asked afterwards. An exit code other than 0 fails the test.
    void finish_and_validate() {
        child_.close_input();
        EXPECT_EQ(child_.wait(), 0) << child_.err();
        std::vector<std::string> commands;
        for (const std::string& request : sent_) {
            const auto parsed = korvel_base::json::parse(request);
            commands.push_back(text(*member(&*parsed, "command")));
        }
        // Checks the commands against the schema in one batch. When the validator cannot run the
        // test is skipped, after its earlier expectations have already counted.
        auto verdicts = korvel_control::testing::validate_with_python(schema_, commands);
        if (verdicts.unavailable) GTEST_SKIP() << *verdicts.unavailable;
        ASSERT_FALSE(verdicts.failure) << *verdicts.failure;
        // Works in both directions: a command the schema refuses without being marked fails, and
        // so does a marked one that the schema lets through.
        for (std::size_t i = 0; i < commands.size(); ++i)
            EXPECT_EQ(verdicts.valid[i], !off_schema_.contains(i)) << commands[i] << ": " << verdicts.reasons[i];
    }
    const std::string& identity() const { return identity_; }

private:
    static Exchange must(std::optional<Exchange> exchange) {
        // Throwing ends the test at the request that got no reply; GoogleTest reports the
        // exception as a failure.
        if (!exchange) throw std::runtime_error("the session gave no reply line");
        return std::move(*exchange);
    }
    korvel_testkit::Child child_;
    std::string identity_;
    Value schema_;
    std::vector<std::string> sent_;
    // Indices into `sent_` of the requests that the schema is expected to refuse.
    std::set<std::size_t> off_schema_;
};

// Entries 0 "Section" (a drawing placed in the model), 1 "Plan" (a drawing that cannot be
// placed, with a link to the section drawing) and 2 the model, at a published site.
korvel_testkit::Bytes look_project() {
    namespace writer = korvel_testkit::raster_sheet;
    namespace layout = korvel_testkit::layout;
    writer::Sheet section{.title = "Section", .levels = {{20}}};
    // A rectangle standing upright in the plane y = 0.5: x from 0 to 1 and z from 0.2 to 0.8, the
    // centre plus and minus each half.
    section.layout = writer::placed_drawing_layout({.centre = {0.5, 0.5, 0.5}, .half_right = {0.5, 0, 0}, .half_up = {0, 0, 0.3}});
    writer::Sheet plan{.title = "Plan", .levels = {{20}}};
    // The layout is built once the sheet's id and size are known. The frame spans the whole sheet
    // but says nothing of a place in the model, so this drawing is listed with an issue and no
    // corners.
    plan.layout = [](const std::string& id, const std::string& width, const std::string& height) {
        layout::Drawing notes;
        notes.id = korvel_testkit::vuve::guid_text(0xD002);
        notes.name = "Notes";
        notes.frame = layout::FramePoly{.box = "0;0;" + width + ";" + height};
        // The link names its target by identity. The ranking below resolves it to drawing 0 of
        // sheet 0, the section.
        notes.views[0].link_lists = {layout::links(1, {.box = "0.01;0.01;0.05;0.05", .guid = korvel_testkit::vuve::guid_text(0xD001)})};
        layout::Layout sheet;
        sheet.id = id;
        sheet.width = width;
        sheet.height = height;
        sheet.drawings = {notes};
        return sheet.text();
    };
    // The sheets come before the model in the index, so the targets below are 1 for the plan and 2
    // for the model. The place supplies the location, north and UTC offset that sunlight requires.
    return writer::bxpk_project({section, plan},
                                {{.title = "Tower",
                                  .sda_payload = korvel_testkit::resident::standard_payload().build(),
                                  .mdp_payload = korvel_testkit::resident::standard_package()}},
                                R"(<ProjectInfo><Place coordinates="47.5,8.5" northDirection="0" timeZone="0"/></ProjectInfo>)");
}

constexpr std::string_view at_model = R"({"kind":"model","index":2})";
constexpr std::string_view at_plan = R"({"kind":"sheet","index":1})";

TEST(AgentLookProcess, RenderOptionsEnvironmentAndSunlight) {
    TempDir dir;
    korvel_testkit::write_file(dir / "tower.vuve", look_project());
    // The computer's clock at the site's own offset, so that `now` reads it as the site's time.
    Session s(std::map<std::string, std::optional<std::string>>{{"TZ", "UTC"}});
    // Without an identity every mutation would be refused, so there is no point in going on.
    ASSERT_FALSE(s.identity().empty());
    ASSERT_EQ(s.open(dir / "tower.vuve", at_model), R"("settled")");

    // Render options: the query's members; an update is a mutation.
    auto query = s.read(R"({"op":"render_options"})");
    std::vector<std::string> keys;
    for (const auto& m : *query.result()->if_object()) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"effective", "occlusion_culling", "requested"})) << query.line;
    // The same operation is a read while it names no option and a mutation as soon as it does;
    // only then is the instance demanded.
    auto anonymous = s.read(R"({"op":"render_options","mipmaps":false})");
    EXPECT_EQ(anonymous.detail(), R"("Wrong or missing instance identity")") << anonymous.line;
    auto mipmaps = s.mutate(R"({"op":"render_options","mipmaps":false})");
    EXPECT_EQ(s.outcome(mipmaps).at("status"), R"("settled")");
    EXPECT_EQ(text_of(member(member(member(&*std::make_unique<Value>(s.state()), "render_options"), "requested"), "mipmaps")),
              "false");
    // Decoding refuses the misspelt member by its name (an unknown member of this operation comes
    // without a list of the four); nothing changes.
    auto misspelt = s.mutate_off_schema(R"({"op":"render_options","mipmap":true})");
    EXPECT_TRUE(misspelt.detail().starts_with(R"("Invalid control request: unknown field `mipmap` at line 1)")) << misspelt.line;
    EXPECT_EQ(text_of(member(member(member(&*std::make_unique<Value>(s.state()), "render_options"), "requested"), "mipmaps")),
              "false");

    // The environment: shadows and their quality, sun angles, backgrounds.
    const auto environment_of = [&] { return *member(&*std::make_unique<Value>(s.state()), "environment"); };
    // A number picks its alias: 4096 comes back as "high". Naming a quality also switches the
    // shadows on.
    auto high = s.mutate(R"({"op":"environment","quality":4096})");
    EXPECT_EQ(s.outcome(high).at("status"), R"("settled")") << high.line;
    Value env = environment_of();
    EXPECT_EQ(text_of(member(&env, "shadows")), "true");
    EXPECT_EQ(text_of(member(&env, "shadow_quality")), R"("high")");
    // Accepted, and the state is read straight after the acknowledgement without waiting for the
    // operation: the setting has already changed by then.
    ASSERT_EQ(s.mutate(R"({"op":"environment","quality":"ultra","shadows":false})").error(), "(none)");
    env = environment_of();
    EXPECT_EQ(text_of(member(&env, "shadows")), "false");
    const std::string quality_text =
        "Shadow quality must be low, medium, high, very-high, ultra or extreme (numeric aliases: 2048, 4096, 8192, 16384)";
    // Both numbers satisfy the schema and are turned down by the program itself, so they go
    // through plain `mutate`. The name "High" below is refused by both and has to be marked.
    for (std::string_view quality : {"1024", "3000"})
        EXPECT_EQ(s.mutate(R"({"op":"environment","quality":)" + std::string(quality) + "}").error(), rejected(quality_text))
            << quality;
    EXPECT_EQ(s.mutate_off_schema(R"({"op":"environment","quality":"High"})").error(), rejected(quality_text));
    EXPECT_EQ(s.mutate(R"({"op":"environment","sun":[361,10]})").error(), rejected("Invalid environment angles or brightness"));
    EXPECT_EQ(s.mutate(R"({"op":"environment","sun":[360,-90]})").error(), "(none)");
    // Asking for a reset beside the unavailable background must not get round the refusal.
    for (std::string_view reset : {"", R"(,"reset":true)"})
        EXPECT_EQ(s.mutate(R"({"op":"environment","background":"environment")" + std::string(reset) + "}").error(),
                  rejected("This model has no environment background"))
            << reset;
    auto sky = s.mutate(R"({"op":"environment","background":"sky"})");
    EXPECT_EQ(s.outcome(sky).at("status"), R"("settled")");
    EXPECT_EQ(text_of(member(&*std::make_unique<Value>(environment_of()), "background")), R"("sky")");

    // Sunlight at the published site.
    const std::string one_action = "Choose exactly one Sunlight action: instant, follow, now or noon";
    // Two actions in one request are refused as a whole, with neither of them chosen.
    EXPECT_EQ(s.mutate(R"({"op":"sunlight","now":true,"noon":true})").error(), rejected(one_action));
    // A negative instant counts seconds back from 1970, and this one falls in 1899, ahead of the
    // first year accepted.
    EXPECT_EQ(s.mutate(R"({"op":"sunlight","instant":-2208988801})").error(), rejected("date outside 1901-2099"));
    // Noon with no instant studied yet fails in the core; stopping the following still succeeds.
    EXPECT_EQ(s.mutate(R"({"op":"sunlight","noon":true})").error(), rejected("sun.date_unusable"));
    EXPECT_EQ(s.mutate(R"({"op":"sunlight","follow":false})").error(), "(none)");
    const auto sunlight_of = [&] { return *member(&*std::make_unique<Value>(s.state()), "sunlight"); };
    auto instant = s.mutate(R"({"op":"sunlight","instant":1719835200})");  // 2024-07-01 12:00 UTC
    EXPECT_EQ(s.outcome(instant).at("status"), R"("settled")") << instant.line;
    Value sun = sunlight_of();
    EXPECT_EQ(text_of(member(&sun, "instant_utc")), "1719835200");
    EXPECT_EQ(text_of(member(&sun, "geographic")), "true");
    // The clock is read on both sides of the request, so the instant the program took must lie
    // between the two readings, apart from the few seconds of slack below.
    const std::int64_t before = std::time(nullptr);
    EXPECT_EQ(s.mutate(R"({"op":"sunlight","now":true})").error(), "(none)");
    const std::int64_t after = std::time(nullptr);
    sun = sunlight_of();
    const std::int64_t now = std::stoll(text_of(member(&sun, "instant_utc")));
    EXPECT_GE(now, before - 5);
    EXPECT_LE(now, after + 1);
    // `now` sets the instant once and does not start following the clock.
    EXPECT_EQ(text_of(member(&sun, "following")), "false");

    // On the home page and on a sheet no model is active.
    const auto nothing_active = [&](std::string_view where) {
        SCOPED_TRACE(where);
        // The session is asked for again at each place, so that the reads fail for want of a model
        // and not because their session is stale.
        const std::string session = s.session();
        EXPECT_EQ(s.mutate(R"({"op":"environment","background":"gray"})").error(), rejected("Environment requires an active model"));
        EXPECT_EQ(s.mutate(R"({"op":"sunlight","noon":true})").error(),
                  rejected("Sunlight requires an active model with published location, north and UTC offset"));
        EXPECT_EQ(s.read(R"({"op":"appearance","session":)" + session + R"(,"occurrence":2})").error(),
                  rejected("No matching active model"));
        EXPECT_EQ(s.read(R"({"op":"drawings","session":)" + session + R"(,"occurrence":2})").error(),
                  rejected("No matching active model"));
    };
    auto home = s.mutate(R"({"op":"home"})");
    ASSERT_EQ(s.outcome(home).at("status"), R"("settled")");
    nothing_active("home");
    // Opening the plan leaves the home page with a document on view, yet still without an active
    // model; the refusals must be the same.
    ASSERT_EQ(s.open(dir / "tower.vuve", at_plan), R"("settled")");
    nothing_active("sheet");
    s.finish_and_validate();
}

TEST(AgentLookProcess, AppearanceDrawingsAndLinkedModels) {
    TempDir dir;
    korvel_testkit::write_file(dir / "tower.vuve", look_project());
    Session s;
    ASSERT_EQ(s.open(dir / "tower.vuve", at_model), R"("settled")");
    const std::string session = s.session();
    // A second source for the totals: the appearance page is compared with the program's own
    // diagnostics instead of with fixed numbers.
    const auto diagnostics = s.read(R"({"op":"diagnostics"})");

    // Appearance pages of the loaded model.
    const std::string appearance = R"({"op":"appearance","session":)" + session + R"(,"occurrence":2)";
    auto inventory = s.read(appearance + "}");
    ASSERT_EQ(inventory.error(), "(none)") << inventory.line;
    EXPECT_EQ(inventory.at("material_total"), diagnostics.at("materials"));
    EXPECT_EQ(inventory.at("texture_total"), diagnostics.at("textures"));
    for (std::string_view limit : {"0", "101"})
        EXPECT_EQ(s.read(appearance + R"(,"limit":)" + std::string(limit) + "}").error(), rejected("Page limit must be 1..100"));
    // Both the session and the limit are wrong here, and the session is reported, as in the
    // in-process test.
    EXPECT_EQ(s.read(R"({"op":"appearance","session":99,"occurrence":2,"limit":0})").error(), rejected("Stale document session"));

    // Drawing choices: the section drawing, and the plan's drawing, which cannot be placed.
    const std::string drawings = R"({"op":"drawings","session":)" + session + R"(,"occurrence":2)";
    auto listed = s.read(drawings + "}");
    ASSERT_EQ(listed.error(), "(none)") << listed.line;
    const std::string total = listed.at("total");
    ASSERT_EQ(total, "2") << listed.line;
    const auto& choices = *member(listed.result(), "choices")->if_array();
    ASSERT_EQ(choices.size(), 2u);
    // A choice has either corners or an issue. The section gives four corners and a null issue;
    // the plan's drawing gives null corners and a reason.
    EXPECT_EQ(text_of(member(&choices[0], "issue")), "null") << listed.line;
    EXPECT_EQ(member(&choices[0], "corners_source_m")->if_array()->size(), 4u);
    EXPECT_EQ(text_of(member(&choices[1], "corners_source_m")), "null");
    const std::string issue = text_of(member(&choices[1], "issue"));
    ASSERT_NE(issue, "null");
    // Offset 2 equals the total and is an empty page; offset 3 lies beyond it and is refused.
    auto end = s.read(drawings + R"(,"offset":2})");
    EXPECT_EQ(end.at("choices"), "[]");
    EXPECT_EQ(end.at("total"), "2");
    for (std::string_view page : {R"(,"offset":3})", R"(,"limit":0})"})
        EXPECT_EQ(s.read(drawings + std::string(page)).error(), rejected("Invalid drawing page")) << page;

    // Placing a drawing: refusals change nothing; a placed drawing settles and shows.
    const std::string drawing = R"({"op":"drawing","session":)" + session + R"(,"occurrence":2)";
    // A null choice means no drawing, which leaves nothing to cut with. Choice 2 is one past the
    // two listed.
    EXPECT_EQ(s.mutate(drawing + R"(,"choice":null,"cut":true})").error(), rejected("A source drawing is required for cutting"));
    EXPECT_EQ(s.mutate(drawing + R"(,"choice":2,"cut":false})").error(), rejected("Drawing choice unavailable"));
    auto unavailable = s.mutate(drawing + R"(,"choice":1,"cut":false})");
    // Trying to place the drawing gives the very reason the list gave. Both sides are JSON text
    // with their quotes, so they compare directly.
    EXPECT_EQ(unavailable.detail(), issue);
    auto placed = s.mutate(drawing + R"(,"choice":0,"cut":true})");
    ASSERT_EQ(placed.error(), "(none)") << placed.line;
    EXPECT_EQ(s.outcome(placed).at("status"), R"("settled")");
    // The overlay is checked in the diagnostics as well, since the settled status alone does not
    // tell which drawing is shown or whether it cuts.
    auto shown = s.read(R"({"op":"diagnostics"})");
    const Value* overlay = member(shown.result(), "drawing_overlay");
    EXPECT_EQ(text_of(member(overlay, "choice")), "0") << shown.line;
    EXPECT_EQ(text_of(member(overlay, "cut")), "true");
    // A null choice without a cut takes the placed drawing away again, and settles when none is
    // shown.
    auto cleared = s.mutate(drawing + R"(,"choice":null,"cut":false})");
    EXPECT_EQ(s.outcome(cleared).at("status"), R"("settled")");
    EXPECT_EQ(s.read(R"({"op":"diagnostics"})").at("drawing_overlay"), "null");

    // The plan's link to the section drawing: ranked, then shown in the model.
    ASSERT_EQ(s.open(dir / "tower.vuve", at_plan), R"("settled")");
    // Opening the plan is a new open, so the session number is read again instead of reusing the
    // model's.
    const std::string plan_session = s.session();
    const std::string link = R"(,"session":)" + plan_session + R"(,"occurrence":1,"region":0)";
    // Without a ranking the program does not know which model to show the link in, and the request
    // names none.
    EXPECT_EQ(s.mutate(R"({"op":"show_link_in_3d")" + link + "}").error(),
              rejected("Rank with link_models until ready, or pass --model"));
    // The first request starts the ranking and answers "loading" with the target already resolved;
    // repeating the same read is how the result is collected.
    auto ranking = s.read(R"({"op":"link_models")" + link + "}");
    EXPECT_EQ(ranking.at("status"), R"("loading")") << ranking.line;
    EXPECT_EQ(ranking.at("target"), R"({"drawing":0,"sheet":0})");
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (ranking.at("status") == R"("loading")" && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
        ranking = s.read(R"({"op":"link_models")" + link + "}");
    }
    // Also catches the deadline: a ranking still loading after 60 s stops the test here.
    ASSERT_EQ(ranking.at("status"), R"("ready")") << ranking.line;
    EXPECT_NE(ranking.at("models"), "[]") << ranking.line;
    // The model is named by its index in the project, 2, and the view must end at that occurrence
    // although the plan was showing.
    auto in_model = s.mutate(R"({"op":"show_link_in_3d")" + link + R"(,"model":2})");
    ASSERT_EQ(in_model.error(), "(none)") << in_model.line;
    EXPECT_EQ(s.outcome(in_model).at("status"), R"("settled")");
    auto state = s.state();
    EXPECT_EQ(text_of(member(member(&state, "view"), "occurrence")), "2");
    s.finish_and_validate();
}

// Every real SketchUp file opened at its model: the appearance totals are the loaded model's and
// a gray background settles; every PDF has no model to look at.
TEST(AgentLookRealFiles, SketchUpAppearanceAndPdfWithoutModel) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    Session s;
    // Counts the SketchUp models that passed through all the checks; PDFs and files that did not
    // open are left out.
    std::size_t looked = 0;
    for (std::string_view kind : {"skp", "pdf"}) {
        for (const std::string& name : korvel_testkit::real_fixture_names(kind, "." + std::string(kind))) {
            SCOPED_TRACE(name);
            const auto file = *root / kind / name;
            // A SketchUp file is opened at its model, the first entry. A PDF is opened without a
            // target.
            const std::string status = s.open(file, kind == "skp" ? R"({"kind":"model","index":0})" : "");
            // A file that does not open is printed and passed over, so the test judges the look of
            // what opens and not the reader.
            if (status != R"("settled")") {
                std::cout << "[ does not open ] " << name << ": " << status << "\n";
                continue;
            }
            const std::string session = s.session();
            const std::string look = R"({"op":"appearance","session":)" + session + R"(,"occurrence":0})";
            if (kind == "pdf") {
                // Session and occurrence are those of the open document, so the missing model is
                // the reason for the refusal.
                EXPECT_EQ(s.read(look).error(), rejected("No matching active model"));
                continue;
            }
            auto inventory = s.read(look);
            ASSERT_EQ(inventory.error(), "(none)") << inventory.line;
            auto diagnostics = s.read(R"({"op":"diagnostics"})");
            EXPECT_EQ(inventory.at("material_total"), diagnostics.at("materials"));
            EXPECT_EQ(inventory.at("texture_total"), diagnostics.at("textures"));
            auto gray = s.mutate(R"({"op":"environment","background":"gray"})");
            ASSERT_EQ(gray.error(), "(none)") << gray.line;
            EXPECT_EQ(s.outcome(gray).at("status"), R"("settled")");
            ++looked;
        }
    }
    // A run in which no model was examined is reported as skipped, so that it cannot pass for a
    // success.
    if (looked == 0) GTEST_SKIP() << "no real SketchUp model opened under " << root->string();
    s.finish_and_validate();
}

}  // namespace
}  // namespace agent_look_test
