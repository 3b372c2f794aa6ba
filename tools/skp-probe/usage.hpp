// The command line of skp-probe, which the program of the prepared model shares.
#pragma once

#include <string_view>

namespace skp_probe {

inline constexpr std::string_view usage =
    "usage: skp-probe --header FILE\n"
    "       skp-probe --members FILE\n"
    "       skp-probe --thumbnail OUT FILE\n"
    "       skp-probe --decoded FILE\n"
    "       skp-probe --scene FILE\n"
    "       skp-probe --scene-digest FILE\n"
    "       skp-probe --prepared FILE [--bc|--etc2|--astc]\n";

}  // namespace skp_probe
