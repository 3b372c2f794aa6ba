#pragma once
// The accessibility records of each drawn frame, written for window checks to the file that
// KORVEL_UI_RECORDS names: one JSON line per frame whose records changed, and one more for the
// frame after it, so that a reader can tell records that held for a drawn frame from those of a
// frame whose successor is still being drawn; each record with its id, role, label, rectangle,
// enabled and focused state.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvel_ui/tk.hpp"

namespace host {

class UiRecordsFile {
public:
    // The file of KORVEL_UI_RECORDS (created or emptied), or nothing when it is unset, empty or
    // cannot be opened.
    static std::optional<UiRecordsFile> from_environment();
    static std::optional<UiRecordsFile> open(const std::string& path);

    // Appends the frame's records when they differ from the last ones written, or when the frame
    // before wrote changed ones.
    void write(const ::ui::tk::Context& ctx);
    void write(std::uint64_t frame, const std::vector<::ui::tk::AccessNode>& records);

    // The line for a set of records, without its newline.
    static std::string line(std::uint64_t frame, const std::vector<::ui::tk::AccessNode>& records);

private:
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Close> file_;
    std::vector<::ui::tk::AccessNode> last_;
    bool changed_last_ = false;  // the last frame's records differed from those before them
};

}  // namespace host
