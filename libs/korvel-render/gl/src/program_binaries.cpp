// Program binaries kept in the program's cache folder.
#include "korvel_render/gl/program_binaries.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <span>
#include <system_error>
#include <vector>

#include "gl.hpp"
#include "korvel_render/kept_file.hpp"
#include "korvel_base/blake3.hpp"
#include "korvel_render/gl/context_strings.hpp"

namespace korvel_render::gl {

namespace {

// A file: the magic, the driver's binary format, the payload's length and its digest, then the
// payload.
constexpr std::array<char, 8> magic{'K', 'V', 'P', 'R', 'O', 'G', '0', '1'};
constexpr std::size_t header_size = 8 + 4 + 8 + 32;
// A linked program's binary is a few hundred kilobytes at most; anything far larger is not one
// of ours and is not read.
constexpr std::uintmax_t largest_file = 64ull << 20;

void put(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

}  // namespace

ProgramBinaries::ProgramBinaries(std::filesystem::path folder) : folder_(std::move(folder)) {
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    usable_ = formats > 0;
    // A driver update changes its version text, and with it every key.
    driver_ = context_string(GL_VENDOR) + '\n' + context_string(GL_RENDERER) + '\n' + context_string(GL_VERSION) + '\n' +
              context_string(GL_SHADING_LANGUAGE_VERSION);
}

std::string ProgramBinaries::key(const ProgramSource& source) const {
    std::string all = driver_;
    all += '\0';
    all += source.vertex;
    all += '\0';
    all += source.fragment;
    return korvel_base::blake3::to_hex(korvel_base::blake3::hash(std::string_view(all)));
}

std::uint32_t ProgramBinaries::load(const std::string& key) {
    if (!usable_) return 0;
    const std::filesystem::path path = folder_ / (key + ".bin");
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return 0;
    // Whatever is wrong with the file, it goes, and the program is compiled.
    auto drop = [&] {
        std::filesystem::remove(path, ec);
        return 0u;
    };
    if (size < header_size || size > largest_file) return drop();
    std::vector<std::uint8_t> file(static_cast<std::size_t>(size));
    {
        std::ifstream in(path, std::ios::binary);
        if (!in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()))) return drop();
    }
    std::uint32_t format = 0;
    std::uint64_t length = 0;
    std::memcpy(&format, file.data() + 8, 4);
    std::memcpy(&length, file.data() + 12, 8);
    if (std::memcmp(file.data(), magic.data(), magic.size()) != 0 || length != size - header_size) return drop();
    const std::span<const std::uint8_t> payload(file.data() + header_size, static_cast<std::size_t>(length));
    if (std::memcmp(korvel_base::blake3::hash(payload).data(), file.data() + 20, 32) != 0) return drop();
    const GLuint program = glCreateProgram();
    glProgramBinary(program, format, payload.data(), static_cast<GLsizei>(payload.size()));
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        // A format the driver no longer knows leaves an error behind, which is this refusal's.
        while (glGetError() != GL_NO_ERROR) {
        }
        glDeleteProgram(program);
        return drop();
    }
    ++loaded_;
    return program;
}

std::expected<std::uint32_t, std::string> ProgramBinaries::store(std::uint32_t program, const std::string& key) {
    if (!usable_) return std::unexpected(std::string("the driver offers no program binaries"));
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0 || static_cast<std::uintmax_t>(length) > largest_file - header_size)
        return std::unexpected("the driver gives a binary of " + std::to_string(length) + " bytes");
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(length));
    GLenum format = 0;
    GLsizei written = 0;
    glGetProgramBinary(program, length, &written, &format, payload.data());
    if (written <= 0) return std::unexpected(std::string("the driver gave no binary"));
    payload.resize(static_cast<std::size_t>(written));
    std::vector<std::uint8_t> file;
    file.reserve(header_size + payload.size());
    put(file, magic.data(), magic.size());
    const std::uint32_t format32 = format;
    const std::uint64_t length64 = payload.size();
    put(file, &format32, 4);
    put(file, &length64, 8);
    put(file, korvel_base::blake3::hash(payload).data(), 32);
    put(file, payload.data(), payload.size());
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) return std::unexpected(folder_.string() + ": " + ec.message());
    const std::filesystem::path path = folder_ / (key + ".bin");
    if (auto written = kept::write_kept_file(path, file); !written) return std::unexpected(std::move(written.error()));
    ++stored_;
    // What a later start draws with is the program made from this binary, which the driver may
    // hold in another compiled form than the program linked from the sources (the software
    // rasteriser keys its cached draw variants by that form). Drawing with the binary's program
    // from this start on lets the next start find this start's draw variants in the driver's
    // cache instead of compiling them again.
    const GLuint again = glCreateProgram();
    glProgramBinary(again, format, payload.data(), static_cast<GLsizei>(payload.size()));
    GLint linked = GL_FALSE;
    glGetProgramiv(again, GL_LINK_STATUS, &linked);
    if (!linked) {
        while (glGetError() != GL_NO_ERROR) {
        }
        glDeleteProgram(again);
        return 0u;
    }
    return again;
}

}  // namespace korvel_render::gl
