#pragma once
// What a SketchUp model offers the core beside its geometry: its saved views ("scenes" in the
// editor) as published views, its layers as the tag table with the element groups they hide,
// and the visibility lists of hidden parents that the model and each scene bring.

#include "korvel_app/model/scene.hpp"
#include "korvel_app/reader.hpp"

namespace korvel_app::reader {

// Fills the views, the view names, the tags, the tag table, the element groups, the default
// visibility lists and the number of environment images of `model`, whose elements are already
// listed, from the SketchUp records `scene` carries. A scene without them (a VUVe model) leaves
// the model as it is.
//
// A saved view brings its camera, its environment, the layers it hides and the visibility lists
// of the parents it hides; a view without its page's visibility hides the layers hidden at the
// start.
void add_sketchup_publication(ResidentModel& model, const model::scene::Scene& scene);

}  // namespace korvel_app::reader
