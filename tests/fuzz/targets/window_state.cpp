// The window-state loader on a window.json held in memory, as the program calls it before the
// window exists.
//
// Invariants: a file that cannot be used leaves the defaults beside a failure with a text; a
// loaded size lies within 800..32768 by 600..32768; loading never counts as a change to save.

#include <string>

#include "fuzz_check.hpp"
#include "korvel_app/persistence/window.hpp"
#include "memory_file.hpp"

namespace window = korvel_app::persistence::window;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static korvel_fuzz::MemoryFile file;
    file.set(korvel_fuzz::as_text(data, size));

    const window::WindowPersistence record = window::load(file.path());
    FUZZ_CHECK(std::holds_alternative<std::filesystem::path>(record.target));
    if (record.load_failure) {
        FUZZ_CHECK(!record.load_failure->fmt().empty());
        FUZZ_CHECK(record.saved == window::WindowState{});
    }
    if (record.saved.size) {
        const window::Size s = *record.saved.size;
        FUZZ_CHECK(s.width >= window::limits::min_width && s.width <= window::limits::max_side);
        FUZZ_CHECK(s.height >= window::limits::min_height && s.height <= window::limits::max_side);
    }
    FUZZ_CHECK(record.current == record.saved);
    FUZZ_CHECK(window::changes(record.saved, record.current).empty());
    return 0;
}
