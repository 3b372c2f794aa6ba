/*
 * Turns the state of an inspection, or of a sheet element's reading, into a view and draws it as
 * the element information card. The model view's path builds the content from the application,
 * places a floating window and draws heading, scrolling body and footer; the body's rows split
 * their values into plain texts and web links. Input travels back up as return values: an
 * activated link or button becomes one action for the caller, and the application is only read. A
 * view holds a bare pointer to the record inside the reply, so it is built and drawn while that
 * reply stands.
 */
#include "ui/element_info/panel.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

#include "korvel_base/overloaded.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/collapsible_section.hpp"
#include "korvel_ui/floating_panel.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/widgets.hpp"
#include "korvel_ui/pieces.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/tooltip.hpp"
#include "platform/open_link.hpp"
#include "ui/element_info/title.hpp"
#include "ui/shell/status.hpp"

namespace ui::element_info {

namespace {

namespace links = korvel_app::element_links;
using localization::UiMessage;
using State = InspectionView::State;

// Returns a view into `t`, so the result lives no longer than the text passed in. A blank text
// gives an empty view; once one other character is found, the search from the end must succeed
// too. For " a b " the first is 1 and the last 3, so the length is 3 - 1 + 1 = 3.
std::string_view trim(std::string_view t) {
    const auto b = t.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string_view::npos) return {};
    return t.substr(b, t.find_last_not_of(" \t\r\n\f\v") - b + 1);
}

// One row: the label in 112 points of muted text, the value in the rest; the activated link.
std::optional<std::string> row(tk::Ui& ui, std::string_view label, std::string_view value) {
    std::optional<std::string> link;
    ui.add_space(6);
    horizontal(ui, [&](tk::Ui& line) {
        line.style_scope([](tk::Style& s) { s.item_spacing.x = 12; }, [&](tk::Ui& cells) {
            // The cell is offered far more height than a label needs, so a long label can wrap
            // freely; the height it really used is read back from the returned rectangle.
            const tk::Rect used = cells.child(tk::Rect::from_min_size(cells.available().min, {112, 1e4f}), tk::Direction::TopDown,
                                              [&](tk::Ui& cell) { cell.label(std::string(label), tk::TextStyle::Small, theme::palette(cell).text_secondary); });
            // Claims the full 112 points even for a short label, so that the values of all rows
            // start at the same x.
            cells.advance_past(tk::Rect::from_min_size(used.min, {112, used.height()}));
            cells.vertical([&](tk::Ui& values) {
                // Counts the links of this value only, which gives two links with the same text
                // different ids.
                std::size_t index = 0;
                for (const Segment& s : value_segments(value)) {
                    if (!s.link) {
                        values.label(s.text);
                        continue;
                    }
                    // The tooltip shows the address, because the link's text may say something
                    // else. The loop goes on after an activation so that the remaining segments
                    // are still drawn in this frame.
                    const tk::Response r = tooltip::attach(values, values.link(values.id().with("link").with(index++), s.text), *s.link);
                    if (r.activated()) link = *s.link;
                }
            });
        });
    });
    ui.add_space(6);
    return link;
}

void heading(tk::Ui& ui, std::string_view text) {
    ui.label(std::string(text), tk::TextStyle::Small);
}

}  // namespace

// Draws one state's content and then, whatever the state, the technical details if the content has
// an identity. Only the Ready state can yield an action, since links come from the record's rows
// alone.
PanelAction panel(tk::Ui& ui, const PanelContent& content, tk::Id base) {
    PanelAction action;
    switch (content.state.state) {
    case State::Idle: ui.label(text(ui, UiMessage::text("ui-click-a-model-surface-or-focus-the-view-and-press-enter-to-inspect-i"))); break;
    case State::Inspecting:
        horizontal(ui, [&](tk::Ui& row) {
            pieces::spinner(row, base.with("spinner"), "spinner", 16, 2);
            row.label(text(row, UiMessage::text("ui-inspecting-element")));
        });
        break;
    case State::Ready:
        // The record is a pointer and may be null; a Ready view without one draws nothing here.
        if (content.state.record)
            if (auto link = properties::facts(ui, *content.state.record)) action = {PanelAction::Kind::OpenLink, std::move(*link)};
        break;
    case State::NoInformation: ui.label(text(ui, UiMessage::text("ui-no-published-information-for-this-element"))); break;
    case State::Failed:
        ui.label(text(ui, UiMessage::text("ui-element-information-could-not-be-read")));
        // The general sentence above stands alone when no failure is known; the cause and its
        // detail are added only as far as they are present.
        if (content.state.failure) {
            ui.label(localization::failure_text_in(ContextLocalization(ui.ctx()), ui::status::shown(*content.state.failure)));
            if (content.state.failure->detail) failure_details(ui, *content.state.failure->detail);
        }
        break;
    }
    if (content.identity)
        collapsible_section(ui, text(ui, UiMessage::text("ui-technical-details")), base.with("technical"), false, [&](tk::Ui& inner) {
            inner.label(text(inner, UiMessage::text("ui-element-id")));
            tooltip::attach(inner, inner.label(*content.identity, tk::TextStyle::Small),
                            text(inner, UiMessage::text("ui-published-identity-or-a-local-record-id-for-legacy-models-without-gu")));
            // The identity is shown in every state, but name and type need the record. An empty
            // name or type is replaced by the "empty" text, while a record without a model gets no
            // type line at all.
            if (content.state.state == State::Ready && content.state.record) {
                const std::string empty = text(inner, UiMessage::text("ui-empty"));
                const auto& r = *content.state.record;
                inner.label(text(inner, UiMessage::text_value("ui-name-value", r.name.empty() ? empty : r.name)));
                if (r.model) inner.label(text(inner, UiMessage::text_value("ui-type-value", r.model->type.empty() ? empty : r.model->type)));
            }
        });
    return action;
}


namespace properties {

// Chooses the texts by the fact's alternative and draws nothing. The visitor has no catch-all, so
// a new kind of fact does not compile until it is given its texts here.
std::pair<std::string, std::string> fact_text(const tk::Ui& ui, const links::ElementFact& fact) {
    auto says = [&](std::string_view id) { return text(ui, UiMessage::text(id)); };
    return std::visit(
        korvel_base::Overloaded{
            [&](const links::fact::Tag& f) -> std::pair<std::string, std::string> {
                return {says("ui-element-tag"), f.name ? *f.name : says("ui-element-untagged")};
            },
            [&](const links::fact::Definition& f) -> std::pair<std::string, std::string> { return {says("ui-element-definition"), f.text}; },
            [&](const links::fact::Placements& f) -> std::pair<std::string, std::string> {
                // Clamps the count to the 32-bit maximum before it goes into the message: 12 stays
                // 12, while 5,000,000,000 is shown as 4,294,967,295.
                const std::uint64_t shown = std::min<std::uint64_t>(f.count, std::numeric_limits<std::uint32_t>::max());
                return {says("ui-element-placements"), text(ui, localization::message::Count{"ui-element-placements-count", shown})};
            },
            [&](const links::fact::Material& f) -> std::pair<std::string, std::string> { return {says("ui-element-material"), f.text}; },
            [&](const links::fact::Side& f) -> std::pair<std::string, std::string> {
                return {says("ui-element-side"), says(f.back ? "ui-element-side-back" : "ui-element-side-front")};
            },
            [&](const links::fact::FaceMaterial& f) -> std::pair<std::string, std::string> {
                using Origin = links::fact::FaceMaterial::Origin;
                // Default leaves the switch and takes the return below it, as would a value
                // outside the enumeration, so every path returns a pair.
                switch (f.origin) {
                case Origin::Named: return {says("ui-element-material"), f.name};
                case Origin::FromPlacement:
                    return {says("ui-element-material"), text(ui, UiMessage::text_value("ui-element-face-from-placement", f.name))};
                case Origin::Default: break;
                }
                return {says("ui-element-material"), says("ui-element-face-default")};
            },
        },
        fact);
}

std::optional<std::string> facts(tk::Ui& ui, const links::ElementRecord& record) {
    std::optional<std::string> link;
    // Whether anything has been drawn yet: it decides on the gap before the next block and, at the
    // end, on the notice that nothing is published.
    bool shown = false;
    // The vertical item spacing is zero because each row brings its own 6 points above and below,
    // which puts neighbouring rows 12 points apart.
    ui.style_scope([](tk::Style& s) { s.item_spacing.y = 0; }, [&](tk::Ui& list) {
        for (const auto& fact : record.facts) {
            const auto [label, value] = fact_text(list, fact);
            // An activated link does not end the loop, as the rows after it would then be missing
            // for this frame; if several were activated, the last one would count.
            if (auto l = row(list, label, value)) link = std::move(l);
            shown = true;
        }
        if (!record.face_facts.empty()) {
            if (shown) list.add_space(4);
            heading(list, text(list, UiMessage::text("ui-element-face")));
            for (const auto& fact : record.face_facts) {
                const auto [label, value] = fact_text(list, fact);
                if (auto l = row(list, label, value)) link = std::move(l);
            }
            shown = true;
        }
        for (const auto& group : record.groups) {
            bool first = true;
            for (const auto& p : group.properties) {
                // Blank properties are skipped before the group's heading is considered, so a
                // group whose values are all blank leaves neither a heading nor a gap.
                if (trim(p.value).empty()) continue;
                if (first) {
                    // No gap is added when an unnamed group is the first thing in the list.
                    if (shown || !group.name.empty()) list.add_space(4);
                    if (!group.name.empty()) heading(list, group.name);
                    first = false;
                }
                // The value is drawn untrimmed; trimming served only the blank test. The unit
                // follows after a space, "12" and "mm" giving "12 mm", and behind a link it
                // becomes a plain segment of its own.
                std::string value = p.value;
                if (!p.unit.empty()) value += " " + p.unit;
                if (auto l = row(list, p.key, value)) link = std::move(l);
                shown = true;
            }
        }
        if (!shown) list.label(text(list, UiMessage::text("ui-no-published-properties-for-this-element")));
    });
    return link;
}

}  // namespace properties

namespace {

// What a card shows for a reader's answer about an element.
InspectionView reply_view(const links::ElementReply& reply) {
    // A found reply may still carry no record, which counts as no information, as does every
    // alternative other than Found and Failed. The record is borrowed from the reply, not copied,
    // while the failure is copied into the view.
    InspectionView view;
    std::visit(korvel_base::Overloaded{
                   [&](const links::reply::Found& f) {
                       view.state = f.record ? State::Ready : State::NoInformation;
                       view.record = f.record.get();
                   },
                   [&](const links::reply::Failed& f) {
                       view.state = State::Failed;
                       view.failure = f.failure;
                   },
                   [&](const auto&) { view.state = State::NoInformation; },
               },
               reply);
    return view;
}

}  // namespace

InspectionView inspection_view(const korvel_app::application::Application& app) {
    namespace result = korvel_app::application::inspection_result;
    InspectionView view;
    // The pending pick matters only while there is no result: with a reply still held, the card
    // shows that reply even if a pick is set. A picked element whose reply has not come yet still
    // counts as inspecting.
    std::visit(korvel_base::Overloaded{
                   [&](const result::Nothing&) { view.state = app.inspection.pick ? State::Inspecting : State::Idle; },
                   [&](const result::Picked&) { view.state = State::Inspecting; },
                   [&](const result::Reply& r) { view = reply_view(r.reply); },
                   [&](const result::Failed& f) {
                       view.state = State::Failed;
                       view.failure = f.failure;
                   },
               },
               app.inspection.result);
    return view;
}

InspectionView inspection_view(const korvel_app::application::ElementInfo& info) {
    InspectionView view;
    // This source has no idle case, since an element has already been chosen. A reply may itself
    // report a failure, which reply_view handles; the last alternative is the failure of the
    // reading as a whole.
    std::visit(korvel_base::Overloaded{
                   [&](const korvel_app::application::ElementInfo::Loading&) { view.state = State::Inspecting; },
                   [&](const links::ElementReply& reply) { view = reply_view(reply); },
                   [&](const korvel_app::failure::Failure& f) {
                       view.state = State::Failed;
                       view.failure = f;
                   },
               },
               info.state);
    return view;
}

PanelAction back_to_list(tk::Ui& ui, tk::Id base, std::string_view title, std::string_view subtitle, tk::Colour text_colour,
                         tk::Colour muted) {
    bool back = false, close = false;
    tk::TwoSidedSpec row;
    row.mode = tk::TwoSidedMode::ShrinkLeft;
    ui.two_sided(
        row,
        [&](tk::Ui& left) {
            ButtonSpec spec;
            spec.label = text(left, UiMessage::text("ui-back-to-list"));
            spec.id = base.with("back-to-list");
            spec.icon_only = true;
            spec.kind = ButtonVariant::Quiet;
            spec.icon = Icon::ArrowLeft;
            back = button(left, spec).activated();
            // Measured after the back button is drawn, so it is the width left beside it, less 40
            // points and never under 40: 300 left gives 260, and 60 left gives 40 rather than 20.
            const float width = std::max(left.available().width() - 40, 40.0f);
            left.child(tk::Rect::from_min_size(left.available().min, {width, 40}), tk::Direction::TopDown, [&](tk::Ui& column) {
                column.style_scope([](tk::Style& s) { s.item_spacing.y = 0; }, [&](tk::Ui& tight) {
                    const auto strong = form_controls::semibold(std::string(title), 14);
                    tight.label(tight.label_layout(strong.text, strong.format, tk::TextWrap{width, true}), text_colour);
                    tight.label(tight.label_layout(subtitle, tk::TextFormat{12, tk::FontFamily::proportional()}, tk::TextWrap{width, true}), muted);
                });
            });
            // The two lines were offered a height of 40, but the row is advanced by only 34.
            left.advance_past(tk::Rect::from_min_size(left.available().min, {width, 34}));
        },
        [&](tk::Ui& right) { close = pieces::close_button(right, base.with("close")); });
    if (back) return {PanelAction::Kind::BackToList, {}};
    if (close) return {PanelAction::Kind::Close, {}};
    return {};
}

// A blank match does not end the search: with "Type" blank in the first group and "Wall" in the
// second, the result is "Wall". The value is returned as a copy, so it does not depend on the
// record's lifetime.
std::optional<std::string> find_by_name(const links::ElementRecord& record, std::string_view name) {
    for (const auto& group : record.groups)
        for (const auto& p : group.properties)
            if (p.key == name)
                if (const auto v = trim(p.value); !v.empty()) return std::string(v);
    return std::nullopt;
}

// Works from left to right, cutting one link off `rest` in each pass. "See [Doc](A) now", with A
// an accepted address, becomes "See ", the link "Doc" to A, and " now". As soon as no complete
// link can be cut, the loop stops and what remains is one plain segment, exactly as written.
std::vector<Segment> value_segments(std::string_view value) {
    std::vector<Segment> out;
    std::string_view rest = value;
    auto plain = [&](std::string_view t) {
        if (!t.empty()) out.push_back({std::string(t), std::nullopt});
    };
    for (;;) {
        const auto open = rest.find('[');
        if (open == std::string_view::npos) break;
        // For "[Doc](A)" the marks are at 0, 4 and 7: the text is the 3 characters from 1, the
        // address the 1 character from 6.
        const auto middle = rest.find("](", open + 1);
        if (middle == std::string_view::npos) break;
        const std::string_view text = rest.substr(open + 1, middle - open - 1);
        // A second '[' before the "](" makes the bracket ambiguous, so everything from here on
        // stays literal, including any later links.
        if (text.find('[') != std::string_view::npos) break;
        // The first ')' ends the address, so an address cannot itself contain one.
        const auto close = rest.find(')', middle + 2);
        if (close == std::string_view::npos) break;
        const std::string_view address = rest.substr(middle + 2, close - middle - 2);
        plain(rest.substr(0, open));
        // Only an address that passes the check becomes a link, and the segment stores what the
        // check returned. A refused address is dropped and its text stays as plain text, so the
        // reader still sees the words.
        const auto accepted = platform::open_link::check(trim(address));
        if (accepted && !trim(text).empty())
            out.push_back({std::string(text), std::string(*accepted)});
        else
            plain(text);
        rest = rest.substr(close + 1);
    }
    plain(rest);
    // Gives callers at least one segment, also for an empty value, so that the row still draws a
    // label in its value column.
    if (out.empty()) out.push_back({});
    return out;
}

// Moves the card below a control only if that control's centre is in the right half and it starts
// within 24 points of the top. In a 1000 by 800 viewport at the origin, a control there whose
// lower edge is at 50 gives the offset 50 + 16 = 66, the position (576, 66) and the height 800 -
// 66 - 24 - 56 = 654; without a control the offset is 24 and the height 696. In a very low
// viewport the height can be negative.
ModelPanelPlacement model_panel_placement(tk::Rect viewport, std::optional<tk::Rect> control) {
    float offset = 24;
    if (control && control->center().x > viewport.center().x && control->min.y <= viewport.min.y + 24)
        offset = std::max(24.0f, control->max.y + 16 - viewport.min.y);
    return {{viewport.max.x - 424, viewport.min.y + offset}, viewport.max.y - viewport.min.y - offset - 24 - 56};
}

// A card height of 654 gives 504. From 230 downwards, negative heights included, the body keeps 80
// points and scrolls.
float body_max_height(float card_height) { return std::max(card_height - 150, 80.0f); }

PanelAction body(tk::Ui& ui, tk::Id base, const PanelContent& content, float height) {
    // Each part has its own action, so that all parts are drawn before one is chosen and a later
    // part cannot overwrite an earlier one.
    PanelAction heading_action, content_action, footer_action;
    ui.style_scope([](tk::Style& s) { s.item_spacing = {8, 12}; }, [&](tk::Ui& card) {
        card.set_min_width(320);
        if (content.list_mode) {
            const theme::Palette& p = theme::palette(card);
            heading_action = back_to_list(card, base, content.title, content.subtitle, p.text, p.text_secondary);
        } else {
            if (heading_with_close(card, base, static_cast<Icon>(18), content.title, content.subtitle))
                heading_action.kind = PanelAction::Kind::Close;
        }
        card.separator();
        card.scroll_area(base.with("body"), body_max_height(height), [&](tk::Ui& inner) { content_action = panel(inner, content, base); });
        if (!content.without_footer) {
            card.separator();
            ButtonSpec clear;
            clear.label = text(card, UiMessage::text("ui-clear-inspection"));
            clear.id = base.with("footer");
            clear.kind = ButtonVariant::Outline;
            if (button(card, clear).activated()) footer_action.kind = PanelAction::Kind::ClearInspection;
        }
    });
    // One action leaves per frame: the heading wins over a link in the content, and that over the
    // footer. The others are dropped.
    if (heading_action.kind != PanelAction::Kind::None) return heading_action;
    if (content_action.kind != PanelAction::Kind::None) return content_action;
    return footer_action;
}

PanelAction model_panel(const korvel_app::application::Application& app, tk::Context& ctx, tk::Rect viewport,
                        std::optional<tk::Rect> control, std::vector<tk::Rect>& taken) {
    PanelContent content;
    content.state = inspection_view(app);
    NamingTexts names;
    // Declared outside the block so that the found strings still exist when the title is made
    // inside the window below.
    std::optional<std::string> type_value, library_part;
    // In every other state the names stay empty and there is no identity, so the panel leaves out
    // the technical details.
    if (content.state.state == InspectionView::State::Ready && content.state.record) {
        const auto& r = *content.state.record;
        names.name = r.name;
        if (r.model) names.own_type = r.model->type;
        type_value = find_by_name(r, "Type");
        library_part = find_by_name(r, "Library Part Name");
        if (type_value) names.type_value = *type_value;
        if (library_part) names.library_part = *library_part;
        content.identity = identity_text(r.guid);
    }
    PanelAction action;
    // Computed once for both uses: the position goes to the window and the height to the body,
    // which must agree on the same offset.
    const ModelPanelPlacement place = model_panel_placement(viewport, control);
    PanelOptions window;
    window.id = "model-element-info";
    window.position = place.position;
    window.constrain = viewport.shrink(8);
    // 320 points of content: with its margins the card leaves 80 points at the viewport's right.
    window.exact_width = 320;
    const auto shown = floating_panel(ctx, window, [&](tk::Ui& inner) {
        // The title needs the window's Ui, so it is made here, and before body, which reads both
        // texts from the content.
        std::tie(content.title, content.subtitle) = title(inner, names);
        action = body(inner, tk::Id::from("model-element-info"), content, place.height);
    });
    // The rectangle is known only after the window has been drawn. It is appended, so the entries
    // already in the list are kept.
    taken.push_back(shown.response.rect);
    return action;
}

}  // namespace ui::element_info
