#pragma once
// Linked programs kept across runs: after a program links, the driver's binary of it is written to
// a folder, one file a program, named by the digest of the driver's strings and the program's
// sources; the next start makes the program from that file instead of compiling it. A file that
// is damaged, of another driver or that the driver no longer takes is removed and the program is
// compiled as usual, so a kept binary can only save time, never change a program.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "korvel_render/gl/program.hpp"

namespace korvel_render::gl {

class ProgramBinaries {
public:
    // Needs the current context: the driver's strings are read here. A driver that offers no
    // binary format keeps nothing.
    explicit ProgramBinaries(std::filesystem::path folder);

    // The name of a program's file: the digest of the driver and the sources, in hex.
    std::string key(const ProgramSource& source) const;
    // A linked program made from the kept binary of `key`, or 0 when none is kept or the one kept
    // does not link (its file is then removed).
    std::uint32_t load(const std::string& key);
    // Keeps the binary of the linked `program` under `key`, written whole or not at all, and
    // gives the program made anew from that binary, as the next start will make it (the caller
    // owns it; 0 when the driver does not take its own binary back).
    std::expected<std::uint32_t, std::string> store(std::uint32_t program, const std::string& key);

    bool usable() const { return usable_; }
    std::uint64_t loaded() const { return loaded_; }
    std::uint64_t stored() const { return stored_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::string driver_;
    bool usable_ = false;
    std::uint64_t loaded_ = 0, stored_ = 0;
};

}  // namespace korvel_render::gl
