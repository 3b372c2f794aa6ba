// A page helper that misbehaves on request, for the helper client's tests. It is started as the
// helper program with a script file where the PDF library's path would be:
//
//   folder DIR          where it records itself: it takes the next start number N by creating
//                       DIR/start-N, writes its process id to DIR/pid-N, appends the tag of every
//                       request it reads to DIR/requests-N, and creates DIR/exited-N when it
//                       leaves after its input ended
//   pages W H [COUNT]   the document: COUNT pages (1 by default) of W x H points
//   label P TEXT        page P's label (the rest of the line, as it stands)
//   helper N|* ACTION…  the answers of helper N (or of any helper without a line of its own),
//                       one action per request, the open request first; after the list, ok
//   at-end MS|hang      on the end of its input: wait MS milliseconds, or forever, then exit 0
//
// Actions: ok (the right answer), hang (read nothing more and never answer), exit:CODE (exit at
// once), delay:MS (the right answer after MS milliseconds), fail:CODE (a failure answer with that
// wire code), reply:page (a page answer whatever was asked), reply:short-labels (one label fewer
// than there are pages), reply:tile:WxH (a tile of that size).
//
// A tile's pixel (x, y) of the page raster is blue x, green y, red the page, alpha 255.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvel_pdf/protocol.hpp"

namespace {

namespace protocol = korvel_pdf::protocol;

struct Script {
    std::string folder;
    float width = 612;
    float height = 792;
    std::uint32_t pages = 1;
    std::map<std::uint32_t, std::string> labels;
    std::map<std::string, std::vector<std::string>> actions;  // by helper number, or "*"
    int at_end_ms = 0;
    bool hang_at_end = false;
};

Script read_script(const char* path) {
    Script script;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "folder") {
            words >> script.folder;
        } else if (word == "pages") {
            words >> script.width >> script.height;
            if (!(words >> script.pages)) script.pages = 1;
        } else if (word == "label") {
            std::uint32_t page = 0;
            words >> page;
            std::string text;
            std::getline(words, text);
            if (!text.empty() && text.front() == ' ') text.erase(0, 1);
            script.labels[page] = text;
        } else if (word == "helper") {
            std::string which;
            words >> which;
            std::vector<std::string>& list = script.actions[which];
            for (std::string action; words >> action;) list.push_back(action);
        } else if (word == "at-end") {
            std::string value;
            words >> value;
            if (value == "hang")
                script.hang_at_end = true;
            else
                script.at_end_ms = std::atoi(value.c_str());
        }
    }
    return script;
}

void write_text(const std::string& path, const std::string& text, int flags) {
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

// The next free start number.
int take_number(const std::string& folder) {
    for (int n = 1;; ++n) {
        const std::string path = folder + "/start-" + std::to_string(n);
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return n;
        }
        if (n > 1000) std::exit(3);
    }
}

[[noreturn]] void hang() {
    while (true) ::pause();
}

struct Pages final : protocol::PdfPages {
    const Script& script;
    explicit Pages(const Script& s) : script(s) {}

    std::expected<std::uint32_t, protocol::PdfErrorKind> open(std::vector<std::uint8_t>) override {
        return script.pages;
    }
    std::expected<protocol::PageInfo, protocol::PdfErrorKind> page_info(std::uint32_t) override {
        return protocol::PageInfo{script.width, script.height, 0, 1};
    }
    std::expected<std::optional<std::string>, protocol::PdfErrorKind> label(std::uint32_t page) override {
        if (auto it = script.labels.find(page); it != script.labels.end()) return it->second;
        return std::nullopt;
    }
    std::expected<std::vector<std::uint8_t>, protocol::PdfErrorKind> render_tile(
        std::uint32_t page, const protocol::TilePlacement& p) override {
        std::vector<std::uint8_t> pixels;
        pixels.reserve(static_cast<std::size_t>(p.tile_width) * p.tile_height * 4);
        for (int row = 0; row < p.tile_height; ++row)
            for (int col = 0; col < p.tile_width; ++col) {
                pixels.push_back(static_cast<std::uint8_t>(col - p.start_x));
                pixels.push_back(static_cast<std::uint8_t>(row - p.start_y));
                pixels.push_back(static_cast<std::uint8_t>(page));
                pixels.push_back(0xFF);
            }
        return pixels;
    }
    std::expected<std::vector<protocol::Link>, protocol::PdfErrorKind> links(std::uint32_t) override {
        return std::vector<protocol::Link>{{10, 20, 110, 70, 0}};
    }
};

std::uint8_t tag_of(const protocol::Request& request) {
    static constexpr std::uint8_t tags[] = {1, 2, 3, 4, 5};  // Open, PageInfo, RenderTile, Labels, Links
    return tags[request.value.index()];
}

protocol::Response right_answer(Pages& pages, const protocol::Request& request) {
    const std::uint32_t count = pages.script.pages;
    switch (request.value.index()) {
    case 0: return protocol::Response{protocol::Response::Opened{count}};
    case 1: return protocol::handle_page_info(pages, count, std::get<1>(request.value).page);
    case 2: return protocol::handle_render_tile(pages, count, std::get<2>(request.value).tile);
    case 3: return protocol::handle_labels(pages, count);
    default: return protocol::handle_links(pages, count, std::get<4>(request.value).page);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return 2;
    const Script script = read_script(argv[1]);
    const int number = take_number(script.folder);
    const std::string me = script.folder + "/";
    write_text(me + "pid-" + std::to_string(number), std::to_string(::getpid()), O_CREAT | O_TRUNC);
    auto mine = script.actions.find(std::to_string(number));
    if (mine == script.actions.end()) mine = script.actions.find("*");
    const std::vector<std::string> actions = mine == script.actions.end() ? std::vector<std::string>{} : mine->second;

    Pages pages(script);
    protocol::FdReader in(STDIN_FILENO);
    protocol::FdWriter out(STDOUT_FILENO);
    for (std::size_t index = 0;; ++index) {
        const std::string action = index < actions.size() ? actions[index] : "ok";
        if (action == "hang") hang();
        auto request = protocol::read_request(in);
        if (!request) return 1;
        if (!*request) {
            if (script.hang_at_end) hang();
            std::this_thread::sleep_for(std::chrono::milliseconds(script.at_end_ms));
            write_text(me + "exited-" + std::to_string(number), "", O_CREAT | O_TRUNC);
            return 0;
        }
        write_text(me + "requests-" + std::to_string(number), std::to_string(tag_of(**request)) + "\n",
                   O_CREAT | O_APPEND);

        protocol::Response answer = right_answer(pages, **request);
        if (action.starts_with("exit:")) return std::atoi(action.c_str() + 5);
        if (action.starts_with("delay:"))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(action.c_str() + 6)));
        if (action.starts_with("fail:"))
            answer = protocol::Response{protocol::Response::Failure{
                *protocol::kind_from_wire(static_cast<std::uint8_t>(std::atoi(action.c_str() + 5)))}};
        if (action == "reply:page") answer = protocol::Response{protocol::Response::PageInfo{{1, 1, 0, 1}}};
        if (action == "reply:short-labels") {
            std::vector<std::string> labels(script.pages > 0 ? script.pages - 1 : 0);
            answer = protocol::Response{protocol::Response::Labels{std::move(labels)}};
        }
        if (action.starts_with("reply:tile:")) {
            unsigned w = 1, h = 1;
            std::sscanf(action.c_str() + 11, "%ux%u", &w, &h);
            answer = protocol::Response{protocol::Response::Tile{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)}};
        }
        if (!protocol::write_response(out, answer)) return 1;
    }
}
