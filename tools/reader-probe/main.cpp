// reader-probe: a developer tool that drives the real application core with the project reader
// over one file, step by step, and prints one JSON line after each step.
//
//     reader-probe FILE [open|next|previous|activate N|reload|cancel|read-sheet N|collision|
//                        sunlight ACTION [VALUE]|view N|tag N on|off|element GUID|pick X Y|find|
//                        summarize|links GUID]...
//
// Without steps it opens the file. After each step it runs the work pump, turn by turn, until
// nothing is loading, then prints: the step, the turns it took, the status line in English, the
// catalog rows (title, parent, group, sheet, model, failed), what is on view (a sheet with its
// raster size; a model with its scene's "batches", "triangles", "materials", "textures", model
// "bounds" (minimum, then maximum corner), "notes" and its placeable "drawings" (label,
// available); or nothing) and the last failure. `read-sheet N` reads sheet N as agents and
// exports do, without showing it, and adds "read": what served it ("view", "cache" or "new")
// with the sheet's raster size or the failure. `collision` builds the walking collision world of
// the model on view through its work item and adds "collision": its triangle and element counts
// and the hit of a ray cast straight down from above the centre of the model's bounds (distance,
// element, front), or the failure's rendering ("Empty", "TooLarge", ...). The model steps
// `sunlight ACTION [VALUE]` (instant UNIX-SECONDS, local YYYY-MM-DDTHH:MM[:SS], now, follow
// on|off, noon, playback on|off, playback-seconds N, summer-time on|off), `view N` (apply
// published view N) and `tag N on|off` add "model_view": the lighting's sun, the studied instant,
// the site sun, the sunlight failure, the camera and the hidden tags. It exits 1 when the last
// step ends in a failure and 2 on a usage error. The element steps are described in
// element_steps.hpp.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_app/application/model_view.hpp"
#include "korvel_app/application/sunlight.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/model/collision.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "element_steps.hpp"
#include "korvel_base/json_write.hpp"
#include "runtime/catalog.hpp"
#include "runtime/launch/launch.hpp"
#include "viewer/sunlight.hpp"

namespace {

namespace json = korvel_base::json;
namespace cmd = korvel_app::application::commands;
using korvel_app::application::Application;

constexpr std::string_view usage =
    "usage: reader-probe FILE [open|next|previous|activate N|reload|cancel|read-sheet N|collision|\n"
    "                          sunlight ACTION [VALUE]|view N|tag N on|off|element GUID|pick X Y|find|\n"
    "                          summarize|links GUID]...\n";
constexpr int most_turns = 100'000;

struct Step {
    std::string name;
    std::uint64_t entry = 0;
    std::vector<std::string> words;  // a model step's further words
};

// ---- Model steps: the sun, published views and tags ----

std::optional<std::uint64_t> number_of(std::string_view text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// Signed Unix seconds.
std::optional<std::int64_t> seconds_of(std::string_view text) {
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

std::optional<bool> switch_of(std::string_view text) {
    if (text == "on") return true;
    if (text == "off") return false;
    return std::nullopt;
}

// "YYYY-MM-DDTHH:MM" with optional ":SS"; the core checks the calendar.
std::optional<korvel_app::reader::LocalDateTime> local_time_of(std::string_view text) {
    if (text.size() != 16 && text.size() != 19) return std::nullopt;
    const auto field = [&](std::size_t at, std::size_t n) { return number_of(text.substr(at, n)); };
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':') return std::nullopt;
    if (text.size() == 19 && text[16] != ':') return std::nullopt;
    const auto year = field(0, 4), month = field(5, 2), day = field(8, 2), hour = field(11, 2), minute = field(14, 2);
    const auto second = text.size() == 19 ? field(17, 2) : std::optional<std::uint64_t>(0);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    return korvel_app::reader::LocalDateTime{static_cast<std::int32_t>(*year), static_cast<std::uint8_t>(*month),
                                             static_cast<std::uint8_t>(*day), static_cast<std::uint8_t>(*hour),
                                             static_cast<std::uint8_t>(*minute), static_cast<std::uint8_t>(*second)};
}

// The words after "sunlight", "view" or "tag" starting at args[i]; advances i past them.
std::optional<Step> model_step(std::string_view name, const std::vector<std::string_view>& args, std::size_t& i) {
    Step step{std::string(name)};
    const auto take = [&]() -> std::optional<std::string> {
        if (i + 1 >= args.size()) return std::nullopt;
        return std::string(args[++i]);
    };
    if (name == "view") {
        const auto n = take();
        if (!n || !number_of(*n)) return std::nullopt;
        step.words = {*n};
        return step;
    }
    if (name == "tag") {
        const auto n = take();
        const auto on = take();
        if (!n || !number_of(*n) || !on || !switch_of(*on)) return std::nullopt;
        step.words = {*n, *on};
        return step;
    }
    const auto verb = take();
    if (!verb) return std::nullopt;
    step.words = {*verb};
    if (*verb == "now" || *verb == "noon") return step;
    const auto value = take();
    if (!value) return std::nullopt;
    const bool valid = (*verb == "instant" && seconds_of(*value)) ||
                       (*verb == "local" && local_time_of(*value)) ||
                       ((*verb == "follow" || *verb == "playback" || *verb == "summer-time") && switch_of(*value)) ||
                       (*verb == "playback-seconds" && number_of(*value) && *number_of(*value) <= 0xFFFFFFFFu);
    if (!valid) return std::nullopt;
    step.words.push_back(*value);
    return step;
}

// The computer's local time now; the probe stops when the calendar cannot express it.
korvel_app::reader::LocalDateTime local_now() {
    if (auto now = viewer::sunlight::local_now(*korvel_base::system_clock())) return *now;
    return {};
}

void run_model_step(Application& app, const Step& step) {
    namespace action = korvel_app::application::sunlight_action;
    const auto& w = step.words;
    if (step.name == "view") {
        app.execute(cmd::ApplyView{*number_of(w[0])});
        return;
    }
    if (step.name == "tag") {
        app.execute(cmd::ShowTag{*number_of(w[0]), static_cast<std::uint8_t>(*switch_of(w[1]) ? 1 : 0)});
        return;
    }
    korvel_app::application::SunlightAction a = action::Noon{};
    if (w[0] == "instant")
        a = action::SetInstant{*seconds_of(w[1])};
    else if (w[0] == "local")
        a = action::SetLocalTime{*local_time_of(w[1])};
    else if (w[0] == "now")
        a = action::SetLocalTime{local_now()};
    else if (w[0] == "follow")
        a = action::Follow{*switch_of(w[1]), local_now()};
    else if (w[0] == "playback")
        a = action::Playback{*switch_of(w[1])};
    else if (w[0] == "playback-seconds")
        a = action::PlaybackSeconds{static_cast<std::uint32_t>(*number_of(w[1]))};
    else if (w[0] == "summer-time")
        a = action::SummerTime{*switch_of(w[1])};
    app.execute(cmd::Sunlight{a});
}

json::Object model_view_of(const Application& app) {
    const auto& sun = app.sunlight;
    json::Object out;
    out.insert_or_assign("azimuth", static_cast<double>(app.lighting.sun_azimuth));
    out.insert_or_assign("altitude", static_cast<double>(app.lighting.sun_altitude));
    out.insert_or_assign("instant", sun.instant_utc ? json::Value(*sun.instant_utc) : json::Value(nullptr));
    json::Value site_sun = nullptr;
    if (sun.sun.state != korvel_app::application::SunDirection::None) {
        json::Object at;
        at.insert_or_assign("azimuth", sun.sun.state == korvel_app::application::SunDirection::Known
                                           ? json::Value(sun.sun.azimuth_true_degrees)
                                           : json::Value(nullptr));
        at.insert_or_assign("altitude", sun.sun.altitude_geometric_degrees);
        site_sun = std::move(at);
    }
    out.insert_or_assign("sun", std::move(site_sun));
    out.insert_or_assign("issue", sun.issue ? json::Value(std::string(korvel_app::failure::key(*sun.issue)))
                                            : json::Value(nullptr));
    json::Object cam;
    cam.insert_or_assign("yaw", static_cast<double>(app.camera.yaw));
    cam.insert_or_assign("pitch", static_cast<double>(app.camera.pitch));
    json::Array target;
    for (const float v : app.camera.target) target.emplace_back(static_cast<double>(v));
    cam.insert_or_assign("target", std::move(target));
    cam.insert_or_assign("distance", static_cast<double>(app.camera.distance));
    out.insert_or_assign("camera", std::move(cam));
    json::Array hidden;
    for (const std::uint64_t tag : korvel_app::application::element_query_for_tags(app)) hidden.emplace_back(tag);
    out.insert_or_assign("hidden_tags", std::move(hidden));
    const auto selected = korvel_app::application::browser::selected_entry(app);
    out.insert_or_assign("view", selected ? json::Value(*selected) : json::Value(nullptr));
    return out;
}

bool is_model_step(const Step& step) { return step.name == "sunlight" || step.name == "view" || step.name == "tag"; }

std::optional<std::vector<Step>> parse(const std::vector<std::string_view>& args) {
    std::vector<Step> steps;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "open" || a == "next" || a == "previous" || a == "reload" || a == "cancel" || a == "collision") {
            steps.push_back({std::string(a)});
        } else if (a == "sunlight" || a == "view" || a == "tag") {
            auto step = model_step(a, args, i);
            if (!step) return std::nullopt;
            steps.push_back(std::move(*step));
        } else if (reader_probe::element_steps::is_element_step(a)) {
            auto words = reader_probe::element_steps::parse(a, args, i);
            if (!words) return std::nullopt;
            steps.push_back({std::string(a), 0, std::move(*words)});
        } else if ((a == "activate" || a == "read-sheet") && i + 1 < args.size()) {
            try {
                std::size_t used = 0;
                const std::string number(args[++i]);
                const auto entry = std::stoull(number, &used);
                if (used != number.size()) return std::nullopt;
                steps.push_back({std::string(a), entry});
            } catch (const std::exception&) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    if (steps.empty()) steps.push_back({"open"});
    return steps;
}

// Turns of the frame loop until nothing is loading; the number of turns.
int turn_until_idle(Application& app) {
    int turns = 0;
    while (turns < most_turns) {
        korvel_app::application::work::poll(app);
        // As a frame would: a newly shown model gets its site sun.
        korvel_app::application::sunlight::rebuild_for_shown_model(app);
        ++turns;
        if (!app.reading().load_pending()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return turns;
}

json::Array point(const korvel_app::model::Point& p) { return json::Array{p[0], p[1], p[2]}; }

// The model on view as its scene holds it: placed batches, triangles, materials, textures, the
// model's bounds and notes.
void describe_model(const korvel_app::model::scene::Scene& scene, json::Object& model) {
    std::uint64_t triangles = 0;
    const std::size_t batches = scene.instances ? scene.instances->size() : 0;
    if (scene.instances)
        for (const auto& batch : *scene.instances) triangles += korvel_app::model::scene::triangle_count(batch);
    model.insert_or_assign("batches", batches);
    model.insert_or_assign("triangles", triangles);
    model.insert_or_assign("materials", scene.appearance ? scene.appearance->materials.size() : 0);
    model.insert_or_assign("textures", scene.appearance ? scene.appearance->texture_images.size() : 0);
    model.insert_or_assign("bounds", json::Array{point(scene.bounds.min), point(scene.bounds.max)});
    json::Array notes;
    if (scene.appearance)
        for (const auto& note : scene.appearance->notes) notes.push_back(note);
    model.insert_or_assign("notes", std::move(notes));
    json::Array drawings;
    for (const auto& drawing : scene.drawings) {
        json::Object entry;
        entry.insert_or_assign("label", drawing.label);
        entry.insert_or_assign("available", drawing.available);
        drawings.emplace_back(std::move(entry));
    }
    model.insert_or_assign("drawings", std::move(drawings));
}

json::Object line_of(const Application& app, const Step& step, int turns) {
    const auto& reading = app.reading();
    json::Object line;
    const bool numbered = step.name == "activate" || step.name == "read-sheet";
    std::string name = numbered ? step.name + " " + std::to_string(step.entry) : step.name;
    for (const auto& word : step.words) name += " " + word;
    line.insert_or_assign("step", name);
    line.insert_or_assign("turns", turns);
    line.insert_or_assign("status", korvel_app::application::status::text(app.status()));
    json::Array rows;
    for (const auto& entry : reading.catalog) {
        json::Object row;
        row.insert_or_assign("title", entry.title);
        row.insert_or_assign("parent", entry.parent ? json::Value(*entry.parent) : json::Value(nullptr));
        row.insert_or_assign("group", entry.group);
        row.insert_or_assign("sheet", entry.sheet);
        row.insert_or_assign("model", entry.model);
        row.insert_or_assign("failed", entry.failed);
        rows.emplace_back(std::move(row));
    }
    line.insert_or_assign("catalog", std::move(rows));
    json::Value view = nullptr;
    if (app.sheet_on_view() && reading.sheet_image) {
        json::Object sheet;
        sheet.insert_or_assign("kind", "sheet");
        sheet.insert_or_assign("index", reading.content_index);
        sheet.insert_or_assign("width", reading.sheet_image->width);
        sheet.insert_or_assign("height", reading.sheet_image->height);
        view = std::move(sheet);
    } else if (app.model_on_view()) {
        json::Object model;
        model.insert_or_assign("kind", "model");
        model.insert_or_assign("index", reading.content_index);
        if (reading.resident_model && reading.resident_model->scene) describe_model(*reading.resident_model->scene, model);
        view = std::move(model);
    }
    line.insert_or_assign("view", std::move(view));
    line.insert_or_assign("last_failure", reading.last_failure ? json::Value(reading.last_failure->fmt()) : json::Value(nullptr));
    return line;
}

// What served a sheet read: the sheet on view, the reads kept, or a new read.
std::string_view served_by(Application& app, std::uint64_t sheet) {
    namespace work = korvel_app::application::work;
    if (korvel_app::application::sheet_parts::sheet_parts(app, sheet)) return "view";
    const work::SheetReadSlot& slot = app.work_slots->sheet_read;
    if (slot.revision == app.reading().document_revision)
        for (const auto& [entry, read] : slot.cache)
            if (entry == sheet) return "cache";
    return "new";
}

// Reads the sheet, turning the work pump until the read has settled.
json::Object read_sheet(Application& app, std::uint64_t sheet, bool& failed) {
    namespace work = korvel_app::application::work;
    json::Object read;
    read.insert_or_assign("served", served_by(app, sheet));
    auto outcome = work::sheet_read(app, sheet);
    for (int turn = 0; turn < most_turns && std::holds_alternative<work::Pending>(outcome); ++turn) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        work::poll(app);
        outcome = work::sheet_read(app, sheet);
    }
    failed = true;
    if (const auto* parts = std::get_if<work::ReadSheet>(&outcome)) {
        read.insert_or_assign("width", parts->image->width);
        read.insert_or_assign("height", parts->image->height);
        failed = false;
    } else if (const auto* failure = std::get_if<korvel_app::failure::Failure>(&outcome)) {
        read.insert_or_assign("failure", failure->fmt());
    } else {
        read.insert_or_assign("failure", "still reading");
    }
    return read;
}

// The hit of a ray cast straight down through the world from above the centre of the model's
// bounds (the scene's frame puts that centre at the origin, y up), or null.
json::Value downward_hit(const korvel_app::model::collision::CollisionGeometry& world,
                         const korvel_app::model::scene::Scene& scene) {
    namespace collision = korvel_app::model::collision;
    const auto centre = korvel_app::model::scene::centre(scene.bounds);
    const float top = static_cast<float>(scene.bounds.max[2] - centre[2]);
    const float height = static_cast<float>(scene.bounds.max[2] - scene.bounds.min[2]);
    const float margin = 1 + height / 100;
    const auto hit = collision::ray_cast(world, {0, top + margin, 0}, {0, -1, 0}, height + 2 * margin);
    if (!hit) return nullptr;
    json::Object out;
    out.insert_or_assign("distance", static_cast<double>(hit->distance));
    out.insert_or_assign("element", hit->element.text());
    out.insert_or_assign("front", hit->front);
    return out;
}

// Builds the collision world of the model on view through its work item, turning the work pump
// until the item has settled.
json::Object collision_step(Application& app, bool& failed) {
    namespace work = korvel_app::application::work;
    json::Object out;
    failed = true;
    const auto& model = app.reading().resident_model;
    if (!app.model_on_view() || !model || !model->scene) {
        out.insert_or_assign("failure", "no model on view");
        return out;
    }
    auto world = work::walking_world(app);
    for (int turn = 0; turn < most_turns && !world; ++turn) {
        if (std::holds_alternative<work::WalkingSlot::Failed>(app.work_slots->walking.state)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        work::poll(app);
        world = work::walking_world(app);
    }
    if (world) {
        out.insert_or_assign("triangles", static_cast<std::uint64_t>(world->triangles.size()));
        out.insert_or_assign("elements", static_cast<std::uint64_t>(world->elements.size()));
        out.insert_or_assign("down", downward_hit(*world, *model->scene));
        failed = false;
    } else if (const auto* refused = std::get_if<work::WalkingSlot::Failed>(&app.work_slots->walking.state)) {
        // The build's failure carries the collision failure's rendering as its detail.
        const auto& failure = refused->failure;
        out.insert_or_assign("failure", !failure                 ? std::string("walking collision worker failed")
                                        : failure->detail ? *failure->detail
                                                          : failure->fmt());
    } else {
        out.insert_or_assign("failure", "still building");
    }
    return out;
}

void run_step(Application& app, korvel_app::reader::ProjectReader& reader, const std::string& file, const Step& step) {
    if (step.name == "open") {
        app.execute(cmd::OpenDocument{runtime::launch::open_job(file).job, file});
    } else if (step.name == "next") {
        app.execute(cmd::StepSheet{0});
    } else if (step.name == "previous") {
        app.execute(cmd::StepSheet{1});
    } else if (step.name == "activate") {
        app.execute(cmd::SelectEntry{step.entry});
        app.execute(cmd::ActivateEntry{});
    } else if (step.name == "reload") {
        reader.reload_sheet();
    } else if (step.name == "cancel") {
        app.execute(cmd::CancelLoading{});
    } else if (is_model_step(step)) {
        run_model_step(app, step);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    const std::string file = argv[1];
    const auto steps = parse(std::vector<std::string_view>(argv + 2, argv + argc));
    if (!steps) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    auto reader = korvel_app::reader::project_reading();
    korvel_app::reader::ProjectReader& project_reader = *reader;
    Application app = Application::create(std::move(reader));
    bool failed = false;
    for (const Step& step : *steps) {
        run_step(app, project_reader, file, step);
        const int turns = turn_until_idle(app);
        json::Object line = line_of(app, step, turns);
        failed = std::holds_alternative<korvel_app::application::status::Failed>(app.status().status);
        if (step.name == "read-sheet") line.insert_or_assign("read", read_sheet(app, step.entry, failed));
        if (step.name == "collision") line.insert_or_assign("collision", collision_step(app, failed));
        if (is_model_step(step)) line.insert_or_assign("model_view", model_view_of(app));
        if (reader_probe::element_steps::is_element_step(step.name))
            line.insert_or_assign(step.name, reader_probe::element_steps::run(app, step.name, step.words, failed));
        std::printf("%s\n", json::to_text(line).c_str());
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
