/*
 * Turns status lines and notices into English text and short lookup keys. A line is built front to
 * back in one string: the prefix about skipped entries first, then the view status, which passes
 * nested values on to write_opening() or Notice::text(). The writers append and never clear, so
 * they can be chained. The visitors name each alternative without a catch-all, so a new
 * alternative needs its own wording before the code builds. Keys come only from failures and
 * notices; other statuses have text alone.
 */
#include "korvel_app/application/status.hpp"
#include "korvel_base/overloaded.hpp"

#include <array>

namespace korvel_app::application {

namespace {

using korvel_base::Overloaded;

// key() indexes this table with the variant's position, so the entries must follow the order of
// the NoticeKind alternatives. The array size follows the variant, but that does not guard the
// order: a missing key compiles and leaves an empty one at the end, and swapped keys go unnoticed.
constexpr std::array<std::string_view, std::variant_size_v<NoticeKind>> notice_keys{
    "busy.loading",        "frame.home",          "frame.region_missing",     "link.not_displayed",
    "link.unknown",        "link.sheet_missing",  "link.no_drawing",          "link.unresolved",
    "element_info.closed", "model.lacks_element", "model.unavailable",        "history.place_unavailable",
    "history.none",        "sheet.none_readable", "entry.unavailable",        "environment.invalid",
};

// The words must read on from "Cannot ", as in "Cannot show in 3D while other content is loading".
std::string_view busy_action_text(BusyAction a) {
    switch (a) {
    case BusyAction::Frame: return "frame";
    case BusyAction::FollowSheetLink: return "follow sheet link";
    case BusyAction::ShowIn3d: return "show in 3D";
    }
    // Reached only by a value outside the listed actions. With no default in the switch, compilers
    // can warn when a new action is left out.
    return "frame";
}

std::string num(std::size_t n) { return std::to_string(n); }

}  // namespace

std::string_view Notice::key() const { return notice_keys[kind.index()]; }

// Overloads are chosen by type, so the order of the lambdas is free, unlike that of notice_keys.
// Numbers appear as stored, with no shift to counting from one: link 0 reads "Sheet link 0 does
// not exist".
std::string Notice::text() const {
    using namespace notice;
    return std::visit(
        Overloaded{
            [](const BusyLoading& n) {
                return "Cannot " + std::string(busy_action_text(n.action)) + " while other content is loading";
            },
            [](const FrameHome&) { return std::string("Cannot frame on Home: open the project first"); },
            [](const FrameRegionMissing&) { return std::string("Cannot frame: the sheet has no such zone or label"); },
            [](const LinkNotDisplayed&) { return std::string("No sheet with this link is displayed"); },
            [](const LinkUnknown& n) { return "Sheet link " + num(n.link) + " does not exist"; },
            [](const LinkSheetMissing& n) {
                return "Sheet link " + num(n.link) + " does not lead to sheet " + num(n.sheet);
            },
            [](const LinkNoDrawing&) { return std::string("The link does not lead to a single drawing to show in 3D"); },
            [](const LinkUnresolved& n) { return "Cannot follow sheet link: " + n.reason; },
            [](const ElementInfoClosed&) { return std::string("No element information is open"); },
            [](const ModelLacksElement& n) { return "3D model " + num(n.model) + " does not contain the element"; },
            [](const ModelUnavailable& n) { return "3D model " + num(n.model) + " cannot be opened in this project"; },
            [](const HistoryPlaceUnavailable& n) { return "Content " + num(n.content) + " is unavailable in this project"; },
            [](const HistoryNone& n) {
                // With direction Earlier and two skipped entries this gives "No earlier place in
                // history can be opened / 2 unavailable entries skipped".
                return "No " + std::string(n.direction == HistoryDirection::Earlier ? "earlier" : "later") +
                       " place in history can be opened / " + num(n.skipped) + " unavailable entries skipped";
            },
            [](const SheetNoneReadable& n) {
                return "No " + std::string(n.direction == SheetDirection::Next ? "next" : "previous") +
                       " readable sheet / unavailable entries skipped";
            },
            [](const EntryUnavailable& n) {
                std::string out = n.is_3d ? "3D content" : "Published content";
                out += " unavailable: ";
                // A missing failure has a meaning of its own here: the text then blames the
                // publishing profile, as in "3D content unavailable: unsupported publishing
                // profile".
                out += n.failure ? n.failure->fmt() : std::string("unsupported publishing profile");
                return out;
            },
            [](const EnvironmentInvalid&) { return std::string("Invalid environment controls; previous settings retained"); },
        },
        kind);
}

// Both parts must be empty. A line with Empty status but a skipped prefix still produces text, so
// testing the status alone would lose it.
bool StatusLine::is_empty() const {
    return std::holds_alternative<prefix::None>(skipped) && std::holds_alternative<status::Empty>(status);
}

namespace status {

// Some texts spell the ellipsis as its three UTF-8 bytes. A hex digit directly after \xA6 would be
// read as part of that escape, so keep the space or the end of the string there.
void write_opening(const OpeningStatus& opening, std::string& out) {
    using namespace application::opening;
    std::visit(Overloaded{
                   [&](const Occurrence& o) {
                       out += "Opening " + o.name;
                       // The kind adds an index between name and ending: a sheet named A1 at index
                       // 3 gives "Opening A1 / sheet occurrence 3... Esc cancels". Other adds
                       // nothing, leaving the name alone.
                       switch (o.kind) {
                       case OccurrenceKind::Model: out += " / model occurrence " + num(o.index); break;
                       case OccurrenceKind::Sheet: out += " / sheet occurrence " + num(o.index); break;
                       case OccurrenceKind::Other: break;
                       }
                       out += "... Esc cancels";
                   },
                   [&](const ProjectContent&) { out += "Project open / opening content\xE2\x80\xA6"; },
                   [&](const ByName& o) { out += "Opening " + std::string(o.is_3d ? "3D " : "") + o.name + "... Esc cancels"; },
                   [&](const ReadableSheet& o) {
                       out += "Opening " + std::string(o.previous ? "previous" : "next") + " readable sheet... Esc cancels";
                   },
                   [&](const PreviousSheet&) { out += "Opening previous sheet\xE2\x80\xA6 Esc cancels"; },
                   [&](const ChoosingModel&) { out += "Choosing a 3D model for the drawing... Esc cancels"; },
                   [&](const ModelAtDrawing& o) { out += "Opening 3D " + o.model + " at the drawing... Esc cancels"; },
                   [&](const Preparing& o) {
                       // Either name may be absent. Without a drawing the text speaks of clearing
                       // the drawing or cut, and without displayed content it says "model only".
                       out += "Preparing " + o.drawing.value_or("clear drawing/cut") + " / displaying " +
                              o.displayed.value_or("model only") + " / Esc cancels";
                   },
               },
               opening);
}

void write_view_status(const Status& s, std::string& out) {
    // Empty appends nothing, so whatever is already in `out` stays as the full text.
    std::visit(Overloaded{
                   [&](const Empty&) {},
                   [&](const NoProject&) { out += "Open a local VUVe project to begin"; },
                   [&](const HomeNoSheet&) { out += "Home / no retained sheet"; },
                   [&](const Opening& o) { write_opening(o.opening, out); },
                   [&](const ProjectOpen&) { out += "Project open / choose content from the sidebar"; },
                   [&](const Plan& p) {
                       out += "Plan / " + std::to_string(p.width) + " x " + std::to_string(p.height) +
                              " source px / progressive detail";
                   },
                   [&](const View3d& v) {
                       // The camera view is a variant of its own, so this visit is nested.
                       // Optional parts fall back to fixed words, which keeps the sentence whole
                       // when no reason or view name is given.
                       std::visit(Overloaded{
                                      [&](const FittedCamera& f) {
                                          out += "3D / fitted camera: " + f.reason.value_or("published Home unavailable") +
                                                 "; viewer FOV/lighting";
                                      },
                                      [&](const PublishedHome& h) {
                                          out += "3D / published Home " + std::string(h.perspective ? "perspective" : "pose") +
                                                 "; " + h.view.value_or("published framing") + "; viewer lighting";
                                      },
                                  },
                                  v.view);
                   },
                   [&](const Canceled& c) {
                       switch (c.outcome) {
                       case CanceledOutcome::ViewRetained: out += "Canceled / current view retained"; break;
                       case CanceledOutcome::ChooseContent: out += "Canceled / choose content from the sidebar"; break;
                       case CanceledOutcome::NoProject: out += "Canceled / no project open"; break;
                       }
                   },
                   [&](const Failed& f) {
                       out += f.failure.fmt();
                       // Added only when an earlier view is still there, which tells the user that
                       // the content on screen is not what failed to open.
                       if (f.previous_view_retained) out += " / previous view retained";
                   },
                   [&](const Noticed& n) { out += n.notice.text(); },
                   [&](const TravelLimit& t) {
                       out += std::string(t.mode == TravelMode::Flight ? "Flight" : "Walking") +
                              " reached the camera travel limit; use Fit or Reset";
                   },
               },
               s);
}

void write_status(const StatusLine& line, std::string& out) {
    // The prefixes end in " / " so that the view status can follow directly; writing them after it
    // would leave a dangling separator.
    std::visit(Overloaded{
                   [&](const prefix::None&) {},
                   [&](const prefix::SkippedEntries& p) { out += "Skipped " + num(p.count) + " unavailable entries / "; },
                   [&](const prefix::SkippedHistoryEntries& p) {
                       out += "Skipped " + num(p.count) + " unavailable history entries / ";
                   },
               },
               line.skipped);
    write_view_status(line.status, out);
}

std::string text(const StatusLine& line) {
    std::string out;
    write_status(line, out);
    return out;
}

// Gives the key that matches a failure or notice, and nothing for other statuses. The skipped
// prefix plays no part, so lines that differ only there share a key.
std::optional<std::string_view> text_of(const StatusLine& line) {
    if (auto* f = std::get_if<Failed>(&line.status)) return failure::key(f->failure);
    if (auto* n = std::get_if<Noticed>(&line.status)) return n->notice.key();
    return std::nullopt;
}

}  // namespace status

}  // namespace korvel_app::application
