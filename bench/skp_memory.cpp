// Peak resident memory of SketchUp scenes: `skp-probe --scene` over every real .skp file, and
// a scene build of generated files of 10, 50 and 200 MB of each road by this program started
// again on the file (`--build FILE`, within budgets widened in proportion,
// `skp_bench::budgets_for`, since the caller's budgets refuse files of that size). Each line gives the file's size, the peak and the goal
// of at most four times the file plus 32 MB.
//
//     bench_skp_memory [--real-only | --generated-only]
//     bench_skp_memory --write DIR     (the generated files only written into DIR, for profilers)

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvel_skp/geometry/scene_build.hpp"
#include "korvel_testkit/testkit.hpp"
#include "skp_bench.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t megabyte = 1'000'000;
constexpr std::uint64_t allowance = 32ULL << 20;

struct Peak {
    bool ran = false;
    int status = 0;
    std::uint64_t bytes = 0;
    double seconds = 0;
};

Peak wait_for(pid_t pid, const timespec& started) {
    Peak out;
    struct rusage usage {};
    if (::wait4(pid, &out.status, 0, &usage) != pid) return out;
    timespec ended{};
    ::clock_gettime(CLOCK_MONOTONIC, &ended);
    out.ran = true;
    out.bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    out.seconds = static_cast<double>(ended.tv_sec - started.tv_sec) + static_cast<double>(ended.tv_nsec - started.tv_nsec) * 1e-9;
    return out;
}

// `skp-probe --scene FILE` with its output thrown away.
Peak probe(const fs::path& file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = KORVEL_SKP_PROBE, flag = "--scene", path = file.string();
    char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
    timespec started{};
    ::clock_gettime(CLOCK_MONOTONIC, &started);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    return wait_for(pid, started);
}

// The scene of a generated file built by this program started again on it (`--build FILE`): a
// process of its own, so that its peak holds none of what generating the file took here.
Peak build_in_child(const fs::path& file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = "/proc/self/exe", flag = "--build", path = file.string();
    char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
    timespec started{};
    ::clock_gettime(CLOCK_MONOTONIC, &started);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    return wait_for(pid, started);
}

// `--build FILE`: the scene of FILE within budgets widened in proportion to its size.
int build_one(const fs::path& file) {
    skp_bench::FileSource source(file);
    const auto scene = korvel_skp::geometry::build_scene(source, skp_bench::budgets_for(source.length()), {});
    if (!scene) std::fprintf(stderr, "%s: %s\n", file.c_str(), scene.error().message.c_str());
    return scene ? 0 : 1;
}

bool report(const std::string& name, std::uint64_t size, const Peak& peak) {
    const std::uint64_t goal = 4 * size + allowance;
    const bool ok = peak.ran && peak.bytes <= goal;
    std::printf("%-44s %11ju bytes  peak %9.1f MB (%5.1f x file)  goal %8.1f MB  %6.2f s  %s\n", name.c_str(),
                static_cast<std::uintmax_t>(size), static_cast<double>(peak.bytes) / 1048576,
                static_cast<double>(peak.bytes) / static_cast<double>(std::max<std::uint64_t>(size, 1)),
                static_cast<double>(goal) / 1048576, peak.seconds, !peak.ran ? "did not run" : ok ? "ok" : "over");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (only == "--build" && argc > 2) return build_one(argv[2]);
    if (only == "--write" && argc > 2) {
        for (const std::uint64_t mb : {10, 50, 200})
            for (const bool packaged : {true, false})
                korvel_testkit::write_file(fs::path(argv[2]) / ((packaged ? "packaged-" : "older-") + std::to_string(mb) + ".skp"),
                                           packaged ? skp_bench::generated_packaged(mb * megabyte)
                                                    : skp_bench::generated_older(mb * megabyte));
        return 0;
    }
    std::size_t over = 0, lines = 0;
    if (only != "--generated-only") {
        for (const auto& path : skp_bench::real_files(false)) {
            ++lines;
            if (!report(path.filename().string(), fs::file_size(path), probe(path))) ++over;
        }
        // Files whose header does not read are left to skp-probe's own refusal.
    }
    if (only != "--real-only") {
        korvel_testkit::TempDir dir;
        for (const std::uint64_t mb : {10, 50, 200}) {
            for (const bool packaged : {true, false}) {
                const fs::path file = dir / ((packaged ? "packaged-" : "older-") + std::to_string(mb) + ".skp");
                korvel_testkit::write_file(file, packaged ? skp_bench::generated_packaged(mb * megabyte)
                                                          : skp_bench::generated_older(mb * megabyte));
                ++lines;
                if (!report("generated " + file.filename().string(), fs::file_size(file), build_in_child(file))) ++over;
                fs::remove(file);
            }
        }
    }
    std::printf("%zu of %zu within four times the file plus 32 MB\n", lines - over, lines);
    return 0;
}
