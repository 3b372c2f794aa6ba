#pragma once
// The catalogue rows of the listing mode, and the operations that connect drawings and models:
// `drawings` lists the published drawings the active model can show, `drawing` shows one of
// them in it (cut at its plane or not) or clears it, `link_models` ranks the models a sheet
// link's destination drawing can be shown in and `show_link_in_3d` shows it in one.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "control/control.hpp"
#include "korvel_app/model/drawing.hpp"
#include "korvel_app/model/scene.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_content/lib/catalog_item.hpp"
#include "korvel_control/command.hpp"

namespace control::drawings {

// {"format": the model's format text or null, "index": the running index, "kind": "folder",
// "sheet", "model" or "unsupported", "parent": the parent's index or null, "title": the title or
// null}.
korvel_base::json::Value entry_value(const korvel_content::lib::CatalogItem& item, std::uint64_t index);

// The listing line (without its line feed): {"entries": one entry_value per item, in order,
// "event": "catalog"}, as the canonical writer writes that object. The rows are written one by
// one, so that a catalogue of thousands of entries is never held as values all at once.
std::string catalog_line(std::span<const korvel_content::lib::CatalogItem> items);

// {corners_source_m, cut_source_m, drawing, index, issue, label, sheet} for at most `limit`
// choices from `offset` on, in publishing order; an unavailable choice has null geometry and
// its issue text.
korvel_base::json::Array choices(std::span<const korvel_app::model::drawing::PlaceableDrawing> choices,
                                 std::uint64_t offset, std::uint64_t limit);

// {issue, occurrence, overlap_m3, title} per ranked model, best first.
korvel_base::json::Array ranked_models(std::span<const korvel_app::model::drawing::RankedModel> models);

using Answer = std::expected<korvel_base::json::Value, std::string>;

// The `drawings` arm: one page of the active model's drawing choices and their total.
Answer page(const korvel_control::Command::Drawings& op, const korvel_app::application::Application& app);
// The `drawing` arm: the placement (or the clearing) goes to the reader and a retained operation
// waits until the model is shown with it.
Answer place(ControlState& control, const korvel_control::Command::Drawing& op, korvel_app::application::Application& app,
             UiPort& ui, const HostRecord& host);
// The `link_models` arm: starts the ranking when needed and reports it, "loading" until it is
// ready.
Answer link_models(const korvel_control::Command::LinkModels& op, korvel_app::application::Application& app);
// The `show_link_in_3d` arm: the given model, else the ranked choice, loads with the drawing
// placed; a retained operation waits for it.
Answer show_link(ControlState& control, const korvel_control::Command::ShowLinkIn3d& op,
                 korvel_app::application::Application& app, UiPort& ui, const HostRecord& host);

}  // namespace control::drawings
