#pragma once
// A file opened as the program opens a project: a byte source with its identity, for the
// benchmarks that load models from files they wrote (a failure aborts the benchmark's set-up).
#include <fcntl.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "korvel_base/io.hpp"
#include "korvel_vuve/source/file.hpp"

namespace korvel_bench {

inline std::shared_ptr<const korvel_vuve::source::ByteSource> open_file_source(const std::filesystem::path& file) {
    korvel_base::UniqueFd owned(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    auto identity = korvel_vuve::source::identity_of(owned.get());
    if (!identity) throw std::runtime_error(identity.error().text());
    return std::make_shared<const korvel_vuve::source::FileSource>(std::move(owned), *identity);
}

}  // namespace korvel_bench
