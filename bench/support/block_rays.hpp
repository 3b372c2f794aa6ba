#pragma once
// The rays the collision benchmarks trace: a million of them from random points inside the
// generated block of rooms (144 × 144 m across, up to 100 m high) in random directions, made once
// per process and the same in every benchmark, so that their figures can be read side by side.
#include <array>
#include <cstddef>
#include <random>
#include <vector>

namespace korvel_bench {

struct BlockRay {
    std::array<float, 3> origin, direction;
};

inline const std::vector<BlockRay>& block_rays() {
    static const auto rays = [] {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> across(0.5f, 143.5f), up(0.3f, 100.0f), dir(-1, 1);
        std::vector<BlockRay> out(1'000'000);
        for (auto& ray : out) ray = {{across(random), up(random), across(random)}, {dir(random), dir(random), dir(random)}};
        return out;
    }();
    return rays;
}

}  // namespace korvel_bench
