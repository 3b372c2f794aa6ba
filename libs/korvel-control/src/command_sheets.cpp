// The sheet operations, and the model drawing and link operations.

#include "command_readers.hpp"

namespace korvel_control::detail {

namespace {

using korvel_base::json::read_bool;
using korvel_base::json::read_string;
using korvel_base::json::read_u64;
using korvel_base::json::read_vector;
using C = Command;

// Shared by the five listings that go through read_sheet. As in the other tables of this file, the
// position is the number under which the reader stores the field, so entries and cases must change
// together.
constexpr Field sheet_fields[] = {{"session", required}, {"occurrence", required}};
// The choice may be null and is read as an optional index, while cut is a plain bool that may be
// left out.
constexpr Field drawing_fields[] = {{"session", required}, {"occurrence", required},
                                    {"choice", nullable},  {"cut", defaulted}};
// Session, occurrence and region keep positions 0 to 2 in show_link_fields as well, which only
// appends the model at position 3.
constexpr Field region_fields[] = {{"session", required}, {"occurrence", required}, {"region", required}};
constexpr Field show_link_fields[] = {{"session", required}, {"occurrence", required},
                                      {"region", required},  {"model", defaulted}};
constexpr Field measure_fields[] = {{"session", required}, {"occurrence", required}, {"action", required}};
constexpr Field regions_fields[] = {{"session", required}, {"occurrence", required}, {"regions", required}};
// The rectangle must be given, but size and measurements may be left out. They sit at positions 3
// and 4, after all required fields.
constexpr Field cutout_fields[] = {{"session", required}, {"occurrence", required}, {"rect", required},
                                   {"size", defaulted},    {"measurements", defaulted}};
// Position 1 holds a list of sheets instead of the single occurrence that the other tables of this
// file have there, so code that stores position 1 as an occurrence cannot be reused for it.
constexpr Field export_fields[] = {{"session", required}, {"sheets", required}, {"format", required},
                                   {"path", required},    {"measurements", defaulted}};
constexpr Field label_fields[] = {{"session", required}, {"occurrence", required}, {"label", nullable}};
constexpr Field row_fields[] = {{"session", required}, {"occurrence", required},
                                {"row", nullable},     {"element", defaulted}};

// Yields either the full list or one refusal, never a partial list. It adds no check of its own on
// length or repeated indices.
JsonResult<std::vector<std::size_t>> read_indices(Input in) { return read_vector(in, read_index); }

// The listings that take a sheet occurrence and nothing else.
template <class V>
JsonResult<Command> read_sheet(Input in, std::string_view expecting) {
    // V needs a session and an occurrence member and nothing more. The expecting text is passed
    // separately from V, so a caller has to name the same variant in both; nothing checks that
    // they match.
    return read_fields<V>(in, {expecting, sheet_fields}, [](V& v, std::size_t f, Input x) -> JsonResult<void> {
        if (f == 0) v.session = TRY(read_u64(x));
        if (f == 1) v.occurrence = TRY(read_index(x));
        return {};
    });
}

// "link_models" and "open_sheet_link" address one link region.
template <class V>
JsonResult<Command> read_region(Input in, std::string_view expecting) {
    // Works like read_sheet with one more index. It suits only variants with exactly these three
    // fields, because a fourth would need both a longer table and another store.
    return read_fields<V>(in, {expecting, region_fields}, [](V& v, std::size_t f, Input x) -> JsonResult<void> {
        if (f == 0) v.session = TRY(read_u64(x));
        if (f == 1) v.occurrence = TRY(read_index(x));
        if (f == 2) v.region = TRY(read_index(x));
        return {};
    });
}

}  // namespace

JsonResult<Command> read_drawings(Input in) {
    // Takes its table and storing code from read_paged, which read_appearance uses too, so a
    // change there affects both operations.
    return read_paged<C::Drawings>(in, "struct variant Command::Drawings");
}

JsonResult<Command> read_drawing(Input in) {
    return read_fields<C::Drawing>(in, {"struct variant Command::Drawing", drawing_fields},
                                   [](C::Drawing& v, std::size_t f, Input x) -> JsonResult<void> {
                                       switch (f) {
                                       case 0: v.session = TRY(read_u64(x)); break;
                                       case 1: v.occurrence = TRY(read_index(x)); break;
                                       // An optional index keeps "no choice" apart from choice 0.
                                       // When it is unset, to_json leaves the key out.
                                       case 2: v.choice = TRY(read_optional_index(x)); break;
                                       case 3: v.cut = TRY(read_bool(x)); break;
                                       }
                                       return {};
                                   });
}

JsonResult<Command> read_link_models(Input in) {
    // Differs from read_open_sheet_link only in the variant it builds and the text for refusals.
    return read_region<C::LinkModels>(in, "struct variant Command::LinkModels");
}

JsonResult<Command> read_show_link_in_3d(Input in) {
    // Has its own record instead of using read_region because of the extra model.
    return read_fields<C::ShowLinkIn3d>(in, {"struct variant Command::ShowLinkIn3d", show_link_fields},
                                        [](C::ShowLinkIn3d& v, std::size_t f, Input x) -> JsonResult<void> {
                                            switch (f) {
                                            case 0: v.session = TRY(read_u64(x)); break;
                                            case 1: v.occurrence = TRY(read_index(x)); break;
                                            case 2: v.region = TRY(read_index(x)); break;
                                            // An unset model remains an empty optional in the
                                            // command; no model is picked while reading. The same
                                            // holds for the model in read_show_element_in_3d.
                                            case 3: v.model = TRY(read_optional_index(x)); break;
                                            }
                                            return {};
                                        });
}

JsonResult<Command> read_measurements(Input in) {
    // Only lists what belongs to the occurrence; the command that carries a measuring action is
    // read by read_measure.
    return read_sheet<C::Measurements>(in, "struct variant Command::Measurements");
}

JsonResult<Command> read_measure(Input in) {
    return read_fields<C::Measure>(in, {"struct variant Command::Measure", measure_fields},
                                   [](C::Measure& v, std::size_t f, Input x) -> JsonResult<void> {
                                       if (f == 0) v.session = TRY(read_u64(x));
                                       if (f == 1) v.occurrence = TRY(read_index(x));
                                       // The action has a structure of its own, so its reading is
                                       // left to the measure code, just as to_json leaves the
                                       // writing to measure::to_json. A refusal from there ends
                                       // the whole command.
                                       if (f == 2) v.action = TRY(measure::read_measure_action(x));
                                       return {};
                                   });
}

JsonResult<Command> read_sheet_links(Input in) {
    return read_sheet<C::SheetLinks>(in, "struct variant Command::SheetLinks");
}

JsonResult<Command> read_open_sheet_link(Input in) {
    return read_region<C::OpenSheetLink>(in, "struct variant Command::OpenSheetLink");
}

JsonResult<Command> read_activate_sheet_link(Input in) {
    return read_fields<C::ActivateSheetLink>(
        in, {"struct variant Command::ActivateSheetLink", regions_fields},
        [](C::ActivateSheetLink& v, std::size_t f, Input x) -> JsonResult<void> {
            if (f == 0) v.session = TRY(read_u64(x));
            if (f == 1) v.occurrence = TRY(read_index(x));
            // Takes a list of regions, where read_region takes a single one, and the key is
            // "regions" accordingly. For example, [3, 5] is stored as the two indices 3 and 5.
            // Whether those regions exist is not looked up here.
            if (f == 2) v.regions = TRY(read_indices(x));
            return {};
        });
}

JsonResult<Command> read_sheet_zones(Input in) {
    return read_sheet<C::SheetZones>(in, "struct variant Command::SheetZones");
}

JsonResult<Command> read_cutout(Input in) {
    // Covers the five positions of cutout_fields, with rect and size read as whole tuples.
    return read_fields<C::Cutout>(in, {"struct variant Command::Cutout", cutout_fields},
                                  [](C::Cutout& v, std::size_t f, Input x) -> JsonResult<void> {
                                      switch (f) {
                                      case 0: v.session = TRY(read_u64(x)); break;
                                      case 1: v.occurrence = TRY(read_index(x)); break;
                                      // Four unsigned 32-bit numbers, so a rectangle cannot hold
                                      // negative coordinates. They are stored in the order given,
                                      // without comparing them with each other or with the size.
                                      case 2: v.rect = TRY(read_u32_quad(x)); break;
                                      // The pair is optional as a unit: either both numbers are
                                      // present or the size is unset, and no default size is
                                      // filled in at this point.
                                      case 3: v.size = TRY(korvel_base::json::read_option(x, read_u32_pair)); break;
                                      case 4: v.measurements = TRY(read_bool(x)); break;
                                      }
                                      return {};
                                  });
}

JsonResult<Command> read_export_sheets(Input in) {
    // The only reader in this file that addresses several sheets of a session at once, hence the
    // index list at position 1 and no occurrence.
    return read_fields<C::ExportSheets>(in, {"struct variant Command::ExportSheets", export_fields},
                                        [](C::ExportSheets& v, std::size_t f, Input x) -> JsonResult<void> {
                                            switch (f) {
                                            case 0: v.session = TRY(read_u64(x)); break;
                                            case 1: v.sheets = TRY(read_indices(x)); break;
                                            // The format becomes an enumeration value here, so an
                                            // unknown format is refused while the command is read
                                            // and not when the export runs.
                                            case 2: v.format = TRY(choices::read_export_format(x)); break;
                                            // Kept as text; reading the command does not touch the
                                            // file system.
                                            case 3: v.path = TRY(read_string(x)); break;
                                            case 4: v.measurements = TRY(read_bool(x)); break;
                                            }
                                            return {};
                                        });
}

JsonResult<Command> read_sheet_labels(Input in) {
    return read_sheet<C::SheetLabels>(in, "struct variant Command::SheetLabels");
}

JsonResult<Command> read_activate_sheet_label(Input in) {
    return read_fields<C::ActivateSheetLabel>(
        in, {"struct variant Command::ActivateSheetLabel", label_fields},
        [](C::ActivateSheetLabel& v, std::size_t f, Input x) -> JsonResult<void> {
            if (f == 0) v.session = TRY(read_u64(x));
            if (f == 1) v.occurrence = TRY(read_index(x));
            // The label can be null, which leaves an empty optional. That differs from label 0, an
            // ordinary index, so later code has to test for a value before using it.
            if (f == 2) v.label = TRY(read_optional_index(x));
            return {};
        });
}

JsonResult<Command> read_sheet_rows(Input in) {
    return read_sheet<C::SheetRows>(in, "struct variant Command::SheetRows");
}

JsonResult<Command> read_activate_sheet_row(Input in) {
    // With session 7, occurrence 2 and row 4, positions 0 to 2 store 7, 2 and 4, and element stays
    // unset if it is not given. Row and element are independent here: an element without a row is
    // not refused by this code.
    return read_fields<C::ActivateSheetRow>(
        in, {"struct variant Command::ActivateSheetRow", row_fields},
        [](C::ActivateSheetRow& v, std::size_t f, Input x) -> JsonResult<void> {
            switch (f) {
            case 0: v.session = TRY(read_u64(x)); break;
            case 1: v.occurrence = TRY(read_index(x)); break;
            case 2: v.row = TRY(read_optional_index(x)); break;
            // Read as an optional index, so element 0 can be told apart from no element at all.
            case 3: v.element = TRY(read_optional_index(x)); break;
            }
            return {};
        });
}

}  // namespace korvel_control::detail
