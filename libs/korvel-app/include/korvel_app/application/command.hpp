/*
 * Defines plain data types that say what should happen, together with the values needed to do it.
 * A sender fills one struct from `commands` and stores it in a `Command`; the receiver learns from
 * the alternative held which struct to read. Sunlight and sheet view changes hold another variant
 * inside, so they take a second choice after the first. Outcomes of loading and saving travel the
 * same road as user input, with an optional failure as their result. Ids, directions and modes are
 * bare integers without range checks here, so the code that fills or reads them has to keep to the
 * listed values.
 */
#pragma once
// The 66 application commands. Every change of the application state, from a panel, a host
// service, a loader, the launcher or an agent, is one of these values handed to
// `Application::execute`. The position of an alternative in `Command` is the command's tag.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvel_app/camera.hpp"
#include "korvel_app/failure.hpp"
#include "korvel_app/history/places.hpp"
#include "korvel_app/history/recents.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_app/settings.hpp"
#include "korvel_app/sheet/measure.hpp"
#include "korvel_app/sheet/tables.hpp"
#include "korvel_app/sheet/view.hpp"

namespace korvel_app::application {

// ---- Records that commands carry and the state keeps ----

// The lighting of the model view.
struct Lighting {
    // Tells whether `environment_image` means anything, since an id of 0 alone does not say "no
    // image". Equality compares the id even while this is false, so a leftover id makes two
    // otherwise equal records differ.
    bool environment_image_set = false;
    std::uint64_t environment_image = 0;
    float sun_azimuth = 240;     // degrees, 0 to 360
    float sun_altitude = 35;     // degrees, -90 to 90
    float illuminance = 10000;   // lux, 0 to 100000
    float ambient = 350;         // 0 to 2000
    bool shadows = true;
    bool enhanced_shading = true;
    std::uint8_t background = 0;  // 0 white, 1 black, 2 gray, 3 sky, 4 gradient, 5 environment
    std::uint8_t quality = 2;
    // Floats are compared exactly: an azimuth of 0 and one of 360 point the same way but count as
    // different, and a record holding a NaN is not even equal to itself.
    bool operator==(const Lighting&) const = default;
};

// A view that a link or an agent asked for, applied once its sheet is on view.
struct SheetViewRequest {
    enum class Mode : std::uint8_t { LinkArea = 0, Region = 1, None = 2 };
    // The default is None, not the enumerator with value 0, so a request whose mode was left alone
    // does not ask for a link area with four zero edges.
    Mode mode = Mode::None;
    // With a box of 200 by 50, a margin of 0.1 comes to 20, taken from the 200 and not from the
    // 50.
    float margin = 0;                 // for Region: times the longer side of the box
    // Because y points up, bottom is the smaller number: 10, 20, 110, 70 is an area 100 wide and
    // 50 high.
    std::array<double, 4> area{};     // for LinkArea: left, bottom, right, top (y up)
    sheet::Region region;             // for Region
    std::uint64_t sheet = 0;
    // Compares the fields of every mode, also those the current mode does not use, so two None
    // requests with different margins are unequal.
    bool operator==(const SheetViewRequest&) const = default;
};

// A change of the sheet view.
namespace sheet_action {
// Fit and OneToOne carry no numbers, so the zoom they lead to has to be worked out from what the
// receiver already knows.
struct Fit {};
struct OneToOne {};
struct Pan {
    sheet::view::Viewport viewport;
    std::array<float, 2> distance{};
};
// Direction 0 steps inwards (closer), any other value outwards.
struct Step {
    // Only 0 is tested for, so 1 and 7 both step outwards, and a step left at its default moves
    // closer.
    std::uint8_t direction = 0;
    sheet::view::Viewport viewport;
};
// `point` is the anchor's offset from the viewport's centre in points.
struct ZoomAt {
    float factor = 1;
    // In a viewport 800 points wide, an anchor 600 points from the left edge has an x of 200. The
    // default of 0, 0 anchors the zoom at the centre.
    std::array<float, 2> point{};
    sheet::view::Viewport viewport;
};
struct Set {
    float zoom = 1;
    std::array<float, 2> center{};
    // Travels beside the numbers because zoom and centre alone cannot tell a fitted view from one
    // that happens to have the same values.
    bool fitted = false;
};
}  // namespace sheet_action
using SheetViewAction = std::variant<sheet_action::Fit, sheet_action::OneToOne, sheet_action::Pan, sheet_action::Step,
                                     sheet_action::ZoomAt, sheet_action::Set>;

// A local calendar date and time of day.
using LocalDateTime = reader::LocalDateTime;

namespace sunlight_action {
// An instant is the same everywhere, whereas the local time in SetLocalTime names a moment only
// once a UTC offset is known; the two are therefore separate actions.
struct SetInstant { std::int64_t unix_seconds = 0; };
struct SetLocalTime { LocalDateTime local; };
// The sender supplies the current local time, so the command is complete without the receiver
// reading a clock.
struct Follow { bool on = false; LocalDateTime now; };
struct Noon {};
struct Playback { bool on = false; };
struct PlaybackSeconds { std::uint32_t seconds = 20; };
struct SummerTime { bool on = false; };
}  // namespace sunlight_action
using SunlightAction = std::variant<sunlight_action::SetInstant, sunlight_action::SetLocalTime, sunlight_action::Follow,
                                    sunlight_action::Noon, sunlight_action::Playback,
                                    sunlight_action::PlaybackSeconds, sunlight_action::SummerTime>;

// One frame of first-person movement.
struct ExploreMovement {
    float yaw_delta = 0;
    float pitch_delta = 0;
    float move_x = 0;  // right
    float move_y = 0;  // up
    float move_z = 0;  // forward
    float speed = 0;
    float dt = 0;      // seconds
    float aspect = 1;
};


// ---- The commands, in tag order ----
namespace commands {
// First in the variant, so a default-constructed `Command` is this one, holding SetInstant with 0
// seconds. It is a real command, not an empty one.
struct Sunlight { SunlightAction action; };                                               // 0
struct InspectAtPoint { float aspect = 1; std::array<float, 2> point{0.5f, 0.5f}; };        // 1
struct ClearInspection {};                                                                 // 2
// Kind 0 opens schedule row `second`; kind 1 chooses element `first` of row `second`; kind 2
// follows label `first`.
struct PickSheetElement { std::uint8_t kind = 0; std::uint64_t first = 0; std::uint64_t second = 0; };  // 3
struct CloseElementInfo {};                                                                // 4
struct QueryZone { std::uint64_t zone = 0; };                                              // 5
struct ClearWorkRequest {};                                                                // 6
// `model` is 0 both when model 0 is meant and when none was named, so `model_given` has to be read
// first. OpenLinkInModel uses the same pair.
struct ShowElementIn3d { bool model_given = false; std::uint64_t model = 0; };              // 7
struct RecentFilesLoaded { history::RecentList paths; };                                   // 8
struct SettingsLoaded { settings::Settings settings; };                                    // 9
struct ReportFailure { failure::Failure failure; };                                        // 10
// Unlike ReportFailure, which has to hold a failure, this one can be empty and so can also express
// that there is none.
struct SetEntryFailure { std::optional<failure::Failure> failure; };                       // 11
// An empty failure stands for success, here and in the other result commands. It is also the
// default, so a sender that forgets to fill it in reports success.
struct SettingsStoreResult { std::optional<failure::Failure> failure; };                   // 12
struct RecentFilesReadResult { std::optional<failure::Failure> failure; };                 // 13
struct RecentFilesSaveResult { std::optional<failure::Failure> failure; };                 // 14
struct OpenDocument { reader::OpenJob job; std::string path; };                            // 15
struct OpenDocumentAt { reader::OpenJob job; std::string path; reader::ContentChoice first; };  // 16
struct CancelLoading {};                                                                   // 17
// `show_page`: the agent's home, which shows the home page over the open document (its session
// kept) instead of going back to a retained sheet.
struct ShowHome { bool show_page = false; };                                               // 18
// Defaults to back, while MoveBrowserSelection and StepSheet default to 0, their forward
// direction.
struct HistoryStep { std::uint8_t direction = 1; };  // 1 back, 0 forward                  // 19
struct GoToPlace { history::Place place; };                                                // 20
struct RankModels { std::uint64_t sheet = 0; std::uint64_t link = 0; };                    // 21
struct OpenLinkInModel { std::uint64_t sheet = 0; std::uint64_t link = 0; bool model_given = false; std::uint64_t model = 0; };  // 22
struct PlaceDrawing { std::uint64_t drawing = 0; std::uint8_t placement = 0; };            // 23
struct ShowRoomVolumes { bool shown = false; };                                            // 24
struct SetUnlit { bool unlit = false; };                                                   // 25
// Carries the whole record with no mark for fields left unset. To change just the shadows, start
// from a copy of the current lighting; a fresh `Lighting` would also bring back an azimuth of 240
// and the other defaults.
struct SetLighting { Lighting lighting; };                                                 // 26
struct ResetLighting {};                                                                   // 27
// Brings the outcome but not the model itself, which has to reach its users by another way.
// SheetLoaded does the same for a sheet.
struct ModelLoaded { std::optional<failure::Failure> failure; };                           // 28
struct MoveCamera { float aspect = 1; camera::Operation operation; };                      // 29
struct NavigationHelp { std::uint8_t action = 0; };                                        // 30
struct ExploreHelp { std::uint8_t action = 0; };                                           // 31
struct SetCamera { camera::OrbitView camera; };                                               // 32
struct ApplyView { std::uint64_t view = 0; };                                              // 33
struct ShowTag { std::uint64_t tag = 0; std::uint8_t show = 0; };                          // 34
struct ToggleModelViews { bool collapsed = false; };                                       // 35
struct WalkStep { ExploreMovement movement; };                                             // 36
// The inner type needs its full qualification: inside this struct, plain `MeasureEdit` names the
// struct itself, which cannot contain itself.
struct MeasureEdit { sheet::measure::MeasureEdit edit; };                                  // 37
struct FollowSheetLink { std::uint64_t sheet = 0; std::uint64_t link = 0; };               // 38
struct FollowSheetLinkTo { std::uint64_t sheet = 0; std::uint64_t link = 0; std::uint64_t target = 0; };  // 39
// The sheet is named here and again in `request.sheet`; the types do not tie the two together, so
// a sender has to fill in both.
struct ShowSheetView { std::uint64_t sheet = 0; SheetViewRequest request; };               // 40
struct OfferLinks { std::vector<std::uint64_t> links; };                                   // 41
struct CloseLinkChoice {};                                                                 // 42
struct ShowSheetZones { bool shown = false; };                                             // 43
struct ShowSheetLabels { bool shown = false; };                                            // 44
struct SetGravity { bool gravity = false; };                                               // 45
struct SetCompassStyle { std::uint8_t style = 0; };                                        // 46
struct SetCompassDock { std::uint8_t dock = 0; };                                          // 47
struct CloseProject {};                                                                    // 48
struct SheetLoaded { std::optional<failure::Failure> failure; };                           // 49
struct AddRecentFile { history::RecentReference path; };                                   // 50
// A position, not a path, so it names the intended file only while the sender's list has the same
// order as the list it is applied to. The same goes for RemoveRecentFile.
struct SelectRecentFile { std::uint64_t index = 0; };                                      // 51
struct RemoveRecentFile { std::uint64_t index = 0; };                                      // 52
struct ClearRecentFiles {};                                                                // 53
struct ShowBrowser { bool shown = true; };                                                 // 54
// Width and mode travel together, so a change of mode has to repeat the current width or it sends
// 360. SetSectionFill pairs transparency and fill in the same way.
struct SetBrowserLayout { std::uint16_t width = 360; std::uint8_t mode = 0; bool save_now = false; };  // 55
struct SetInspectTool { std::uint8_t mode = 255; };                                        // 56
struct SetSectionFill { std::uint8_t transparency = 45; std::array<std::uint8_t, 4> fill{0, 255, 97, 20}; bool save_now = false; };  // 57
// Has the same payload as SettingsLoaded; only the tag tells settings being applied from settings
// that were read.
struct ApplySettings { settings::Settings settings; };                                     // 58
struct SheetViewportReady { sheet::view::Viewport viewport; };                             // 59
struct ChangeSheetView { SheetViewAction action; };                                        // 60
struct SelectEntry { std::uint64_t entry = 0; };                                           // 61
struct MoveBrowserSelection { std::uint8_t direction = 0; };  // 0 next, 1 previous         // 62
// Names no entry, so the one it acts on comes from the state that earlier commands left.
// ExpandEntry works likewise.
struct ActivateEntry {};                                                                   // 63
struct StepSheet { std::uint8_t direction = 0; };  // 0 next, 1 previous                    // 64
struct ExpandEntry { bool expanded = true; };                                              // 65
}  // namespace commands

using Command = std::variant<
    commands::Sunlight, commands::InspectAtPoint, commands::ClearInspection, commands::PickSheetElement,
    commands::CloseElementInfo, commands::QueryZone, commands::ClearWorkRequest, commands::ShowElementIn3d,
    commands::RecentFilesLoaded, commands::SettingsLoaded, commands::ReportFailure, commands::SetEntryFailure,
    commands::SettingsStoreResult, commands::RecentFilesReadResult, commands::RecentFilesSaveResult,
    commands::OpenDocument, commands::OpenDocumentAt, commands::CancelLoading, commands::ShowHome,
    commands::HistoryStep, commands::GoToPlace, commands::RankModels, commands::OpenLinkInModel,
    commands::PlaceDrawing, commands::ShowRoomVolumes, commands::SetUnlit, commands::SetLighting,
    commands::ResetLighting, commands::ModelLoaded, commands::MoveCamera, commands::NavigationHelp,
    commands::ExploreHelp, commands::SetCamera, commands::ApplyView, commands::ShowTag, commands::ToggleModelViews,
    commands::WalkStep, commands::MeasureEdit, commands::FollowSheetLink, commands::FollowSheetLinkTo,
    commands::ShowSheetView, commands::OfferLinks, commands::CloseLinkChoice, commands::ShowSheetZones,
    commands::ShowSheetLabels, commands::SetGravity, commands::SetCompassStyle, commands::SetCompassDock,
    commands::CloseProject, commands::SheetLoaded, commands::AddRecentFile, commands::SelectRecentFile,
    commands::RemoveRecentFile, commands::ClearRecentFiles, commands::ShowBrowser, commands::SetBrowserLayout,
    commands::SetInspectTool, commands::SetSectionFill, commands::ApplySettings, commands::SheetViewportReady,
    commands::ChangeSheetView, commands::SelectEntry, commands::MoveBrowserSelection, commands::ActivateEntry,
    commands::StepSheet, commands::ExpandEntry>;

// Raise this with each command added, and append the new alternative at the end: inserting one in
// the middle shifts the tags of all that follow. `tag` returns 8 bits, which leaves room for 256
// alternatives.
inline constexpr std::size_t command_count = 66;
// Catches a command added or dropped without the count, but not a reordering: swapping two
// alternatives still gives 66 and changes both tags.
static_assert(std::variant_size_v<Command> == command_count);

// The command's tag, 0 to 65.
inline std::uint8_t tag(const Command& command) { return static_cast<std::uint8_t>(command.index()); }

}  // namespace korvel_app::application
