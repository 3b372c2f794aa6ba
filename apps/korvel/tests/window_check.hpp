#pragma once
// What the window checks share: the program's accessibility records of its last drawn frame (the
// file KORVEL_UI_RECORDS names), screenshots of a window of the virtual X server, colour
// comparison, bounded waits and the windows by title.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace window_check {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Record {
    std::string label;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool enabled = true;
    std::optional<bool> toggled;
    int cx() const { return static_cast<int>((x0 + x1) / 2); }
    int cy() const { return static_cast<int>((y0 + y1) / 2); }
};

// The records of the last frame written.
inline std::vector<Record> last_records(const fs::path& file) {
    const std::string text = read_text(file);
    if (text.empty()) return {};
    auto end = text.find_last_of('\n');
    if (end == std::string::npos) return {};
    auto begin = text.find_last_of('\n', end == 0 ? 0 : end - 1);
    const std::string line = text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
    static const std::regex one(
        R"re(\{"id":\d+,"role":"[^"]*","label":"((?:[^"\\]|\\.)*)","rect":\[([-0-9.eE+]+|null),([-0-9.eE+]+|null),([-0-9.eE+]+|null),([-0-9.eE+]+|null)\],"enabled":(true|false),"focused":(?:true|false)(?:,"toggled":(true|false))?\})re");
    std::vector<Record> out;
    for (std::sregex_iterator it(line.begin(), line.end(), one), stop; it != stop; ++it) {
        const auto& m = *it;
        Record r;
        r.label = m[1];
        auto number = [](const std::string& t) { return t == "null" ? 0.0f : std::strtof(t.c_str(), nullptr); };
        r.x0 = number(m[2]);
        r.y0 = number(m[3]);
        r.x1 = number(m[4]);
        r.y1 = number(m[5]);
        r.enabled = m[6] == "true";
        if (m[7].matched) r.toggled = m[7] == "true";
        out.push_back(r);
    }
    return out;
}

inline std::optional<Record> find(const std::vector<Record>& records, std::string_view label) {
    for (const auto& r : records)
        if (r.label == label) return r;
    return std::nullopt;
}

struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

inline Pixels grab(Display* d, Window w) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    Pixels s;
    XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!img) return s;
    s.width = a.width;
    s.height = a.height;
    s.rgb.resize(static_cast<std::size_t>(a.width) * a.height * 3);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 3;
            s.rgb[i] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
            s.rgb[i + 1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
            s.rgb[i + 2] = static_cast<std::uint8_t>(p & 0xFF);
        }
    XDestroyImage(img);
    return s;
}

inline void write_png(const fs::path& path, const Pixels& s) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < s.height; ++y) png_write_row(png, const_cast<png_bytep>(&s.rgb[static_cast<std::size_t>(y) * s.width * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

inline bool near(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 4) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance) return false;
    return true;
}

// Waits up to 20 s for `ready`, looking every 50 ms.
inline bool eventually(const std::function<bool()>& ready) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ready();
}

inline std::optional<Window> find_window(Display* d, const std::string& title) {
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned n = 0;
    std::optional<Window> found;
    if (XQueryTree(d, root, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes a;
            if (XFetchName(d, children[i], &name) && name) {
                if (title == name && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
    }
    return found;
}

inline fs::path testing_dir() {
    const char* built = std::getenv("KORVEL_BINARY_DIR");
    return fs::path(built ? built : ".") / "testing";
}

}  // namespace window_check
