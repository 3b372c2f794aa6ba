#pragma once
// VUVe projects as the home page meets them: a catalog with one sheet, the project's title,
// project name and author, and a project preview picture of one colour.
#include <array>
#include <cstdint>
#include <string>

#include "korvel_testkit/png_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace home_test {

inline korvel_testkit::Bytes solid_png(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> rgb) {
    korvel_testkit::png::Picture picture;
    picture.width = w;
    picture.height = h;
    picture.colour_type = korvel_testkit::png::colour::rgb;
    for (std::uint32_t i = 0; i < w * h; ++i)
        for (std::uint8_t c : rgb) picture.samples.push_back(c);
    return korvel_testkit::png::write(picture);
}

inline korvel_testkit::Bytes home_project(std::string_view title, std::array<std::uint8_t, 3> rgb, std::uint32_t w = 64,
                                          std::uint32_t h = 48) {
    korvel_testkit::vuve::ProjectBuilder builder;
    builder.index().before_hyper_document = "<HyperModel>" + std::string(title) +
                                            "</HyperModel><ProjectInfo><Project>North wing</Project><Author>Ana</Author>"
                                            "</ProjectInfo>";
    builder.add_sheet({.title = "Plan"});
    builder.members().add("preview.png", solid_png(w, h, rgb));
    return builder.build();
}

}  // namespace home_test
