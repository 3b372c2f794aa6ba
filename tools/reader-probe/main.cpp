// reader-probe: a developer tool that drives the real application core with the project reader
// over one file, step by step, and prints one JSON line after each step.
//
//     reader-probe FILE [open|next|previous|activate N|reload|cancel|read-sheet N]...
//
// Without steps it opens the file. After each step it runs the work pump, turn by turn, until
// nothing is loading, then prints: the step, the turns it took, the status line in English, the
// catalog rows (title, parent, group, sheet, model, failed), what is on view (a sheet with its
// raster size; a model with its scene's "batches", "triangles", "materials", "textures", model
// "bounds" (minimum, then maximum corner) and "notes"; or nothing) and the last failure. `read-sheet N` reads sheet N as agents
// and exports do, without showing it, and adds "read": what served it ("view", "cache" or "new")
// with the sheet's raster size or the failure. It exits 1 when the last step ends in a failure
// and 2 on a usage error.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "runtime/catalog.hpp"
#include "runtime/launch/launch.hpp"

namespace {

namespace json = korvel_base::json;
namespace cmd = korvel_app::application::commands;
using korvel_app::application::Application;

constexpr std::string_view usage =
    "usage: reader-probe FILE [open|next|previous|activate N|reload|cancel|read-sheet N]...\n";
constexpr int most_turns = 100'000;

struct Step {
    std::string name;
    std::uint64_t entry = 0;
};

std::optional<std::vector<Step>> parse(const std::vector<std::string_view>& args) {
    std::vector<Step> steps;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "open" || a == "next" || a == "previous" || a == "reload" || a == "cancel") {
            steps.push_back({std::string(a)});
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
}

json::Object line_of(const Application& app, const Step& step, int turns) {
    const auto& reading = app.reading();
    json::Object line;
    const bool numbered = step.name == "activate" || step.name == "read-sheet";
    line.insert_or_assign("step", numbered ? step.name + " " + std::to_string(step.entry) : step.name);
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
        std::printf("%s\n", json::to_text(line).c_str());
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
