// The export dialog's range text, as the user types it, over a project of 1 to 64 sheets (the
// count taken from the first byte).
//
// Invariants: a valid text selects positions below the sheet count only; the selection, written
// back as text by ticking its positions one by one, reads back as the same selection; an invalid
// text leaves the draft's selection as it was and marks the draft.

#include "fuzz_check.hpp"
#include "ui/dialogs/sheet_export/draft.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace se = ui::sheet_export;
    const auto input = korvel_fuzz::select(data, size, 64);
    const std::uint64_t count = input.choice + 1;
    se::ExportDraft draft;
    draft.mode = se::ExportMode::Custom;
    for (std::uint64_t i = 0; i < count; ++i) draft.sheets.push_back(i * 3);
    draft.selection = {0};
    draft.range_text = std::string(input.text());
    se::draft::apply_range_text(draft);
    if (draft.range_invalid) {
        FUZZ_CHECK(draft.selection == std::set<std::uint64_t>{0});
        return 0;
    }
    for (const std::uint64_t position : draft.selection) FUZZ_CHECK(position < count);

    se::ExportDraft toggled;
    toggled.mode = se::ExportMode::Custom;
    toggled.sheets = draft.sheets;
    for (const std::uint64_t position : draft.selection) se::draft::toggle_position(toggled, position, true);
    FUZZ_CHECK(toggled.selection == draft.selection);
    const auto reread = se::draft::parse_range(toggled.range_text, count);
    FUZZ_CHECK_MSG(reread && *reread == draft.selection, toggled.range_text);
    return 0;
}
