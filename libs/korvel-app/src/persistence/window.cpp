/*
 * Carries a window's mode and size from one run to the next. load fills a WindowPersistence with
 * the stored state in both its saved and its current half, observe updates only the current half,
 * and save writes the differences between the two. Only the changed members go to the file,
 * through write_window and the locked update in write_state.
 */
#include "korvel_app/persistence/window.hpp"

#include <cmath>

#include "korvel_base/result.hpp"

namespace korvel_app::persistence::window {

using failure::Failure;
using failure::UserFailure;
using korvel_base::fail;

namespace {

bool size_in_range(std::uint64_t width, std::uint64_t height) {
    return width >= limits::min_width && width <= limits::max_side && height >= limits::min_height &&
           height <= limits::max_side;
}

// [width, height] as two non-negative integers, or nothing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> size_pair(const json::Value& value) {
    const json::Array* array = value.if_array();
    if (!array || array->size() != 2) return std::nullopt;
    const json::Number* width = (*array)[0].if_number();
    const json::Number* height = (*array)[1].if_number();
    if (!width || !height || !width->as_u64() || !height->as_u64()) return std::nullopt;
    return std::pair{*width->as_u64(), *height->as_u64()};
}

// Lenient on purpose of loading: a missing or unusable member leaves that field at its default.
// Documents from read_state_file have already been through a check, by validate or as built-in
// defaults.
WindowState state_of(const json::Value& document) {
    WindowState state;
    const json::Value* data = document.get("data");
    if (!data) return state;
    if (const json::Value* v = data->get("fullscreen"); v && v->if_bool()) state.fullscreen = *v->if_bool();
    if (const json::Value* v = data->get("maximized"); v && v->if_bool()) state.maximized = *v->if_bool();
    if (const json::Value* v = data->get("size")) {
        // The bound of 65535 protects the casts below: 65636, for instance, would wrap to 100 in
        // 16 bits.
        if (auto pair = size_pair(*v); pair && pair->first <= 65535 && size_in_range(pair->first, pair->second))
            state.size = Size{static_cast<std::uint16_t>(pair->first), static_cast<std::uint16_t>(pair->second)};
    }
    return state;
}

}  // namespace

// Stricter than state_of: each of the three members may be absent, but one that is present must
// have the right type and range. It runs on reads and again before each write.
std::expected<void, std::string> validate(const json::Value& document) {
    const json::Value* data = document.get("data");
    if (!data || !data->is_object()) return fail(std::string("Missing data"));
    for (const char* key : {"fullscreen", "maximized"}) {
        if (const json::Value* v = data->get(key); v && !v->is_bool()) return fail(std::string("Invalid window mode"));
    }
    if (const json::Value* v = data->get("size")) {
        auto pair = size_pair(*v);
        if (!pair || !size_in_range(pair->first, pair->second)) return fail(std::string("Invalid window size"));
    }
    return {};
}

WindowPersistence load(const std::expected<std::filesystem::path, std::string>& target) {
    WindowPersistence record;
    if (!target) {
        // The failure takes the place of the path, so save returns it without starting a thread.
        record.target = Failure::with_detail(UserFailure::StateUnreadable, target.error());
        return record;
    }
    record.target = *target;
    auto document = state_value_convert(read_state_file(*target, StateStore::Window));
    if (!document) {
        // The path stays in target, so a save with changes still goes ahead; write_state then
        // rereads the file and gives up if it is still unreadable.
        record.load_failure = std::move(document).error();
        return record;
    }
    // Both halves start out equal, so a window that is not touched has nothing to save.
    record.saved = record.current = state_of(*document);
    return record;
}

void observe(WindowPersistence& record, float width, float height, bool maximized) {
    WindowState& current = record.current;
    // Reports made in fullscreen are ignored, which preserves the size and maximized flag from
    // before.
    if (current.fullscreen) return;
    current.maximized = maximized;
    // A maximized window's size is the screen's; the size from before is the one to come back to.
    if (maximized) return;
    const float w = std::round(width);
    const float h = std::round(height);
    constexpr float side = static_cast<float>(limits::max_side);
    // Must come before the casts, because converting a NaN or out-of-range float to an integer is
    // undefined. Such a measurement leaves the last size in place.
    if (!std::isfinite(h) || h < 0 || !std::isfinite(w) || w < 0 || w > side || h > side) return;
    const auto width_px = static_cast<std::uint16_t>(w);
    const auto height_px = static_cast<std::uint16_t>(h);
    if (size_in_range(width_px, height_px)) {
        current.size = Size{width_px, height_px};
    } else {
        current.size.reset();  // too small to come back to: the next start uses the default size
    }
}

// Lists only members that differ. Going from 800 by 600 to 1024 by 768 in the same mode gives a
// single change, size with the array 1024, 768.
std::vector<Change> changes(const WindowState& saved, const WindowState& current) {
    std::vector<Change> out;
    if (current.fullscreen != saved.fullscreen) out.emplace_back("fullscreen", current.fullscreen);
    if (current.maximized != saved.maximized) out.emplace_back("maximized", current.maximized);
    if (current.size && current.size != saved.size)
        out.emplace_back("size", json::Array{json::Value(current.size->width), json::Value(current.size->height)});
    return out;
}

std::expected<void, Failure> save(WindowPersistence& record, korvel_base::Spawner& spawner) {
    if (const auto* unavailable = std::get_if<Failure>(&record.target)) return fail(*unavailable);
    std::vector<Change> list = changes(record.saved, record.current);
    // An unchanged window causes no write, so a missing file is not created just by opening and
    // closing.
    if (list.empty()) return {};
    // The caller still waits at the join below. A fault in the writer arrives there as a join
    // error instead of unwinding through the caller, and the thread works on its own path and
    // list, not on the record.
    auto thread = korvel_base::spawn(spawner, "korvel-window-save",
                                     [path = std::get<std::filesystem::path>(record.target), list = std::move(list)] {
                                         return write_window(path, StateStore::Window, list);
                                     });
    if (!thread) return fail(Failure::with_detail(UserFailure::ViewerFailed, thread.error().message));
    auto outcome = thread->join();
    if (!outcome) return fail(Failure(UserFailure::ViewerFailed));
    if (!*outcome) return fail(std::move(*outcome).error());
    // Only after a successful write: a failed one leaves the difference in place, so another call
    // tries it again.
    record.saved = record.current;
    return {};
}

}  // namespace korvel_app::persistence::window

namespace korvel_app::persistence {

// Inserts the changed members into the data the file holds now, leaving the others alone;
// write_state then has the whole document checked by window::validate.
std::expected<void, failure::Failure> write_window(const std::filesystem::path& path, StateStore store,
                                                   const std::vector<window::Change>& changes) {
    return write_state(path, store, [&](json::Value& document) -> std::expected<void, std::string> {
        json::Value* data = document.if_object() ? document.if_object()->find("data") : nullptr;
        if (!data || !data->is_object()) return korvel_base::fail(std::string("Missing data"));
        for (const auto& [key, value] : changes) data->if_object()->insert_or_assign(key, value);
        return {};
    });
}

}  // namespace korvel_app::persistence
