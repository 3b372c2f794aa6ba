#pragma once
// Helpers of the benchmarks that time the program as a process or compare it with a floor.

#include <cstdint>
#include <filesystem>
#include <sys/types.h>
#include <vector>

namespace korvel_testkit {

// The program to time: the file named by the environment variable `variable` when it is set (a
// build to compare with), else the tavlix of this build tree.
std::filesystem::path program_under_test(const char* variable);

// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> values);

// Reads the whole file once in 128 KiB reads, as cat does; the number of bytes read.
std::uint64_t read_file_once(const std::filesystem::path& path);

// The process's resident memory in MiB, from the VmRSS line of its status; -1 when it cannot be
// read.
double resident_mib(pid_t pid);

}  // namespace korvel_testkit
