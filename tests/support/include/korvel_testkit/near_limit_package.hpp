#pragma once
// A published package close to the limits a catalog and its members may reach, as a large real
// project would be: 4,000 catalog entries in 8 folders (400 sheets of 8 pages and 396 models
// published with both SDA and legacy geometry), 93,103 members in all, most of them tiles inside
// the sheet packages, and 56 MiB in size. Listing and reading benchmarks, and the system-call
// counts taken with strace, run on it; every byte follows from the shape, so each build gives the
// same file.

#include <cstddef>
#include <cstdint>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::vuve {

struct NearLimitShape {
    std::size_t folders = 8;
    std::size_t sheets = 400;          // spread over the folders in turn
    std::size_t pages = 8;             // of every sheet
    std::size_t models = 396;          // each with an SDA and a legacy member: two entries
    std::size_t mdp_members = 5;       // inside each model's MDP package
    std::size_t members = 93'103;      // of every package together; the tiles make up the rest
    std::uint64_t bytes = 58'720'256;  // 56 MiB, reached within a few bytes by sizing the tiles
    std::uint64_t sda_bytes = 24'576;
    std::uint64_t legacy_bytes = 8'192;

    std::size_t entries() const { return folders + sheets * pages + 2 * models; }
};

Bytes near_limit_package(const NearLimitShape& shape = {});

}  // namespace korvel_testkit::vuve
