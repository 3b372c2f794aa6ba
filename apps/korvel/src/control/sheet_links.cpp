/*
 * Answers agents' questions about sheets with JSON built from the content the application has
 * read. A listing first resolves the session and occurrence to a read sheet, which yields an
 * error, a loading reply or the content, and then encodes at most `per_reply` entries beside the
 * full counts. The per-entry encoders are separate functions, so one region or label can also be
 * encoded alone by its index. The check for the sheet on view starts no read; it compares the
 * request with what the application shows now.
 */
#include "control/sheet_links.hpp"

#include <algorithm>
#include <variant>
#include <vector>

#include "control/json.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/sheet/items.hpp"

namespace control {

namespace work = korvel_app::application::work;

// The result has two layers: the outer one carries the failure text, the inner one is empty while
// the read is pending. Callers must test both in that order before they touch the sheet.
std::expected<std::optional<work::ReadSheet>, std::string> resolve_sheet_session(korvel_app::application::Application& app,
                                                                                std::uint64_t session,
                                                                                std::uint64_t occurrence) {
    // The session is compared before the sheet is asked for, so a request with an old session
    // number gets its error without starting a background read.
    const auto& reading = app.reading();
    if (!reading.document_open() || reading.document_revision != session)
        return std::unexpected(std::string(texts::stale_session));
    auto read = work::sheet_read(app, occurrence);
    if (std::holds_alternative<work::Pending>(read)) return std::nullopt;
    if (auto* failed = std::get_if<korvel_app::failure::Failure>(&read)) return std::unexpected(failed->fmt());
    // `read` is a local about to end, so its content is moved out; this is reached only after the
    // pending and failed alternatives have returned.
    return std::move(std::get<work::ReadSheet>(read));
}

}  // namespace control

namespace control {

namespace {

using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;
namespace encoders = control::json::record_serializers;
namespace sheet = korvel_app::sheet;


// The words are part of the reply format, and NotDisplayable is written as "unavailable". The
// return after the switch covers a value outside the four enumerators, which C++ allows an
// enumeration to hold.
std::string_view reason_text(sheet::UnavailableKind kind) {
    switch (kind) {
    case sheet::UnavailableKind::NotPublished: return "not_published";
    case sheet::UnavailableKind::Ambiguous: return "ambiguous";
    case sheet::UnavailableKind::NotDisplayable: return "unavailable";
    case sheet::UnavailableKind::Unsupported: return "unsupported";
    }
    return "unsupported";
}

// Writes one of two shapes, told apart by `kind`. An unresolved target has only detail, kind and
// reason; a resolved one has drawing, kind, occurrence and page. A reader must look at `kind`
// before it expects a page.
Value destination_json(const sheet::LinkTarget& target) {
    Object out;
    if (!target.resolved()) {
        out.insert_or_assign("detail", target.reason);
        out.insert_or_assign("kind", "unresolved");
        out.insert_or_assign("reason", reason_text(target.unavailable));
        return out;
    }
    // Stays null for a link that leads to a sheet without naming a drawing on it.
    Value drawing(nullptr);
    if (target.drawing) {
        Object d;
        // The drawing's frame on the destination's paper, in metres, when it is known.
        if (target.kind == sheet::LinkKind::Area) {
            // Only an Area target carries a frame, so `frame_paper_m` is filled and `issue` is
            // null. For other kinds the frame is null and the target's text, if there is one,
            // becomes the issue.
            d.insert_or_assign("frame_paper_m", encoders::encode(target.area));
            d.insert_or_assign("issue", nullptr);
        } else {
            d.insert_or_assign("frame_paper_m", nullptr);
            d.insert_or_assign("issue", target.text ? Value(*target.text) : Value(nullptr));
        }
        d.insert_or_assign("ordinal", target.drawing->drawing);
        drawing = std::move(d);
    }
    out.insert_or_assign("drawing", std::move(drawing));
    out.insert_or_assign("kind", "sheet");
    out.insert_or_assign("occurrence", target.sheet);
    out.insert_or_assign("page", target.page);
    return out;
}

}  // namespace

// The session is checked first, so a request for another document is told that it is stale and not
// that the wrong sheet is on view.
std::expected<void, std::string> require_active_sheet(const korvel_app::application::Application& app,
                                                      std::uint64_t session, std::uint64_t occurrence) {
    const auto& reading = app.reading();
    if (!reading.document_open() || reading.document_revision != session)
        return std::unexpected(std::string(texts::stale_session));
    // The index is compared only once the content is known to be a sheet, because an equal index
    // of another content kind must not pass.
    if (app.home_shown || app.model_shown || reading.content_kind != korvel_app::reader::ContentKind::Sheet ||
        reading.content_index != occurrence)
        return std::unexpected(std::string(texts::not_active_sheet));
    return {};
}

namespace sheet_links {

// Alternatives that do not resolve are left out of `other_sheets`: with three alternatives of
// which one is unresolved, the list has two occurrences and gives no sign of the third.
Value links(const sheet::LinkEntry& entry, std::uint64_t index) {
    Array others;
    for (const auto& alternative : entry.alternatives)
        if (alternative.resolved()) others.push_back(Value(alternative.sheet));
    Object out;
    out.insert_or_assign("bounds_source_px", json::source_bounds(entry.region));
    out.insert_or_assign("destination", destination_json(entry.target));
    out.insert_or_assign("index", index);
    out.insert_or_assign("other_sheets", std::move(others));
    return out;
}

// The range test comes first because the element test indexes the table. An index equal to the
// label count already yields nothing.
std::optional<Value> label(const sheet::SheetTables& tables, std::uint64_t index) {
    if (index >= tables.labels.size() || !tables.labels[index].element) return std::nullopt;
    const sheet::LabelMark& mark = tables.labels[index];
    const auto found = tables.described.find(*mark.element);
    if (found == tables.described.end()) return std::nullopt;
    const sheet::DescribedElement& element = found->second;
    Object out;
    out.insert_or_assign("bounds_source_px", encoders::encode(mark.box));
    out.insert_or_assign("element", json::element_identity(*mark.element));
    out.insert_or_assign("index", index);
    out.insert_or_assign("models", json::counts(element.models));
    out.insert_or_assign("name", element.name);
    out.insert_or_assign("type", element.type_tag);
    return Value(std::move(out));
}

std::expected<Value, std::string> sheet_links(korvel_app::application::Application& app,
                                              const korvel_control::Command::SheetLinks& op) {
    auto read = resolve_sheet_session(app, op.session, op.occurrence);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return json::loading_reply();
    const auto& list = (*read)->links;
    // A named empty list gives both arms of the conditional an lvalue, so `entries` refers to the
    // sheet's own list and copies nothing. A sheet without a link list answers with no regions, a
    // total of 0 and a null issue.
    static const std::vector<sheet::LinkEntry> none;
    const auto& entries = list ? list->entries : none;
    Array regions;
    const std::size_t shown = std::min(entries.size(), per_reply);
    regions.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) regions.push_back(links(entries[i], i));
    Object out;
    out.insert_or_assign("issue", list ? encoders::encode(list->note) : Value(nullptr));
    out.insert_or_assign("regions", std::move(regions));
    out.insert_or_assign("total", static_cast<std::uint64_t>(entries.size()));
    return out;
}

std::expected<Value, std::string> sheet_labels(korvel_app::application::Application& app,
                                               const korvel_control::Command::SheetLabels& op) {
    auto read = resolve_sheet_session(app, op.session, op.occurrence);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return json::loading_reply();
    static const sheet::SheetTables empty;
    const sheet::SheetTables& tables = (*read)->tables ? *(*read)->tables : empty;
    // Holds positions in `tables.labels`, not labels. The `index` written for a label is therefore
    // its place in the whole table, which can differ from its place in this reply.
    const std::vector<std::uint64_t> interactive = korvel_app::sheet_items::described_labels(tables);
    Array labels;
    for (std::size_t i = 0; i < std::min(interactive.size(), per_reply); ++i)
        if (auto object = label(tables, interactive[i])) labels.push_back(std::move(*object));
    Object out;
    out.insert_or_assign("issue", encoders::encode(tables.warning));
    out.insert_or_assign("labels", std::move(labels));
    // Counts the described labels before the limit is applied: with 250 of them among 400 labels
    // the reply lists at most 100, with shown 250 and total 400.
    out.insert_or_assign("shown", static_cast<std::uint64_t>(interactive.size()));
    out.insert_or_assign("total", static_cast<std::uint64_t>(tables.labels.size()));
    return out;
}

}  // namespace sheet_links

}  // namespace control
