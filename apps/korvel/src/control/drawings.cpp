/*
 * Writes the JSON rows of the catalogue listing and answers four commands that connect drawings
 * with models. The commands first compare their session number with the reader's document
 * revision. After that, page and place work on the scene of the model on view, while link_models
 * and show_link look up a ranking slot by occurrence and region. link_models asks for the ranking
 * that show_link falls back on when its caller names no model. place and show_link hand a command
 * to the application and then open a retained operation, whose Expectation says which state it
 * waits for.
 */
#include "control/drawings.hpp"

#include <charconv>
#include <variant>

#include "control/actions.hpp"
#include "control/json.hpp"
#include "control/operations.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_base/json_write.hpp"

namespace control::drawings {

namespace {

std::string_view kind_word(korvel_content::lib::CatalogItem::Kind kind) {
    using K = korvel_content::lib::CatalogItem::Kind;
    switch (kind) {
    case K::Folder: return "folder";
    case K::Sheet: return "sheet";
    case K::Model: return "model";
    case K::Unsupported: break;
    }
    return "unsupported";
}

}  // namespace

korvel_base::json::Value entry_value(const korvel_content::lib::CatalogItem& item, std::uint64_t index) {
    using korvel_base::json::Value;
    const bool model = item.kind == korvel_content::lib::CatalogItem::Kind::Model;
    korvel_base::json::Object row;
    // Five members, set in their key order: each lands at the end of room made once.
    row.reserve(5);
    // Only a model reports its format; an item of another kind that carries one still gets null,
    // and catalog_line applies the same test.
    row.insert_or_assign("format", model && item.format ? Value(*item.format) : Value(nullptr));
    row.insert_or_assign("index", index);
    row.insert_or_assign("kind", kind_word(item.kind));
    row.insert_or_assign("parent", item.parent ? Value(*item.parent) : Value(nullptr));
    row.insert_or_assign("title", item.title ? Value(*item.title) : Value(nullptr));
    return row;
}

// This repeats entry_value's keys, order and null rules by hand, so a change to a row has to be
// made in both functions or the two forms drift apart.
std::string catalog_line(std::span<const korvel_content::lib::CatalogItem> items) {
    using korvel_base::json::write_string;
    // Each row written as entry_value's object is, straight into the line: its keys in order
    // ("format", "index", "kind", "parent", "title"), and "entries" sorts before "event".
    std::string line;
    // The opening and closing text of the line take 12 and 20 characters, which makes the 32. A
    // row's fixed text and its comma take 48 of the 80, leaving 32 for the numbers, the kind, the
    // format and the quotes. This is only a reservation: a long format or an escaped title makes
    // the string grow as usual.
    std::size_t room = 32;
    for (const auto& item : items) room += 80 + (item.title ? item.title->size() : 0);
    line.reserve(room);
    line += "{\"entries\":[";
    // The largest 64-bit number has 20 decimal digits, so the conversion always fits and its error
    // code needs no check.
    char digits[24];
    auto write_index = [&](std::uint64_t value) {
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        line.append(digits, end);
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (i != 0) line.push_back(',');
        line += "{\"format\":";
        if (item.kind == korvel_content::lib::CatalogItem::Kind::Model && item.format)
            write_string(line, *item.format);
        else
            line += "null";
        line += ",\"index\":";
        write_index(i);
        line += ",\"kind\":";
        write_string(line, kind_word(item.kind));
        line += ",\"parent\":";
        if (item.parent)
            write_index(*item.parent);
        else
            line += "null";
        line += ",\"title\":";
        if (item.title)
            write_string(line, *item.title);
        else
            line += "null";
        line.push_back('}');
    }
    line += "],\"event\":\"catalog\"}";
    return line;
}

namespace {

using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;
using korvel_app::application::Application;
namespace enc = control::json::record_serializers;

constexpr std::string_view stale_session = "Stale document session";
constexpr std::string_view no_model = "No matching active model";
constexpr std::string_view bad_page = "Invalid drawing page";
constexpr std::string_view cut_needs_drawing = "A source drawing is required for cutting";
constexpr std::string_view choice_unavailable = "Drawing choice unavailable";
constexpr std::string_view rank_first = "Rank with link_models until ready, or pass --model";
constexpr std::string_view no_ranked_model = "No model to show this drawing in";

// The placement bytes of the core's drawing command.
constexpr std::uint8_t without_cut = 0, with_cut = 1, cleared = 2;

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

// The revision alone is not enough: with no document open, even an equal number is refused.
bool session_is_current(const Application& app, std::uint64_t session) {
    const auto& reading = app.reading();
    return reading.document_open() && reading.document_revision == session;
}

// The active model's scene when the model view shows the occurrence, else none.
const korvel_app::model::scene::Scene* active_scene(const Application& app, std::uint64_t occurrence) {
    if (!app.model_on_view()) return nullptr;
    const auto& model = app.reading().resident_model;
    // A null result means that another model is on view, or none, and the callers refuse. A
    // matching model that has no scene yet gives the shared empty scene instead, so page answers
    // with a total of 0 and place refuses a choice as unavailable.
    if (model->identity != occurrence) return nullptr;
    static const korvel_app::model::scene::Scene empty;
    return model->scene ? model->scene.get() : &empty;
}

Value point(const korvel_app::model::Point& p) { return enc::encode(std::array<double, 3>{p[0], p[1], p[2]}); }

// Both branches set the same three members, so a row has seven keys whether or not the drawing can
// be placed; a client tells the cases apart by whether "issue" is null.
Value choice_entry(const korvel_app::model::drawing::PlaceableDrawing& choice, std::uint64_t index) {
    Object out;
    out.reserve(7);
    if (choice.available) {
        Array corners;
        corners.reserve(4);
        for (const auto& corner : choice.placement) corners.push_back(point(corner));
        out.insert_or_assign("corners_source_m", std::move(corners));
        const auto& plane = choice.plane;
        // The four numbers are the plane's normal in x, y, z order, followed by its offset.
        out.insert_or_assign("cut_source_m",
                             enc::encode(std::array<double, 4>{plane.normal[0], plane.normal[1], plane.normal[2], plane.offset}));
        out.insert_or_assign("issue", nullptr);
    } else {
        out.insert_or_assign("corners_source_m", nullptr);
        out.insert_or_assign("cut_source_m", nullptr);
        out.insert_or_assign("issue", choice.reason);
    }
    out.insert_or_assign("drawing", choice.drawing);
    out.insert_or_assign("index", index);
    out.insert_or_assign("label", choice.label);
    out.insert_or_assign("sheet", choice.sheet);
    return out;
}

// What a retained operation of a drawing shown in a model waits for: that model on view in this
// document session, once the reader has placed the drawing.
Expectation shown_in_model(const Application& app, std::uint64_t model) {
    // The session is read when this is called: place does so before its command runs, show_link
    // after. The overlay is not set here; place adds the pair it asked for, and show_link leaves
    // it as it is.
    Expectation expectation;
    expectation.awaiting = true;
    expectation.expects_session = true;
    expectation.session = app.reading().document_revision;
    expectation.kind = 0;
    expectation.occurrence = model;
    return expectation;
}

}  // namespace

Array choices(std::span<const korvel_app::model::drawing::PlaceableDrawing> list, std::uint64_t offset,
              std::uint64_t limit) {
    // Both ends are clamped to the list, and the limit is compared with what remains instead of
    // being added to the offset first, so a huge limit cannot overflow. With 10 drawings, offset 8
    // and limit 5, first is 8 and end is 8 + min(5, 2) = 10, which gives rows 8 and 9. Their
    // "index" counts from the start of the list, not of the page, and is the number place takes as
    // its choice.
    const std::uint64_t first = std::min<std::uint64_t>(offset, list.size());
    const std::uint64_t end = first + std::min<std::uint64_t>(limit, list.size() - first);
    Array out;
    out.reserve(end - first);
    for (std::uint64_t i = first; i < end; ++i) out.push_back(choice_entry(list[i], i));
    return out;
}

Array ranked_models(std::span<const korvel_app::model::drawing::RankedModel> models) {
    Array out;
    out.reserve(models.size());
    for (const auto& model : models) {
        Object entry;
        entry.reserve(4);
        // The score holds either an overlap volume or a text saying why there is none, so exactly
        // one of the two members is null.
        if (const auto* volume = std::get_if<double>(&model.score)) {
            entry.insert_or_assign("issue", nullptr);
            entry.insert_or_assign("overlap_m3", enc::encode(*volume));
        } else {
            entry.insert_or_assign("issue", std::get<std::string>(model.score));
            entry.insert_or_assign("overlap_m3", nullptr);
        }
        entry.insert_or_assign("occurrence", model.entry);
        entry.insert_or_assign("title", model.name);
        out.push_back(std::move(entry));
    }
    return out;
}

Answer page(const korvel_control::Command::Drawings& op, const Application& app) {
    if (!session_is_current(app, op.session)) return refuse(stale_session);
    const auto* scene = active_scene(app, op.occurrence);
    if (!scene) return refuse(no_model);
    const auto& list = scene->drawings;
    // An offset equal to the size is accepted: with 5 drawings, offset 5 gives an empty page with
    // total 5, while 6 is refused. A zero limit is refused, as it could never advance through the
    // list.
    if (op.limit == 0 || op.limit > control::limits::page || op.offset > list.size()) return refuse(bad_page);
    Object out;
    out.reserve(3);
    out.insert_or_assign("choices", choices(list, op.offset, op.limit));
    out.insert_or_assign("offset", static_cast<std::uint64_t>(op.offset));
    out.insert_or_assign("total", static_cast<std::uint64_t>(list.size()));
    return Value(std::move(out));
}

Answer place(ControlState& control, const korvel_control::Command::Drawing& op, Application& app, UiPort& ui,
             const HostRecord& host) {
    namespace commands = korvel_app::application::commands;
    if (!session_is_current(app, op.session)) return refuse(stale_session);
    const auto* scene = active_scene(app, op.occurrence);
    if (!scene) return refuse(no_model);
    // The checks of the choice below still come before either execute call, so a refused request
    // sends no placement command to the application.
    Expectation expectation = shown_in_model(app, op.occurrence);
    if (!op.choice) {
        if (op.cut) return refuse(cut_needs_drawing);
        app.execute(commands::PlaceDrawing{0, cleared});
        expectation.overlay = std::pair<std::uint64_t, std::uint8_t>{0, cleared};
    } else {
        if (*op.choice >= scene->drawings.size()) return refuse(choice_unavailable);
        const auto& choice = scene->drawings[*op.choice];
        if (!choice.available) return std::unexpected(choice.reason);
        const std::uint8_t mode = op.cut ? with_cut : without_cut;
        app.execute(commands::PlaceDrawing{*op.choice, mode});
        // The expectation repeats the index and mode just sent. The two must stay equal, or the
        // operation would wait for a placement that was not asked for.
        expectation.overlay = std::pair<std::uint64_t, std::uint8_t>{*op.choice, mode};
    }
    return open_operation(control, app, ui, host, expectation);
}

Answer link_models(const korvel_control::Command::LinkModels& op, Application& app) {
    if (!session_is_current(app, op.session)) return refuse(stale_session);
    // The command is sent on every call, also when a client is only asking again for progress, and
    // the slot is read after it so that the reply shows the state the command left.
    app.execute(korvel_app::application::commands::RankModels{op.occurrence, op.region});
    const auto* slot = app.sheet_part_c(op.occurrence, op.region);
    if (!slot) return std::unexpected(control::refusal_text(app));
    Object target;
    target.reserve(2);
    target.insert_or_assign("drawing", slot->key.drawing.drawing);
    target.insert_or_assign("sheet", slot->key.drawing.sheet);
    Object out;
    out.reserve(8);
    out.insert_or_assign("target", std::move(target));
    if (std::holds_alternative<korvel_app::application::work::RankingRunning>(slot->state)) {
        out.insert_or_assign("status", "loading");
    } else if (const auto* failure = std::get_if<std::string>(&slot->state)) {
        out.insert_or_assign("status", "failed");
        out.insert_or_assign("error", *failure);
    } else if (const auto& ranking = *std::get<std::shared_ptr<const korvel_app::model::drawing::ModelRanking>>(slot->state);
               ranking.state == korvel_app::model::drawing::ExtentState::Failed) {
        // The destination drawing could not be read: no ranking came of it.
        out.insert_or_assign("status", "failed");
        out.insert_or_assign("error", ranking.text);
    } else {
        out.insert_or_assign("status", "ready");
        // The ranking names its choice by position in the candidates, whereas the reply gives that
        // candidate's entry. With entries 40 and 52 and a choice of 1, "chosen" is 52; no choice,
        // or a position past the end, gives null.
        const bool chosen = ranking.chosen && *ranking.chosen < ranking.candidates.size();
        out.insert_or_assign("chosen", chosen ? Value(ranking.candidates[*ranking.chosen].entry) : Value(nullptr));
        const auto& last = app.lighting_for_model;
        // A model remembered under another document revision is reported as null, because its
        // identity belongs to that other session.
        const bool last_here = last && last->revision == app.reading().document_revision;
        out.insert_or_assign("last_viewed_model", last_here ? Value(last->identity) : Value(nullptr));
        out.insert_or_assign("models", ranked_models(ranking.candidates));
        // A ranking without a known extent is still "ready": the models are listed, and the region
        // is null with the ranking's text as the issue.
        if (ranking.state == korvel_app::model::drawing::ExtentState::Known) {
            out.insert_or_assign("region_issue", nullptr);
            out.insert_or_assign("region_source_m", Array{point(ranking.extent.min), point(ranking.extent.max)});
        } else {
            out.insert_or_assign("region_issue", ranking.text);
            out.insert_or_assign("region_source_m", nullptr);
        }
    }
    return Value(std::move(out));
}

Answer show_link(ControlState& control, const korvel_control::Command::ShowLinkIn3d& op, Application& app, UiPort& ui,
                 const HostRecord& host) {
    if (!session_is_current(app, op.session)) return refuse(stale_session);
    std::uint64_t model = 0;
    if (op.model) {
        model = *op.model;
    } else {
        const auto* slot = app.sheet_part_c(op.occurrence, op.region);
        const auto* ready = slot ? std::get_if<std::shared_ptr<const korvel_app::model::drawing::ModelRanking>>(&slot->state)
                                 : nullptr;
        // A missing slot, a ranking still running and a stored failure text all end here, since
        // none of them holds a ranking to choose from.
        if (!ready) return refuse(rank_first);
        const auto& ranking = **ready;
        if (!ranking.chosen || *ranking.chosen >= ranking.candidates.size()) return refuse(no_ranked_model);
        // This number serves only the expectation. The command below gets a flag saying whether
        // the caller named a model, with 0 in its place if not, and so leaves the choice to the
        // application.
        model = ranking.candidates[*ranking.chosen].entry;
    }
    // The counter is copied before the command runs, because its change is the only sign here that
    // a load began. If it was 7 and is still 7 afterwards, the request is answered with the
    // refusal text and no operation is opened.
    const std::uint64_t generation = app.reading().load_generation;
    app.execute(korvel_app::application::commands::OpenLinkInModel{op.occurrence, op.region, op.model.has_value(),
                                                                   op.model.value_or(0)});
    if (app.reading().load_generation == generation) return std::unexpected(control::refusal_text(app));
    return open_operation(control, app, ui, host, shown_in_model(app, model));
}

}  // namespace control::drawings
