#pragma once
// The host runs in the renderer's application framework (resources, schedules, the render world);
// these names are the host's for it.
#include "korvel_render/engine/app.hpp"

namespace host::framework {

using App = korvel_render::engine::App;
using Schedule = korvel_render::engine::Schedule;
using System = korvel_render::engine::System;
using korvel_render::engine::schedule_count;

}  // namespace host::framework
