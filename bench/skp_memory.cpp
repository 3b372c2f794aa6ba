// Peak resident memory of SketchUp scenes: `skp-probe --scene` over every real .skp file, and
// a scene build of generated files of 10, 50 and 200 MB of each road by this program started
// again on the file (`--build FILE`, within budgets widened in proportion,
// `skp_bench::budgets_for`, since the caller's budgets refuse files of that size). Each line gives
// the file's size, the child's own peak and the goal of at most four times the file plus 32 MB.
//
//     bench_skp_memory [--real-only | --generated-only]
//     bench_skp_memory --write DIR     (the generated files only written into DIR, for profilers)

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "korvel_skp/geometry/scene_build.hpp"
#include "korvel_testkit/testkit.hpp"
#include "skp_bench.hpp"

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

// The peak resident memory of a stopped process's own memory (VmHWM in its status), in bytes.
std::optional<std::uint64_t> own_peak(pid_t pid) {
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status) return std::nullopt;
    std::optional<std::uint64_t> out;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) out = std::strtoull(line + 6, nullptr, 10) * 1024;
    std::fclose(status);
    return out;
}

// `args` run as a child with its output (and with `quiet`, its errors) thrown away, and the peak
// of the child's own memory. The peak is read from the child's status when it stops at its exit,
// its memory still there: the resource usage that waiting for it reports starts from the peak of
// the process it was started from, which here is this program's, generated files and all.
Peak run_child(std::vector<std::string> args, bool quiet) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    timespec started{};
    ::clock_gettime(CLOCK_MONOTONIC, &started);
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            if (quiet) ::dup2(null, 2);
        }
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Peak out;
    int status = 0;
    // The stop after the program is loaded: from there on, the child stops once more at its exit.
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return out;
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    std::optional<std::uint64_t> peak;
    for (;;) {
        if (::waitpid(pid, &status, 0) != pid) return out;
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            peak = own_peak(pid);
            ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        } else {
            // Any other signal is the child's own: passed on.
            ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<std::intptr_t>(WSTOPSIG(status))));
        }
    }
    timespec ended{};
    ::clock_gettime(CLOCK_MONOTONIC, &ended);
    out.status = status;
    out.ran = peak.has_value() && WIFEXITED(status) && WEXITSTATUS(status) != 127;
    out.bytes = peak.value_or(0);
    out.seconds = static_cast<double>(ended.tv_sec - started.tv_sec) + static_cast<double>(ended.tv_nsec - started.tv_nsec) * 1e-9;
    return out;
}

// `skp-probe --scene FILE`.
Peak probe(const fs::path& file) { return run_child({KORVEL_SKP_PROBE, "--scene", file.string()}, true); }

// The scene of a generated file built by this program started again on it (`--build FILE`): a
// process of its own, so that its peak holds none of what generating the file took here.
Peak build_in_child(const fs::path& file) { return run_child({"/proc/self/exe", "--build", file.string()}, false); }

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
