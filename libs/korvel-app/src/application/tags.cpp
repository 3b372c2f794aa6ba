// The shown model's hidden tags: the tags panel's choice, the set a published view brings, and
// which element groups they hide.

#include "korvel_app/application/tags.hpp"

#include <algorithm>

#include "application/handlers.hpp"
#include "korvel_app/application/model_view.hpp"

namespace korvel_app::application {

namespace {

// The tag choice when it was made for `model`'s publication record.
const TagVisibility* visibility_of(const Application& app, const reader::ResidentModel& model) {
    if (!app.tag_visibility) return nullptr;
    // The choice holds only a weak reference. Locking it before comparing means a record that is
    // gone never matches, even if a new one has taken over its address.
    const auto pointed = app.tag_visibility->publication.lock();
    return pointed && pointed.get() == publication_of(model) ? &*app.tag_visibility : nullptr;
}

// A choice made for this model replaces the model's starting set completely: an empty choice shows
// every tag, including those hidden at the start.
std::set<std::uint64_t> hidden_tags_of(const Application& app, const reader::ResidentModel& model) {
    if (const auto* choice = visibility_of(app, model)) return choice->hidden;
    const auto& start = model.tag_table.hidden_at_start;
    return std::set<std::uint64_t>(start.begin(), start.end());
}

bool shown_and_resident(const Application& app) { return app.model_shown && model_resident(app); }

// Covers both a pick recorded in the inspection state and one the services still report as
// running; `services` may be null.
bool pick_in_flight(const Application& app) {
    return app.inspection.pick.has_value() || (app.services && app.services->pick_running(app));
}

}  // namespace

std::set<std::uint64_t> element_query_for_tags(const Application& app) {
    if (!shown_and_resident(app)) return {};
    return hidden_tags_of(app, *app.reading().resident_model);
}

namespace model_view {

// One flag for each element group, where 1 means hidden. An empty result means that no filter
// applies, which differs from a list full of zeros only in size.
std::vector<std::uint8_t> visible_elements(const Application& app, const reader::ResidentModel& model) {
    // With a single tag (or none) every element carries the same tags: nothing is filtered.
    if (model.tags.size() < 2) return {};
    const std::set<std::uint64_t> hidden = hidden_tags_of(app, model);
    const auto* choice = visibility_of(app, model);
    const reader::VisibilityOverrides& overrides = choice ? choice->overrides : model.default_overrides;
    // The tags of the table as flags; an index past the table (a view may name one) is looked up.
    std::vector<std::uint8_t> tag_hidden(model.tags.size(), 0);
    for (const std::uint64_t tag : hidden)
        if (tag < tag_hidden.size()) tag_hidden[tag] = 1;
    // With three tags and {1, 7} hidden the flags are 0, 1, 0: tag 1 is answered from the flags,
    // while tag 7 lies past the table and is looked up in the set.
    const auto is_hidden = [&](std::uint64_t tag) { return tag < tag_hidden.size() ? tag_hidden[tag] != 0 : hidden.contains(tag); };
    const auto& groups = model.tag_table.group_tags;
    std::vector<std::uint8_t> list(groups.size(), 0);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // One hidden tag is enough to hide a group, even when its other tags are shown. The
        // overrides below can only hide more; they never bring such a group back.
        bool off = std::any_of(groups[g].begin(), groups[g].end(), is_hidden);
        for (const auto& entry : overrides)
            if (!off && entry && *entry && g < (*entry)->size() && (**entry)[g] != 0) off = true;
        list[g] = off ? 1 : 0;
    }
    return list;
}

}  // namespace model_view

namespace tags {

// A `show` of 0 hides the tag and 1 shows it; other values and tags outside the table are ignored.
// A call that changes nothing returns early, so it does not disturb the highlight or a running
// pick.
void show_tag(Application& app, std::uint64_t tag, std::uint8_t show) {
    if (!shown_and_resident(app)) return;
    const auto& model = *app.reading().resident_model;
    if (tag >= model.tags.size() || show > 1) return;
    std::set<std::uint64_t> hidden = hidden_tags_of(app, model);
    const bool changed = show == 0 ? hidden.insert(tag).second : hidden.erase(tag) > 0;
    if (!changed) return;
    apply_visibility(app, std::move(hidden), {});
}

void apply_visibility(Application& app, std::set<std::uint64_t> hidden, reader::VisibilityOverrides overrides) {
    if (!shown_and_resident(app)) return;
    const auto model = app.reading().resident_model;
    const auto* current = visibility_of(app, *model);
    reader::VisibilityOverrides kept = current ? current->overrides : model->default_overrides;
    // An unset entry keeps the current override, and a set one replaces it. A set entry holding a
    // null pointer thus removes that override, since visible_elements skips null lists.
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (overrides[i]) kept[i] = std::move(overrides[i]);
    // `current` points into the value replaced here, so its overrides were copied beforehand. The
    // new choice must be stored before the next step, because visible_elements reads it from
    // `app`.
    app.tag_visibility = TagVisibility{publication_ref(model), std::move(hidden), std::move(kept)};

    const std::vector<std::uint8_t> list = model_view::visible_elements(app, *model);
    bool highlighted_hidden = false;
    if (const auto& key = app.inspection.highlighted) {
        const auto& elements = model->elements;
        const auto& element_groups = model->element_groups;
        for (std::size_t i = 0; i < elements.size() && !highlighted_hidden; ++i) {
            if (!(elements[i] == *key)) continue;
            // An element without a group entry counts as part of group 0. The search goes on past
            // a visible match, because the same key may occur again in a hidden group.
            const std::uint64_t group = i < element_groups.size() ? element_groups[i] : 0;
            highlighted_hidden = group < list.size() && list[group] != 0;
        }
    }
    // A pick still running is dropped as well, since it was started under the old visibility and
    // could return an element that is now hidden.
    if (highlighted_hidden || pick_in_flight(app)) inspect::clear(app);
}

}  // namespace tags

}  // namespace korvel_app::application
