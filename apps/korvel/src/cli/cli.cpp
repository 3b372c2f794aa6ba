#include "cli/cli.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_content/sheet_image/worker.hpp"

#include "cli/build_info.hpp"
#include "cli/emit.hpp"
#include "cli/heap.hpp"
#include "cli/options.hpp"
#include "control/drawings.hpp"
#include "host/headless.hpp"
#include "platform/recent_metadata/workers.hpp"
#include "platform/window_module.hpp"
#include "platform/words.hpp"
#include "render/sheets/tiles/disk.hpp"
#include "runtime/catalog.hpp"
#include "ui/shell/sheet_metadata_worker.hpp"

namespace cli {

namespace {

int usage_error(const std::string& message) {
    print_err("Tavlix: " + message + "\n" + std::string(usage_text) + "\n");
    return 2;
}

int run_listing(const Options& options) {
    // Sized by the file: a failure here is the opening's to report.
    std::error_code size_error;
    const auto file_bytes = std::filesystem::file_size(*options.project_file, size_error);
    if (!size_error && large_heap_pays_for(file_bytes)) prefer_large_heap_pages();
    auto document = runtime::open_catalog(*options.project_file);
    if (!document) {
        const std::string text = document.error().fmt();
        if (options.json_events) (void)emit_json_line(error_event(text));
        print_err("Tavlix: cannot list project: " + text + "\n");
        return 1;
    }
    if (auto written = emit_json_text(control::drawings::catalog_line(document->catalog())); !written) {
        // A listing that did not reach its reader is a failure, not a success.
        print_err("Tavlix: cannot list project: " + written.error().text() + "\n");
        return 1;
    }
    // The line has reached its reader and nothing else is left to do. A large package's opened
    // form is a hundred thousand member records with lists of names of their own; the process
    // hands their memory back at once, where destroying them would free them one by one. A PDF
    // document is closed as usual, since closing it ends its page helpers in order.
    if (document->pdf_document() == nullptr) std::_Exit(0);
    return 0;
}

// The jobs that open or take apart a document on a thread of their own and are let go once their
// answer is no longer wanted (a recent file's card or preview, a switched-away reading, a batch of
// sheet tiles, a tile for the disk cache). A session that ends waits a little for those still
// running, so that none is still taking a document apart while the process's exit handlers run;
// one that takes longer is left to the process's end as before.
constexpr std::array<std::string_view, 7> document_jobs{
    platform::recent_metadata::names::metadata_thread, platform::recent_metadata::names::preview_thread,
    platform::recent_metadata::names::recent_preview_thread, korvel_app::reader::loader_thread,
    ui::shell::sheet_metadata_thread, korvel_content::sheet_image::worker_thread_name,
    render::sheets::tiles::disk_thread_name};
constexpr std::chrono::seconds document_jobs_wait{3};

void let_document_jobs_end() {
    const auto until = std::chrono::steady_clock::now() + document_jobs_wait;
    const auto running = [] {
        const auto threads = korvel_base::running_threads();
        return std::any_of(threads.begin(), threads.end(), [](const korvel_base::ThreadRecord& thread) {
            return std::find(document_jobs.begin(), document_jobs.end(), std::string_view(thread.name)) != document_jobs.end();
        });
    };
    while (running() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

int run_windowed(const Options& options) {
    auto result = platform::window_module::run(options);
    let_document_jobs_end();
    if (result) return 0;
    if (options.json_events) (void)emit_json_line(error_event(result.error()));
    print_err("Tavlix: startup/display/graphics failure: " + result.error() + "\n" +
              std::string(platform::words::startup_hint) + "\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe is an ordinary write failure, never the end of the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    auto parsed = parse(args);
    if (!parsed) return usage_error(parsed.error());
    const Options& options = *parsed;

    switch (options.action) {
    case Action::Version:
        print_out("Tavlix " + std::string(build::version) + " (" + std::string(build::revision) + ")\n");
        return 0;
    case Action::Help:
        print_out(std::string(usage_text) + "\n");
        return 0;
    case Action::Run: break;
    }
    if (options.list) return run_listing(options);
    if (options.agent_stdio) {
        bound_heap_arenas();
        host::headless::Config config;
        config.unlit = options.unlit;
        auto r = host::headless::run(std::move(config));
        let_document_jobs_end();
        if (!r) {
            print_err("Tavlix: headless agent session failed: " + r.error() + "\n");
            return 1;
        }
        return 0;
    }
    bound_window_heap_arenas();
    return run_windowed(options);
}

}  // namespace cli
