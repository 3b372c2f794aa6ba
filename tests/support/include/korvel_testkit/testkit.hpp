#pragma once
// Small helpers shared by every test program.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_testkit {

using Bytes = std::vector<std::uint8_t>;

Bytes ascii(std::string_view text);
std::string as_string(const Bytes& bytes);
// Parses hexadecimal digits, ignoring white space: "42 58 50 4b" gives four bytes.
Bytes from_hex(std::string_view hex);
std::string to_hex(const Bytes& bytes);

// Little-endian fields for hand-made structures: the low `width` bytes of `value`, low byte first.
void put_le(Bytes& out, std::uint64_t value, int width);
inline void put_u16(Bytes& out, std::uint16_t v) { put_le(out, v, 2); }
inline void put_u32(Bytes& out, std::uint32_t v) { put_le(out, v, 4); }
inline void put_u64(Bytes& out, std::uint64_t v) { put_le(out, v, 8); }

// A fresh, empty folder below the build tree's testing area, removed with its contents when the
// object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const Bytes& bytes);
void write_file(const std::filesystem::path& path, std::string_view text);
Bytes read_file(const std::filesystem::path& path);
// The file's bytes as text.
std::string file_text(const std::filesystem::path& path);
// The names of a folder's entries, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// A program run as a child process with its standard streams piped.
struct ProcessResult {
    int exit_code = -1;     // the exit status, or -1 when the child was killed by a signal
    int signal = 0;         // the signal that ended the child, or 0
    std::string out;        // standard output
    std::string err;        // standard error
    bool timed_out = false; // the child was killed after the time limit
};
struct ProcessOptions {
    std::string input;                            // written to standard input, which is then closed
    bool close_stdin = true;                      // false: standard input is /dev/null
    std::map<std::string, std::optional<std::string>> env;  // added (value) or removed (nullopt)
    double timeout_seconds = 60;
    std::optional<std::filesystem::path> cwd;
};
ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// A program built by this project, by its path below the build tree (for example
// "apps/korvel/tavlix").
std::filesystem::path built_program(std::string_view relative);

// The folder of real sample files made by other programs, or nothing when it is absent.
std::optional<std::filesystem::path> real_fixtures();
// The names of the real sample files in its folder `kind` ("pdf") with that extension (".pdf"),
// sorted; none when the folder is absent.
std::vector<std::string> real_fixture_names(std::string_view kind, std::string_view extension);

}  // namespace korvel_testkit
