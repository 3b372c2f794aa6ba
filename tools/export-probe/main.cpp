// export-probe: a developer tool that exports sheets of a project file as the program does and
// prints the written path, or the failure.
//
//     export-probe FILE --sheets LIST --format pdf|png --out PATH
//
// LIST is "all" or catalog entries separated by commas. The project opens on the reader's
// loading thread through the application core, the export request is built from the reader as
// the export panels build it (one sheet: that sheet, as PDF or PNG; several or all: one PDF), and
// the export runs on "tavlix-sheet-export" through the worker body of the export job. A new file
// is created; an existing one is never replaced. Exit 0 with the path on standard output, 1 with
// the failure's text, 2 on a usage error.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/export.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "platform/export_destination.hpp"
#include "platform/file_io.hpp"
#include "runtime/catalog.hpp"
#include "runtime/launch/launch.hpp"
#include "sheet_export/request.hpp"

namespace {

using korvel_app::application::Application;
using korvel_app::failure::Failure;
namespace export_ = korvel_app::reader::export_;

constexpr std::string_view usage = "usage: export-probe FILE --sheets LIST --format pdf|png --out PATH\n";
constexpr int most_turns = 100'000;

struct Arguments {
    std::string file;
    std::optional<std::vector<std::uint64_t>> sheets;  // none: every sheet
    bool png = false;
    std::string out;
};

std::optional<std::vector<std::uint64_t>> parse_list(std::string_view text, bool& ok) {
    ok = true;
    if (text == "all") return std::nullopt;
    std::vector<std::uint64_t> entries;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item(text.substr(start, comma - start));
        std::size_t used = 0;
        try {
            entries.push_back(std::stoull(item, &used));
        } catch (const std::exception&) {
            used = 0;
        }
        if (item.empty() || used != item.size() || item.front() == '-' || item.front() == '+') {
            ok = false;
            return std::nullopt;
        }
        start = comma + 1;
    }
    return entries;
}

std::optional<Arguments> parse(int argc, char** argv) {
    if (argc != 8) return std::nullopt;
    Arguments args;
    args.file = argv[1];
    bool sheets = false, format = false, out = false;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i], value = argv[i + 1];
        if (option == "--sheets" && !sheets) {
            bool ok = false;
            args.sheets = parse_list(value, ok);
            if (!ok) return std::nullopt;
            sheets = true;
        } else if (option == "--format" && !format && (value == "pdf" || value == "png")) {
            args.png = value == "png";
            format = true;
        } else if (option == "--out" && !out && !value.empty()) {
            args.out = value;
            out = true;
        } else {
            return std::nullopt;
        }
    }
    // A PNG holds one sheet.
    if (args.png && (!args.sheets || args.sheets->size() != 1)) return std::nullopt;
    return args;
}

int fail(const Failure& failure) {
    std::printf("%s\n", failure.fmt().c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = parse(argc, argv);
    if (!args) {
        std::fputs(usage.data(), stderr);
        return 2;
    }

    auto reader = korvel_app::reader::project_reading();
    const korvel_app::reader::ProjectReader& project_reader = *reader;
    Application app = Application::create(std::move(reader));
    app.execute(korvel_app::application::commands::OpenDocument{runtime::launch::open_job(args->file).job, args->file});
    for (int turn = 0; turn < most_turns && app.reading().load_pending(); ++turn) {
        korvel_app::application::work::poll(app);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!project_reader.open_project()) {
        if (const auto& failed = app.reading().last_failure) return fail(*failed);
        return fail(Failure(korvel_app::failure::UserFailure::SourceUnavailable));
    }

    auto request = args->sheets && args->sheets->size() == 1
                       ? export_::request_for_sheet(project_reader, args->sheets->front(), args->png ? 1 : 0)
                       : export_::request_for_sheets(project_reader, args->sheets);
    if (!request) return fail(request.error());

    auto destination = platform::export_destination::resolve(args->out, args->png);
    if (!destination) return fail(destination.error());
    // A file already there is never replaced: the export is published only under a new name.
    platform::export_job::WorkerDestination target{
        std::visit([](const auto& d) { return d.path; }, *destination), std::nullopt};

    std::optional<platform::file_io::FileIdentity> project;
    if (auto file = platform::file_io::open_regular_file(args->file))
        if (auto identity = platform::file_io::file_identity(file->get())) project = *identity;

    auto progress = std::make_shared<platform::export_job::ExportProgress>();
    auto thread = sheet_export::start_request_export(*korvel_base::system_spawner(),
                                                     std::string(sheet_export::sheet_export_thread), std::move(*request),
                                                     std::move(target), project, progress);
    if (!thread) return fail(Failure::with_detail(korvel_app::failure::UserFailure::ViewerFailed, thread.error().text()));
    auto ended = thread->join();
    if (!ended) return fail(Failure(korvel_app::failure::UserFailure::ViewerFailed));
    if (!*ended) return fail(ended->error());
    std::printf("%s\n", ended->value().c_str());
    return 0;
}
