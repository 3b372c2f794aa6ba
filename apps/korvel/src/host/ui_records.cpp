/*
 * Turns a frame's accessibility records into JSON lines and appends them to a file. Both forms of
 * write end in the second, which compares the records with the last ones kept and decides whether
 * a line is due; the static `line` builds the text and needs no open file.
 */
#include "host/ui_records.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "korvel_base/json_write.hpp"

namespace host {

namespace {

std::string_view role_name(::ui::tk::Role role) {
    using ::ui::tk::Role;
    // None and values not listed leave the switch and read as "none"; a new Role needs its own
    // case to get a name.
    switch (role) {
    case Role::Window: return "window";
    case Role::Label: return "label";
    case Role::Button: return "button";
    case Role::CheckBox: return "checkbox";
    case Role::TextInput: return "text-input";
    case Role::Image: return "image";
    case Role::Group: return "group";
    case Role::ComboBox: return "combo-box";
    case Role::Slider: return "slider";
    case Role::SpinButton: return "spin-button";
    case Role::Link: return "link";
    case Role::None: break;
    }
    return "none";
}

}  // namespace

std::optional<UiRecordsFile> UiRecordsFile::from_environment() {
    const char* path = std::getenv("KORVEL_UI_RECORDS");
    if (!path || !*path) return std::nullopt;
    return open(path);
}

std::optional<UiRecordsFile> UiRecordsFile::open(const std::string& path) {
    // `w` empties an existing file, and `e` closes the descriptor on exec, so started programs do
    // not inherit it.
    std::FILE* f = std::fopen(path.c_str(), "we");
    if (!f) return std::nullopt;
    UiRecordsFile out;
    out.file_.reset(f);
    return out;
}

std::string UiRecordsFile::line(std::uint64_t frame, const std::vector<::ui::tk::AccessNode>& records) {
    namespace json = korvel_base::json;
    std::string out = "{\"frame\":" + std::to_string(frame) + ",\"records\":[";
    bool first = true;
    for (const auto& r : records) {
        if (!first) out += ',';
        first = false;
        out += "{\"id\":" + std::to_string(r.id.value) + ",\"role\":";
        json::write_string(out, role_name(r.role));
        out += ",\"label\":";
        json::write_string(out, r.label);
        out += ",\"rect\":[";
        // Edges, not a size: a box at 10,20 that is 30 wide and 5 high gives [10,20,40,25].
        const float v[] = {r.rect.min.x, r.rect.min.y, r.rect.max.x, r.rect.max.y};
        for (int i = 0; i < 4; ++i) {
            if (i) out += ',';
            // Shortest round-trip digits; a side without bounds has no number.
            if (!std::isfinite(v[i])) {
                out += "null";
                continue;
            }
            // The shortest form of a finite float fits well within 32 characters, so only the end
            // pointer is used.
            char digits[32];
            const auto end = std::to_chars(digits, digits + sizeof digits, v[i]).ptr;
            out.append(digits, end);
        }
        out += "],\"enabled\":";
        out += r.enabled ? "true" : "false";
        out += ",\"focused\":";
        out += r.focused ? "true" : "false";
        // Written only when the record has a value: a missing key means the state does not apply,
        // which differs from false.
        if (r.toggled) out += std::string(",\"toggled\":") + (*r.toggled ? "true" : "false");
        if (r.checked) out += std::string(",\"checked\":") + (*r.checked ? "true" : "false");
        out += '}';
    }
    out += "]}";
    return out;
}

void UiRecordsFile::write(const ::ui::tk::Context& ctx) { write(ctx.frame_number(), ctx.access_records()); }

void UiRecordsFile::write(std::uint64_t frame, const std::vector<::ui::tk::AccessNode>& records) {
    if (!file_) return;
    // `last_` starts empty, so opening frames without records write nothing.
    const bool changed = records != last_;
    if (!changed && !changed_last_) return;
    // Set after the test, which still needs the previous frame's value. For records A, A, A, B the
    // frames 1 and 2 write A, frame 3 writes nothing and frame 4 writes B.
    changed_last_ = changed;
    if (changed) last_ = records;
    const std::string text = line(frame, records) + "\n";
    std::fwrite(text.data(), 1, text.size(), file_.get());
    // Flushed per line, so that another process can read it while this one runs.
    std::fflush(file_.get());
}

}  // namespace host
