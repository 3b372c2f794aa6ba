/*
 * Models a message as nested value types: a `StatusLine` pairs one `Status` with an optional
 * skipped-entries prefix, and a `Status` may in turn carry a `Notice`, an `OpeningStatus` or a
 * failure. Each case is a small struct holding just the data its wording depends on, so lines can
 * be stored, copied and compared without formatting them. Text is produced on demand by the
 * functions at the end, while short keys identify failures and notices for programs. The structs
 * are held by value, which is why the inner types are declared before the ones that contain them.
 */
#pragma once
// The status line that tells the user what the viewer shows or is doing, and the notices that
// explain why the last action was refused. The shell, the agent snapshots and the launcher all
// print these same plain English texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "korvel_app/failure.hpp"

namespace korvel_app::application {

// Value 0 matters here: `Frame` is the action a value-initialized `BusyLoading` holds, so
// reordering changes that default.
enum class BusyAction : std::uint8_t { Frame, FollowSheetLink, ShowIn3d };
enum class HistoryDirection : std::uint8_t { Earlier, Later };
enum class SheetDirection : std::uint8_t { Next, Previous };

namespace notice {
// The payload structs have no default member initializers: a plain `BusyLoading b;` leaves
// `action` unset, while `BusyLoading{}` makes it 0, `Frame`. Fill the scalar members whenever one
// is built.
struct BusyLoading { BusyAction action; bool operator==(const BusyLoading&) const = default; };
// A struct without members equals every other value of its type, so for such a notice the chosen
// alternative is the whole message.
struct FrameHome { bool operator==(const FrameHome&) const = default; };
struct FrameRegionMissing { bool operator==(const FrameRegionMissing&) const = default; };
struct LinkNotDisplayed { bool operator==(const LinkNotDisplayed&) const = default; };
struct LinkUnknown { std::size_t link; bool operator==(const LinkUnknown&) const = default; };
// Both members have the same type, so swapped arguments compile silently: {3, 7} means link 3 and
// sheet 7.
struct LinkSheetMissing { std::size_t link; std::size_t sheet; bool operator==(const LinkSheetMissing&) const = default; };
struct LinkNoDrawing { bool operator==(const LinkNoDrawing&) const = default; };
struct LinkUnresolved { std::string reason; bool operator==(const LinkUnresolved&) const = default; };
struct ElementInfoClosed { bool operator==(const ElementInfoClosed&) const = default; };
struct ModelLacksElement { std::size_t model; bool operator==(const ModelLacksElement&) const = default; };
struct ModelUnavailable { std::size_t model; bool operator==(const ModelUnavailable&) const = default; };
struct HistoryPlaceUnavailable { std::size_t content; bool operator==(const HistoryPlaceUnavailable&) const = default; };
// `skipped` is the notice's own count, held apart from the `SkippedPrefix` of the line that may
// carry it.
struct HistoryNone { HistoryDirection direction; std::size_t skipped; bool operator==(const HistoryNone&) const = default; };
struct SheetNoneReadable { SheetDirection direction; bool operator==(const SheetNoneReadable&) const = default; };
// `failure` absent: the entry uses an unsupported publishing profile.
struct EntryUnavailable { bool is_3d; std::optional<failure::Failure> failure; bool operator==(const EntryUnavailable&) const = default; };
struct EnvironmentInvalid { bool operator==(const EnvironmentInvalid&) const = default; };
}  // namespace notice

// The sixteen refusal notices, in the order of their numbers.
using NoticeKind = std::variant<notice::BusyLoading, notice::FrameHome, notice::FrameRegionMissing,
                                notice::LinkNotDisplayed, notice::LinkUnknown, notice::LinkSheetMissing,
                                notice::LinkNoDrawing, notice::LinkUnresolved, notice::ElementInfoClosed,
                                notice::ModelLacksElement, notice::ModelUnavailable,
                                notice::HistoryPlaceUnavailable, notice::HistoryNone,
                                notice::SheetNoneReadable, notice::EntryUnavailable,
                                notice::EnvironmentInvalid>;

struct Notice {
    // There is no "no notice" state. A default-constructed `Notice` holds the first alternative
    // with zeroed data, `BusyLoading` with `Frame`, so absence has to be expressed outside, by a
    // `Status` other than `Noticed`.
    NoticeKind kind;
    // The result is a view that owns no characters; copy it if it must be kept independently of
    // its source.
    std::string_view key() const;  // "busy.loading", "history.none", ...
    std::string text() const;
    bool operator==(const Notice&) const = default;
};

// Three-way, unlike the `is_3d` flag of `ByName`, so an occurrence can also be neither a model nor
// a sheet.
enum class OccurrenceKind : std::uint8_t { Model, Sheet, Other };

namespace opening {
struct Occurrence { std::string name; std::size_t index; OccurrenceKind kind; bool operator==(const Occurrence&) const = default; };
struct ProjectContent { bool operator==(const ProjectContent&) const = default; };
struct ByName { std::string name; bool is_3d; bool operator==(const ByName&) const = default; };
// With `previous` true this still differs from `PreviousSheet`, because variants compare the
// alternative before the contents.
struct ReadableSheet { bool previous; bool operator==(const ReadableSheet&) const = default; };
struct PreviousSheet { bool operator==(const PreviousSheet&) const = default; };
struct ChoosingModel { bool operator==(const ChoosingModel&) const = default; };
struct ModelAtDrawing { std::string model; bool operator==(const ModelAtDrawing&) const = default; };
// `drawing` absent: the drawing and cut are being cleared; `displayed` absent: model only.
struct Preparing { std::optional<std::string> drawing; std::optional<std::string> displayed; bool operator==(const Preparing&) const = default; };
}  // namespace opening

using OpeningStatus = std::variant<opening::Occurrence, opening::ProjectContent, opening::ByName,
                                   opening::ReadableSheet, opening::PreviousSheet, opening::ChoosingModel,
                                   opening::ModelAtDrawing, opening::Preparing>;

enum class CanceledOutcome : std::uint8_t { ViewRetained, ChooseContent, NoProject };
enum class TravelMode : std::uint8_t { Flight, Walking };

namespace status {
struct Empty { bool operator==(const Empty&) const = default; };
struct NoProject { bool operator==(const NoProject&) const = default; };
struct HomeNoSheet { bool operator==(const HomeNoSheet&) const = default; };
// Wraps the whole `OpeningStatus`, so two opening statuses are equal only when the step and its
// names agree.
struct Opening { OpeningStatus opening; bool operator==(const Opening&) const = default; };
struct ProjectOpen { bool operator==(const ProjectOpen&) const = default; };
struct Plan { std::uint32_t width; std::uint32_t height; bool operator==(const Plan&) const = default; };
// An absent `reason` and an empty one are different values and compare unequal.
struct FittedCamera { std::optional<std::string> reason; bool operator==(const FittedCamera&) const = default; };
struct PublishedHome { bool perspective; std::optional<std::string> view; bool operator==(const PublishedHome&) const = default; };
// The inner variant makes the two camera origins exclusive: a fit reason and a published view name
// can't both be present. Value-initialized, it is a `FittedCamera` without a reason.
struct View3d { std::variant<FittedCamera, PublishedHome> view; bool operator==(const View3d&) const = default; };
struct Canceled { CanceledOutcome outcome; bool operator==(const Canceled&) const = default; };
// The failure is mandatory here, whereas `EntryUnavailable` may lack one.
struct Failed { failure::Failure failure; bool previous_view_retained; bool operator==(const Failed&) const = default; };
struct Noticed { Notice notice; bool operator==(const Noticed&) const = default; };
struct TravelLimit { TravelMode mode; bool operator==(const TravelLimit&) const = default; };
}  // namespace status

// The eleven kinds of status, in the order of their numbers.
using Status = std::variant<status::Empty, status::NoProject, status::HomeNoSheet, status::Opening,
                            status::ProjectOpen, status::Plan, status::View3d, status::Canceled,
                            status::Failed, status::Noticed, status::TravelLimit>;

namespace prefix {
struct None { bool operator==(const None&) const = default; };
// Same payload as `SkippedHistoryEntries` but a separate type, so a count of 2 in one never equals
// a count of 2 in the other.
struct SkippedEntries { std::size_t count; bool operator==(const SkippedEntries&) const = default; };
struct SkippedHistoryEntries { std::size_t count; bool operator==(const SkippedHistoryEntries&) const = default; };
}  // namespace prefix
using SkippedPrefix = std::variant<prefix::None, prefix::SkippedEntries, prefix::SkippedHistoryEntries>;

struct StatusLine {
    // Independent of `status`: replacing only the status leaves an earlier skip count in place, so
    // assign a whole new line when the count no longer applies.
    SkippedPrefix skipped = prefix::None{};
    Status status = status::Empty{};

    bool is_empty() const;
    bool operator==(const StatusLine&) const = default;
};

namespace status {
// Appends the texts to `out`.
void write_status(const StatusLine& line, std::string& out);
// Receives the bare status, so the skipped prefix is out of its reach; callers that need the
// prefix use `write_status`.
void write_view_status(const Status& status, std::string& out);
// Takes the value carried by `status::Opening`, without the status around it.
void write_opening(const OpeningStatus& opening, std::string& out);
std::string text(const StatusLine& line);
// The machine key of a failure or notice status; nothing for every other kind.
std::optional<std::string_view> text_of(const StatusLine& line);
}  // namespace status

}  // namespace korvel_app::application
