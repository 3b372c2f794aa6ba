// The painter: every shape is recorded, then handed to the engine's draw list of the region's
// area when a renderer takes the frame. Rectangle strokes, rounded corners and shadows are built
// here as paths rather than with the engine's rectangle calls, which move strokes half a pixel
// inwards and know only one corner radius.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "korvel_ui/tk.hpp"
#include "tk/engine.hpp"

#include "korvel_base/vecmath.hpp"

namespace ui::tk {

namespace limits {
// Segments of one flattened curve; a curve that would need more is drawn with this many.
inline constexpr int curve_segments = 1024;
// Points of each corner of a blurred rectangle's rings.
inline constexpr int shadow_corner_points = 7;
// Points of one filled outline (its vertices share one 16-bit index range).
inline constexpr std::size_t polygon_points = 16'384;
}  // namespace limits

namespace {

// Turns a colour whose channels are already multiplied by alpha into the engine's plain one.
// Adding half the alpha rounds to nearest: red 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128.
// A channel larger than its alpha stops at 255, and alpha 0 returns early because it would be
// divided by.
ImU32 to_engine(Colour c) {
    if (c.a == 0) return 0;
    auto un = [&](std::uint8_t v) { return static_cast<ImU32>(std::min(255, (v * 255 + c.a / 2) / c.a)); };
    return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

ImVec2 iv(Vec2 v) { return {v.x, v.y}; }

// Holds a clip on the draw list for one scope, so that every way out of a painting method pops
// what it pushed. The false argument makes the rectangle replace the list's current clip instead
// of being cut by it.
struct ClipScope {
    ClipScope(ImDrawList* list, Rect clip) : list(list) { list->PushClipRect(iv(clip.min), iv(clip.max), false); }
    ~ClipScope() { list->PopClipRect(); }
    ImDrawList* list;
};

float length(Vec2 v) { return std::hypot(v.x, v.y); }

// Radii no larger than half the shorter side, none below 0.
CornerRadius clamped(CornerRadius r, Rect rect) {
    // A rectangle of 40 by 20 allows radii up to 10; one with a negative side allows none, and the
    // outer max keeps the clamp's bounds in order.
    const float limit = std::max(0.0f, std::min(rect.width(), rect.height()) / 2);
    // NaN would pass through the clamp, so it is replaced first; an infinite radius becomes 0 too,
    // not the limit.
    auto c = [&](float v) { return std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, limit); };
    return {c(r.nw), c(r.ne), c(r.sw), c(r.se)};
}

// A sharp corner stays sharp however far the outline moves, while a round one follows it: with by
// = 2, radius 4 becomes 6 and radius 0 stays 0. Shrinking stops at 0.
CornerRadius grown(CornerRadius r, float by) {
    auto g = [&](float v) { return v > 0 ? std::max(0.0f, v + by) : 0.0f; };
    return {g(r.nw), g(r.ne), g(r.sw), g(r.se)};
}

Rect grow(Rect r, float by) { return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}}; }

float largest(CornerRadius r) { return std::max({r.nw, r.ne, r.sw, r.se}); }

// The outline of a rounded rectangle, clockwise on the screen from the top-left corner.
void rounded_path(ImDrawList* list, Rect rect, CornerRadius radius) {
    const CornerRadius r = clamped(radius, rect);
    if (r.uniform()) {
        list->PathRect(iv(rect.min), iv(rect.max), r.nw);
        return;
    }
    constexpr float pi = std::numbers::pi_v<float>;
    // A corner without a radius adds its exact point instead of an arc. The y axis points down, so
    // growing angles run clockwise on the screen: pi is left and 1.5 pi is up.
    auto corner = [&](Vec2 centre, float radius, float from, float to, Vec2 sharp) {
        if (radius > 0)
            list->PathArcTo(iv(centre), radius, from, to);
        else
            list->PathLineTo(iv(sharp));
    };
    // The corners must follow in this order, since the path joins the end of each arc to the start
    // of the next with a straight edge.
    corner({rect.min.x + r.nw, rect.min.y + r.nw}, r.nw, pi, 1.5f * pi, rect.min);
    corner({rect.max.x - r.ne, rect.min.y + r.ne}, r.ne, 1.5f * pi, 2 * pi, {rect.max.x, rect.min.y});
    corner({rect.max.x - r.se, rect.max.y - r.se}, r.se, 0, 0.5f * pi, rect.max);
    corner({rect.min.x + r.sw, rect.max.y - r.sw}, r.sw, 0.5f * pi, pi, {rect.min.x, rect.max.y});
}

// The points of a rounded rectangle's outline with a fixed number per corner, so that two
// outlines of one rectangle pair up point by point.
void ring(Rect rect, CornerRadius r, std::vector<ImVec2>& out) {
    constexpr float pi = std::numbers::pi_v<float>;
    // Same corner order and start angles as in rounded_path. The radii are used as given, so the
    // caller clamps them.
    const struct {
        Vec2 centre;
        float radius, from;
    } corners[] = {
        {{rect.min.x + r.nw, rect.min.y + r.nw}, r.nw, pi},
        {{rect.max.x - r.ne, rect.min.y + r.ne}, r.ne, 1.5f * pi},
        {{rect.max.x - r.se, rect.max.y - r.se}, r.se, 0},
        {{rect.min.x + r.sw, rect.max.y - r.sw}, r.sw, 0.5f * pi},
    };
    for (const auto& c : corners)
        for (int i = 0; i < limits::shadow_corner_points; ++i) {
            // Dividing by one less than the point count puts a point on both ends of the quarter
            // turn: 7 points stand 15 degrees apart. A radius of 0 yields 7 equal points, which
            // keeps the count the same for every rectangle.
            const float a = c.from + 0.5f * pi * static_cast<float>(i) / (limits::shadow_corner_points - 1);
            out.push_back({c.centre.x + c.radius * std::cos(a), c.centre.y + c.radius * std::sin(a)});
        }
}

}  // namespace

// Gives every stroke that shows nothing one form, width 0 and transparent, whichever of the two
// was missing. The negated test also catches a NaN width.
Stroke Stroke::normalised() const {
    Stroke s = *this;
    if (!(s.width > 0)) {
        s.width = 0;
        s.colour = transparent;
    }
    if (s.colour == transparent) s.width = 0;
    return s;
}

// Appends to `out` without p0, so a caller chaining curves puts the starting point in once and no
// joint is doubled.
void flatten_cubic(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float tolerance, std::vector<Vec2>& out) {
    // Uniform steps: the distance between the curve and each chord is at most h²/8 times the
    // largest second derivative, which is at most 6 times the larger second difference.
    const float second = std::max(length(p0 - p1 * 2 + p2), length(p1 - p2 * 2 + p3));
    int n = 1;
    if (tolerance > 0 && second > 0) {
        // With n steps the error is at most 0.75 * second / n², solved here for n: a second
        // difference of 10 and a tolerance of 0.1 give sqrt(75), rounded up to 9 steps. A
        // tolerance of 0 or less, or control points evenly spaced on a line, leaves one step.
        const float wanted = std::ceil(std::sqrt(0.75f * second / tolerance));
        // Clamped while still a float, because converting a float beyond int's range is undefined.
        n = std::isfinite(wanted) ? static_cast<int>(std::clamp(wanted, 1.0f, static_cast<float>(limits::curve_segments))) : limits::curve_segments;
    }
    // The last step has t = 1 exactly, so the curve ends on p3 without a rounding gap.
    for (int i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const float u = 1 - t;
        const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        out.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
}

// State between begin_underlay and end_underlay. While `split` is set the list is divided into
// channels, and the destructor merges them if end_underlay never ran, so the draw list must still
// exist by then.
struct Underlay::Impl {
    std::size_t index = 0;
    ImDrawList* list = nullptr;
    ImDrawListSplitter splitter;
    bool split = false;
    ~Impl() {
        if (split) splitter.Merge(list);
        splitter.ClearFreeMemory();
    }
};

// Defaulted here, below Impl's definition, because deleting through the unique pointer needs the
// complete type.
Underlay::Underlay() = default;
Underlay::Underlay(Underlay&&) noexcept = default;
Underlay& Underlay::operator=(Underlay&&) noexcept = default;
Underlay::~Underlay() = default;

// The engine's triangles of one draw command, their indices counted from the first vertex.
struct KeptRun {
    ImVec4 clip;
    ImTextureID texture;
    // Their colours are already premultiplied, unlike those of freshly painted vertices.
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
};

// One stretch of paint, as shapes and as triangles, with the conditions under which replay may
// show it again. The shapes are shared and constant, so replaying them copies no shape at that
// point.
struct KeptPaint::Impl {
    Id area;
    std::shared_ptr<const std::vector<Shape>> shapes;
    bool rendered = false;
    // The engine's count of font builds when this was kept. The vertices hold atlas coordinates,
    // which a rebuilt atlas may place elsewhere, so replay compares the counts.
    std::uint64_t font_builds = 0;
    std::vector<KeptRun> runs;
};

// Notes how far the shapes and the draw list have come, for kept_since to take what follows. Kept
// shapes are settled first so that the count includes them.
PaintMark Painter::mark() const {
    ctx_->settle_shapes();
    PaintMark m;
    m.shapes = ctx_->shapes_.size();
    if (const auto* list = static_cast<const ImDrawList*>(draw_list_)) {
        m.list = list;
        // The index of the last command, not the count: with 3 commands this is 2, and kept_since
        // begins its search at 1.
        m.commands = static_cast<std::size_t>(std::max(list->CmdBuffer.Size - 1, 0));
        m.indices = static_cast<std::size_t>(list->IdxBuffer.Size);
    }
    return m;
}

KeptPaint Painter::kept_since(const PaintMark& m) const {
    // What went to another draw list than the mark's cannot be told apart: nothing is kept.
    if (static_cast<const void*>(draw_list_) != m.list) return {};
    // Kept paint shown again inside the marked stretch joins the records first.
    ctx_->settle_shapes();
    auto impl = std::make_shared<KeptPaint::Impl>();
    impl->area = area_;
    const auto& recorded = ctx_->shapes_;
    // Guards the iterator arithmetic in case fewer shapes are recorded now than at the mark.
    const std::size_t from = std::min(m.shapes, recorded.size());
    impl->shapes = std::make_shared<const std::vector<Shape>>(recorded.begin() + static_cast<std::ptrdiff_t>(from), recorded.end());
    const auto* list = static_cast<const ImDrawList*>(draw_list_);
    impl->rendered = list != nullptr;
    impl->font_builds = ctx_->engine_->font_builds;
    if (list) {
        // The command painting went on in may be older than the mark's last one: an empty last
        // command is dropped for an earlier one with the same clip and texture.
        for (int c = static_cast<int>(m.commands > 0 ? m.commands - 1 : 0); c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            // A command begun before the mark gives only its newer part: with the mark at index
            // 300, a command covering 240 to 360 is kept from 300 on.
            const std::size_t first = std::max<std::size_t>(m.indices, cmd.IdxOffset);
            const std::size_t end = std::size_t{cmd.IdxOffset} + cmd.ElemCount;
            // Commands that ended before the mark have nothing to give, and a callback has no
            // triangles to copy.
            if (first >= end || cmd.UserCallback) continue;
            // The lowest and highest vertex used bound the copied range, and the indices are then
            // rebased on the lowest: 40 to 43 become 0 to 3.
            ImDrawIdx low = std::numeric_limits<ImDrawIdx>::max(), high = 0;
            for (std::size_t i = first; i < end; ++i) {
                low = std::min(low, list->IdxBuffer[static_cast<int>(i)]);
                high = std::max(high, list->IdxBuffer[static_cast<int>(i)]);
            }
            KeptRun run{cmd.ClipRect, cmd.TextureId, {}, {}};
            // A command's indices count from its own vertex offset, not from the start of the
            // buffer.
            const ImDrawVert* vertices = list->VtxBuffer.Data + cmd.VtxOffset;
            run.vertices.assign(vertices + low, vertices + high + 1);
            // Kept as the frame's end hands them on, so that a frame showing them again need
            // not premultiply them anew.
            for (ImDrawVert& v : run.vertices) v.col = Context::Engine::premultiply(v.col);
            run.indices.reserve(end - first);
            for (std::size_t i = first; i < end; ++i) run.indices.push_back(static_cast<ImDrawIdx>(list->IdxBuffer[static_cast<int>(i)] - low));
            impl->runs.push_back(std::move(run));
        }
    }
    KeptPaint kept;
    kept.impl_ = std::move(impl);
    return kept;
}

// Returns false, having added nothing, when the paint was kept for another area, with a renderer
// where there is now none or the reverse, or before a font build. Without a draw list, queueing
// the shapes is all there is to do and the result is true.
bool Painter::replay(const KeptPaint& kept) const {
    const auto* impl = kept.impl_.get();
    auto* list = static_cast<ImDrawList*>(draw_list_);
    if (!impl || impl->area != area_ || impl->rendered != (list != nullptr) ||
        (list && impl->font_builds != ctx_->engine_->font_builds))
        return false;
    // Queued with the present shape count as its place, so these shapes can later be settled
    // between those recorded before and after. It must precede further recording, or the place
    // would be wrong.
    if (!impl->shapes->empty()) ctx_->kept_shapes_.push_back({ctx_->shapes_.size(), impl->shapes});
    if (!list) return true;
    for (const KeptRun& run : impl->runs) {
        // The kept rectangle is the clip that was in force when the triangles were made, so it is
        // set as it is; this painter's own clip is not applied.
        list->PushClipRect({run.clip.x, run.clip.y}, {run.clip.z, run.clip.w}, false);
        list->PushTextureID(run.texture);
        // Each run starts a vertex range of its own, so that its indices are copied as kept.
        if (list->_VtxCurrentIdx != 0 && (list->Flags & ImDrawListFlags_AllowVtxOffset)) {
            // Moving the offset to the end of the buffer also resets _VtxCurrentIdx to 0, which
            // leads to the plain copy of the indices below.
            list->_CmdHeader.VtxOffset = static_cast<unsigned int>(list->VtxBuffer.Size);
            list->_OnChangedVtxOffset();
        }
        const int vertices = static_cast<int>(run.vertices.size()), indices = static_cast<int>(run.indices.size());
        // Read before PrimReserve, which enlarges the buffer; afterwards the size would already be
        // the end of the run.
        const int first = list->VtxBuffer.Size;
        list->PrimReserve(indices, vertices);
        std::copy(run.vertices.begin(), run.vertices.end(), list->_VtxWritePtr);
        // Indices are kept from 0, so a run that joins a range in use is shifted: with 100
        // vertices before it, index 3 becomes 103.
        if (const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx); base == 0)
            std::copy(run.indices.begin(), run.indices.end(), list->_IdxWritePtr);
        else
            for (int i = 0; i < indices; ++i) list->_IdxWritePtr[i] = static_cast<ImDrawIdx>(base + run.indices[static_cast<std::size_t>(i)]);
        // PrimReserve only makes room. Without these three steps the next primitive would write
        // over this run and number its vertices from the wrong place.
        list->_VtxWritePtr += vertices;
        list->_IdxWritePtr += indices;
        list->_VtxCurrentIdx += static_cast<unsigned int>(vertices);
        // Marks the run's vertices, first to one past the last, as already premultiplied; a second
        // multiplication would darken translucent ones.
        ctx_->engine_->premultiplied.push_back({list, {first, list->VtxBuffer.Size}});
        list->PopTextureID();
        list->PopClipRect();
    }
    return true;
}

// Begins content that gets something painted beneath it later, once the content is known. The
// result must go to end_underlay on a painter of the same context, and content is painted in
// between.
Underlay Painter::begin_underlay() const {
    Underlay u;
    u.impl_ = std::make_unique<Underlay::Impl>();
    // Its place among the shapes as they will be read, kept shapes shown before it counted.
    u.impl_->index = ctx_->shapes_.size();
    for (const auto& block : ctx_->kept_shapes_) u.impl_->index += block.shapes->size();
    u.impl_->list = static_cast<ImDrawList*>(draw_list_);
    if (u.impl_->list) {
        // Content goes to the second channel; the first is painted later and drawn beneath it.
        u.impl_->splitter.Split(u.impl_->list, 2);
        u.impl_->splitter.SetCurrentChannel(u.impl_->list, 1);
        // Tells end_underlay and the destructor that there are channels to merge; without a draw
        // list only the shapes need reordering.
        u.impl_->split = true;
    }
    return u;
}

// Takes the underlay by value, so it is used up here; one that was moved from has no state and
// must not be passed. Whatever `paint` draws ends up beneath the content, in the draw list and in
// the recorded shapes alike.
void Painter::end_underlay(Underlay underlay, const std::function<void(const Painter&)>& paint) const {
    auto& u = *underlay.impl_;
    if (u.split) u.splitter.SetCurrentChannel(u.list, 0);
    auto& shapes = ctx_->shapes_;
    // The content is moved among the shapes as they are read: kept shapes shown again join them.
    ctx_->settle_shapes();
    const std::size_t before = shapes.size();
    paint(*this);
    // Settled again because `paint` may itself have shown kept paint, whose shapes must be in the
    // list before it is rotated.
    ctx_->settle_shapes();
    // Brings the newest shapes ahead of the content: with [a, c1, c2], index 1 and before 3,
    // painting u gives [a, c1, c2, u] and the rotation [a, u, c1, c2].
    if (u.index <= before) std::rotate(shapes.begin() + static_cast<std::ptrdiff_t>(u.index), shapes.begin() + static_cast<std::ptrdiff_t>(before), shapes.end());
    if (u.split) {
        u.splitter.Merge(u.list);
        // Cleared so that the destructor, which runs as this call ends, does not merge a second
        // time.
        u.split = false;
    }
}

// The copy keeps the area and draw list. Its clip can only narrow, so nested painters stay within
// their parents' clips.
Painter Painter::with_clip(Rect clip) const {
    Painter p = *this;
    p.clip_ = clip_.intersect(clip);
    return p;
}

// Widens the current clip side by side, so unlike with_clip the result can reach outside this
// painter's clip. A negative amount pulls that side in.
Painter Painter::with_clip_grown(float left, float top, float right, float bottom) const {
    Painter p = *this;
    p.clip_ = Rect{{clip_.min.x - left, clip_.min.y - top}, {clip_.max.x + right, clip_.max.y + bottom}};
    return p;
}

namespace {
Shape shape_of(Shape::Kind kind, Id area, Rect clip) {
    Shape s{kind, area, {}, {}};
    s.clip = clip;
    return s;
}

// Records the radii as asked for, before any clamping. The single `radius` holds the largest of
// the four, and `corners` keeps them all.
Shape rect_shape(Shape::Kind kind, Id area, Rect clip, Rect rect, Colour colour, CornerRadius radius) {
    Shape s = shape_of(kind, area, clip);
    s.rect = rect;
    s.colour = colour;
    s.radius = largest(radius);
    s.corners = radius;
    return s;
}
}  // namespace

void Painter::rect_filled(Rect rect, float radius, Colour fill) const {
    // Recorded before the draw list is looked at, so a frame without a renderer still has the
    // shape. A transparent fill is recorded here too, whereas `rect` leaves it out.
    ctx_->record(rect_shape(Shape::RectFilled, area_, clip_, rect, fill, CornerRadius::same(radius)));
    auto* list = static_cast<ImDrawList*>(draw_list_);
    if (!list || fill.a == 0) return;
    ClipScope scope(list, clip_);
    list->AddRectFilled(iv(rect.min), iv(rect.max), to_engine(fill), radius);
}

void Painter::rect_stroke(Rect rect, float radius, Stroke stroke) const {
    this->rect(rect, CornerRadius::same(radius), transparent, stroke, StrokeKind::Middle);
}

// Fill and outline become two recorded shapes, fill first, and are drawn in that order so the
// outline lies on top.
void Painter::rect(Rect rect, CornerRadius radius, Colour fill, Stroke stroke, StrokeKind kind) const {
    stroke = stroke.normalised();
    if (fill.a > 0) ctx_->record(rect_shape(Shape::RectFilled, area_, clip_, rect, fill, radius));
    // Either part may be absent by design (a fill without an outline), so only what shows is recorded.
    if (stroke.visible()) {
        Shape s = rect_shape(Shape::RectStroke, area_, clip_, rect, stroke.colour, radius);
        s.width = stroke.width;
        s.stroke_kind = kind;
        ctx_->record(std::move(s));
    }
    auto* list = static_cast<ImDrawList*>(draw_list_);
    if (!list) return;
    ClipScope scope(list, clip_);
    if (fill.a > 0) {
        rounded_path(list, rect, radius);
        list->PathFillConvex(to_engine(fill));
    }
    if (!stroke.visible()) return;
    const float half = stroke.width / 2;
    // The engine centres a stroke on its path, so the path moves by half the width: an inside
    // stroke of 4 runs 2 within the edge and covers the outermost 4.
    const float by = kind == StrokeKind::Inside ? -half : kind == StrokeKind::Outside ? half : 0.0f;
    const Rect line = grow(rect, by);
    // An inside stroke wider than the rectangle turns the path inside out (3 wide, stroke 4: 3 - 4
    // = -1) and is not drawn, though it is recorded. The negation also stops NaN sizes.
    if (!(line.width() >= 0 && line.height() >= 0)) return;
    // Radii are clamped to the rectangle first and then moved with the line, which keeps both
    // curves on one centre: radius 8 with an outside stroke of 2 is drawn at 9.
    rounded_path(list, line, grown(clamped(radius, rect), by));
    list->PathStroke(to_engine(stroke.colour), ImDrawFlags_Closed, stroke.width);
}

// The record holds the unmoved rectangle with the shadow's settings beside it; offset, spread and
// blur are worked out for the drawing alone.
void Painter::shadow(Rect rect, CornerRadius radius, Shadow shadow) const {
    Shape s = rect_shape(Shape::BlurredRect, area_, clip_, rect, shadow.colour, radius);
    s.shadow = shadow;
    ctx_->record(std::move(s));
    auto* list = static_cast<ImDrawList*>(draw_list_);
    if (!list || shadow.colour.a == 0) return;
    // Offset moves the shadow and spread enlarges it on each side; a negative spread counts as 0.
    const Rect caster = grow(Rect{rect.min + shadow.offset, rect.max + shadow.offset}, std::max(shadow.spread, 0.0f));
    if (!(caster.width() >= 0 && caster.height() >= 0)) return;
    const CornerRadius r = clamped(radius, caster);
    ClipScope scope(list, clip_);
    const ImU32 colour = to_engine(shadow.colour);
    const float blur = std::isfinite(shadow.blur) ? std::max(shadow.blur, 0.0f) : 0.0f;
    if (blur == 0) {
        rounded_path(list, caster, r);
        list->PathFillConvex(colour);
        return;
    }
    // A solid core and a band of width `blur` centred on the edge in which the colour fades out.
    const float half = blur / 2;
    // When the blur is larger than the rectangle, the core collapses to a line or point at the
    // centre: 10 wide with a blur of 16 would be -6 wide, so both edges move to the middle.
    Rect core = grow(caster, -half);
    if (core.width() < 0) core.min.x = core.max.x = caster.center().x;
    if (core.height() < 0) core.min.y = core.max.y = caster.center().y;
    std::vector<ImVec2> inner, outer;
    // The core can be very thin, so its radii are clamped again after shrinking. Both rings get
    // equally many points, and point i of one faces point i of the other.
    ring(core, clamped(grown(r, -half), core), inner);
    ring(grow(caster, half), grown(r, half), outer);
    const int n = static_cast<int>(inner.size());
    // Keeps the colour channels and drops only the alpha, so the band fades out without shifting
    // towards black.
    const ImU32 clear = colour & ~IM_COL32_A_MASK;
    const ImVec2 uv = list->_Data->TexUvWhitePixel;
    // Must equal what is written below. Four corners of 7 points make n = 28: 26 core triangles
    // take 78 indices and 28 band quads take 168, over 56 vertices.
    list->PrimReserve((n - 2) * 3 + n * 6, 2 * n);
    // Read after PrimReserve, which may start a new vertex range and reset the count.
    const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
    for (int i = 0; i < n; ++i) list->PrimWriteVtx(inner[static_cast<std::size_t>(i)], uv, colour);
    for (int i = 0; i < n; ++i) list->PrimWriteVtx(outer[static_cast<std::size_t>(i)], uv, clear);
    // A fan from the first inner point fills the core, which works because a rounded rectangle is
    // convex.
    for (int i = 2; i < n; ++i) {
        list->PrimWriteIdx(base);
        list->PrimWriteIdx(static_cast<ImDrawIdx>(base + i - 1));
        list->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    }
    // Each quad joins inner points i and j to the outer points n further on, as two triangles; the
    // modulo closes the band from the last point to the first.
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        const auto a = static_cast<ImDrawIdx>(base + i), b = static_cast<ImDrawIdx>(base + j);
        const auto c = static_cast<ImDrawIdx>(base + n + j), d = static_cast<ImDrawIdx>(base + n + i);
        list->PrimWriteIdx(a);
        list->PrimWriteIdx(d);
        list->PrimWriteIdx(c);
        list->PrimWriteIdx(a);
        list->PrimWriteIdx(c);
        list->PrimWriteIdx(b);
    }
}

void Painter::line(Vec2 a, Vec2 b, Stroke stroke) const {
    stroke = stroke.normalised();
    Shape s = shape_of(Shape::Line, area_, clip_);
    s.rect = Rect{a, b};
    s.colour = stroke.colour;
    s.width = stroke.width;
    ctx_->record(std::move(s));
    auto* list = static_cast<ImDrawList*>(draw_list_);
    if (!list || !stroke.visible()) return;
    ClipScope scope(list, clip_);
    // A horizontal or vertical line is drawn with its edges on pixel boundaries, so that a thin
    // rule is one crisp row or column of pixels (the recorded shape keeps the given position).
    const float ppp = ctx_->pixels_per_point();
    // Rounds the line's edge, not its middle. At one pixel per point, width 1 at 10.2 gives
    // round(9.7) + 0.5 = 10.5, so the line fills 10 to 11. Slanted lines match neither test below
    // and keep their ends.
    auto snap = [&](float v) { return (std::round(v * ppp - stroke.width * ppp / 2) + stroke.width * ppp / 2) / ppp; };
    if (a.y == b.y) a.y = b.y = snap(a.y);
    if (a.x == b.x) a.x = b.x = snap(a.x);
    list->PathLineTo(iv(a));
    list->PathLineTo(iv(b));
    list->PathStroke(to_engine(stroke.colour), 0, stroke.width);
}

// Recorded whatever it holds, but drawn only with a visible stroke and at least two points.
void Painter::path(std::vector<Vec2> points, Stroke stroke) const {
    stroke = stroke.normalised();
    Shape s = shape_of(Shape::Path, area_, clip_);
    if (!points.empty()) {
        Rect bounds{points.front(), points.front()};
        for (Vec2 p : points) bounds = {{std::min(bounds.min.x, p.x), std::min(bounds.min.y, p.y)}, {std::max(bounds.max.x, p.x), std::max(bounds.max.y, p.y)}};
        s.rect = bounds;
    }
    s.colour = stroke.colour;
    s.width = stroke.width;
    auto* list = static_cast<ImDrawList*>(draw_list_);
    if (list && stroke.visible() && points.size() >= 2) {
        ClipScope scope(list, clip_);
        float run = 0;
        // Stops adding once the length reaches the stroke width, since only being shorter matters;
        // long paths are not measured to the end.
        for (std::size_t i = 1; i < points.size() && run < stroke.width; ++i) run += length(points[i] - points[i - 1]);
        // A line shorter than its width (a dot) would be a sliver with flat ends; it is drawn as
        // the round dot it stands for.
        if (run < stroke.width) {
            const Vec2 mid = (points.front() + points.back()) * 0.5f;
            list->AddCircleFilled(iv(mid), stroke.width / 2, to_engine(stroke.colour));
        } else {
            // The points are handed over without a copy, which relies on Vec2 being two floats
            // laid out like ImVec2.
            static_assert(sizeof(Vec2) == sizeof(ImVec2));
            list->AddPolyline(reinterpret_cast<const ImVec2*>(points.data()), static_cast<int>(points.size()), to_engine(stroke.colour), 0,
                              stroke.width);
        }
    }
    // Moved into the record last, because the drawing above still reads them; `polygon` and
    // `triangles` keep the same order.
    s.points = std::move(points);
    ctx_->record(std::move(s));
}

void Painter::circle_filled(Vec2 centre, float radius, Colour fill) const {
    Shape s = shape_of(Shape::Circle, area_, clip_);
    s.rect = Rect{{centre.x - radius, centre.y - radius}, {centre.x + radius, centre.y + radius}};
    s.colour = fill;
    s.radius = radius;
    ctx_->record(std::move(s));
    auto* list = static_cast<ImDrawList*>(draw_list_);
    // The negated comparison turns away a NaN radius along with 0 and negative ones.
    if (!list || fill.a == 0 || !(radius > 0)) return;
    ClipScope scope(list, clip_);
    list->AddCircleFilled(iv(centre), radius, to_engine(fill));
}

// Splits a simple outline of either winding into triangles by cutting off one convex corner at a
// time. The results index the caller's outline, not the cleaned ring, so skipped points keep their
// numbers. Fewer than three usable points or no area gives an empty result.
std::vector<std::array<std::uint32_t, 3>> ear_clip(std::span<const Vec2> outline) {
    std::vector<std::array<std::uint32_t, 3>> triangles;
    // Finite points without repeats of their neighbour.
    std::vector<std::uint32_t> ring;
    for (std::uint32_t i = 0; i < outline.size(); ++i) {
        const Vec2 p = outline[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        if (!ring.empty() && outline[ring.back()] == p) continue;
        ring.push_back(i);
    }
    while (ring.size() > 1 && outline[ring.front()] == outline[ring.back()]) ring.pop_back();
    if (ring.size() < 3) return triangles;
    auto cross = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const Vec2 pa = outline[a], pb = outline[b], pc = outline[c];
        return korvel_base::vecmath::cross_2d(double(pb.x - pa.x), double(pb.y - pa.y), double(pc.x - pa.x), double(pc.y - pa.y));
    };
    // Twice the signed area by the shoelace sum, of which just the sign matters: the square (0,0),
    // (1,0), (1,1), (0,1) sums to 2. The sign then multiplies each cross product, so one set of
    // tests serves both windings.
    double area = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec2 a = outline[ring[i]], b = outline[ring[(i + 1) % ring.size()]];
        area += double(a.x) * b.y - double(b.x) * a.y;
    }
    if (area == 0) return triangles;
    const double sign = area > 0 ? 1 : -1;
    auto inside = [&](std::uint32_t p, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // On the edge counts as inside, so that an ear never swallows a touching vertex.
        return sign * cross(a, b, p) >= 0 && sign * cross(b, c, p) >= 0 && sign * cross(c, a, p) >= 0;
    };
    // Bounds the passes, since an outline that crosses itself may have no ear left: 4 points allow
    // 24. Running out returns the triangles found so far.
    std::size_t guard = ring.size() * ring.size() + 8;
    std::size_t i = 0;
    while (ring.size() > 3 && guard-- > 0) {
        const std::size_t n = ring.size();
        // The modulo on i matters after a collinear point was dropped: the ring is then shorter
        // while i stays, and may be one past the end.
        const std::uint32_t a = ring[(i + n - 1) % n], b = ring[i % n], c = ring[(i + 1) % n];
        const double turn = sign * cross(a, b, c);
        bool ear = turn > 0;
        if (turn == 0) {
            // A collinear (or folded back) point adds nothing: drop it.
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i % n));
            continue;
        }
        for (std::size_t k = 0; ear && k < n; ++k) {
            const std::uint32_t p = ring[k];
            // Points equal to a corner are skipped by position too. Where an outline touches
            // itself, such a copy would count as inside and block the ear.
            if (p == a || p == b || p == c || outline[p] == outline[a] || outline[p] == outline[b] || outline[p] == outline[c]) continue;
            if (inside(p, a, b, c)) ear = false;
        }
        if (ear) {
            triangles.push_back({a, b, c});
            ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i % n));
            // Steps back to the corner before the cut, whose angle has just changed: with n = 5
            // and i = 2 it goes to 1, and from 0 to the last of the four left.
            i = (i + n - 2) % (n - 1);
        } else {
            i = (i + 1) % n;
        }
    }
    // The last three points form the final triangle unless they lie on one line. A ring still
    // longer than that means the guard ran out, and nothing is added.
    if (ring.size() == 3 && cross(ring[0], ring[1], ring[2]) != 0) triangles.push_back({ring[0], ring[1], ring[2]});
    return triangles;
}

void Painter::polygon(std::vector<Vec2> points, Colour fill, Stroke stroke) const {
    stroke = stroke.normalised();
    Shape s = shape_of(Shape::Polygon, area_, clip_);
    if (!points.empty()) {
        Rect bounds{points.front(), points.front()};
        for (Vec2 p : points) bounds = {{std::min(bounds.min.x, p.x), std::min(bounds.min.y, p.y)}, {std::max(bounds.max.x, p.x), std::max(bounds.max.y, p.y)}};
        s.rect = bounds;
    }
    s.colour = fill;
    s.width = stroke.width;
    s.stroke_colour = stroke.colour;
    auto* list = static_cast<ImDrawList*>(draw_list_);
    // An outline with too few or too many points is still recorded, just not drawn.
    if (list && points.size() >= 3 && points.size() <= limits::polygon_points) {
        ClipScope scope(list, clip_);
        if (fill.a > 0) {
            const auto triangles = ear_clip(points);
            if (!triangles.empty()) {
                const ImU32 colour = to_engine(fill);
                const ImVec2 uv = list->_Data->TexUvWhitePixel;
                // Every point becomes a vertex, even those ear_clip passed over, because its
                // triangles use the positions in `points`.
                list->PrimReserve(static_cast<int>(triangles.size() * 3), static_cast<int>(points.size()));
                const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
                for (Vec2 p : points) list->PrimWriteVtx(iv(p), uv, colour);
                for (const auto& t : triangles)
                    for (std::uint32_t k : t) list->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
            }
        }
        if (stroke.visible()) {
            static_assert(sizeof(Vec2) == sizeof(ImVec2));
            list->AddPolyline(reinterpret_cast<const ImVec2*>(points.data()), static_cast<int>(points.size()), to_engine(stroke.colour),
                              ImDrawFlags_Closed, stroke.width);
        }
    }
    s.points = std::move(points);
    ctx_->record(std::move(s));
}

// Each dash goes through `path` and so is recorded as a shape of its own. The pattern carries on
// across corners: a line of 10 with dash 4 and gap 2 gives 0 to 4 and 6 to 10. On a closed outline
// the last dash is not joined to the first.
void Painter::dashed(const std::vector<Vec2>& points, Stroke stroke, float dash, float gap, bool closed) const {
    if (points.size() < 2 || !(dash > 0) || !(gap >= 0)) return;
    std::vector<Vec2> run = points;
    if (closed) run.push_back(points.front());
    std::vector<Vec2> current;
    bool drawing = true;
    float left = dash;  // of the current dash or gap
    for (std::size_t i = 1; i < run.size(); ++i) {
        Vec2 a = run[i - 1];
        const Vec2 b = run[i];
        float segment = length(b - a);
        // Ends the pattern at a point that is not finite; dashes already painted remain.
        if (!std::isfinite(segment)) return;
        while (segment > 0) {
            const float step = std::min(segment, left);
            // Both `a` and `segment` shrink to what is left of the segment, so the fraction is of
            // the remainder. The loop condition keeps the divisor above 0.
            const Vec2 next = a + (b - a) * (step / segment);
            if (drawing) {
                // A dash starts where the pattern stands and then gathers each corner it passes,
                // so it bends with the outline.
                if (current.empty()) current.push_back(a);
                current.push_back(next);
            }
            segment -= step;
            left -= step;
            a = next;
            if (left <= 0) {
                if (drawing && current.size() >= 2) path(std::move(current), stroke);
                current.clear();
                drawing = !drawing;
                left = drawing ? dash : gap;
                // With a gap of 0 the next dash starts at once where the last one ended.
                if (left <= 0) {
                    drawing = true;
                    left = dash;
                }
            }
        }
    }
    // Paints the dash that the end of the outline cut short.
    if (drawing && current.size() >= 2) path(std::move(current), stroke);
}

void Painter::circle_stroke(Vec2 centre, float radius, Stroke stroke) const {
    stroke = stroke.normalised();
    Shape s = shape_of(Shape::CircleStroke, area_, clip_);
    s.rect = Rect{{centre.x - radius, centre.y - radius}, {centre.x + radius, centre.y + radius}};
    s.colour = stroke.colour;
    s.width = stroke.width;
    s.radius = radius;
    ctx_->record(std::move(s));
    auto* list = static_cast<ImDrawList*>(draw_list_);
    if (!list || !stroke.visible() || !(radius > 0)) return;
    ClipScope scope(list, clip_);
    // A segment count of 0 lets the engine choose one to suit the radius.
    list->AddCircle(iv(centre), radius, to_engine(stroke.colour), 0, stroke.width);
}

void Painter::text(Vec2 pos, const Galley& galley, Colour colour) const {
    Shape s = shape_of(Shape::Text, area_, clip_);
    s.rect = Rect::from_min_size(pos, galley.size);
    s.colour = colour;
    s.text = galley.text;
    s.text_style = galley.style;
    s.format = galley.format;
    s.wrap_width = galley.wrap_width;
    ctx_->record(std::move(s));
    auto* list = static_cast<ImDrawList*>(draw_list_);
    if (!list || colour.a == 0 || galley.text.empty()) return;
    ImFont* font = ctx_->engine_->font_for(galley.format.family, galley.format.size);
    // Without a font for this family and size the text is recorded but not drawn.
    if (!font) return;
    ClipScope scope(list, clip_);
    // Glyphs land on whole pixels so that the atlas is sampled texel for texel.
    const float ppp = ctx_->pixels_per_point();
    // At two pixels per point, 10.3 becomes round(20.6) / 2 = 10.5. The record keeps the position
    // given.
    const Vec2 snapped{std::round(pos.x * ppp) / ppp, std::round(pos.y * ppp) / ppp};
    // To the engine 0 means no wrapping, which is what an infinite width asks for. A finite width
    // of 0 or less is raised to a tiny one so that it still wraps.
    const float wrap = std::isfinite(galley.wrap_width) ? std::max(galley.wrap_width, 1e-3f) : 0.0f;
    list->AddText(font, galley.format.size, iv(snapped), to_engine(colour), galley.text.data(), galley.text.data() + galley.text.size(), wrap);
}

void Painter::image(TextureId texture, Rect rect, Rect uv, Colour tint) const {
    Shape s = shape_of(Shape::Image, area_, clip_);
    s.rect = rect;
    s.colour = tint;
    s.texture = texture;
    s.uv = uv;
    ctx_->record(std::move(s));
    auto* list = static_cast<ImDrawList*>(draw_list_);
    if (!list) return;
    ClipScope scope(list, clip_);
    list->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.value)), iv(rect.min), iv(rect.max), iv(uv.min),
                   iv(uv.max), to_engine(tint));
}

void Painter::image_rounded(TextureId texture, Rect rect, Rect uv, Colour tint, float radius) const {
    Shape s = shape_of(Shape::Image, area_, clip_);
    s.rect = rect;
    s.colour = tint;
    s.texture = texture;
    s.uv = uv;
    s.radius = radius;
    s.corners = CornerRadius::same(radius);
    ctx_->record(std::move(s));
    auto* list = static_cast<ImDrawList*>(draw_list_);
    if (!list) return;
    ClipScope scope(list, clip_);
    // A negative radius draws square corners, while the record keeps the value given.
    list->AddImageRounded(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.value)), iv(rect.min), iv(rect.max), iv(uv.min),
                          iv(uv.max), to_engine(tint), std::max(radius, 0.0f));
}

void Painter::triangles(std::vector<Vec2> vertices, Colour fill) const {
    // Drops vertices that do not fill a triangle, before anything is recorded or drawn: 7 become
    // 6.
    vertices.resize(vertices.size() / 3 * 3);
    Shape s = shape_of(Shape::Mesh, area_, clip_);
    if (!vertices.empty()) {
        Rect bounds{vertices.front(), vertices.front()};
        for (Vec2 p : vertices)
            bounds = {{std::min(bounds.min.x, p.x), std::min(bounds.min.y, p.y)}, {std::max(bounds.max.x, p.x), std::max(bounds.max.y, p.y)}};
        s.rect = bounds;
    }
    s.colour = fill;
    auto* list = static_cast<ImDrawList*>(draw_list_);
    if (list && fill.a > 0 && !vertices.empty()) {
        ClipScope scope(list, clip_);
        const ImU32 colour = to_engine(fill);
        const ImVec2 uv = list->_Data->TexUvWhitePixel;
        // One draw call holds at most 65,536 vertices of 16-bit indices: reserve in chunks.
        constexpr std::size_t chunk = 3 * 10000;
        // The chunk size is a multiple of 3, so no triangle is split: 69,999 vertices go as
        // 30,000, 30,000 and 9,999. The base is read anew for each chunk, as each reservation may
        // start another vertex range.
        for (std::size_t start = 0; start < vertices.size(); start += chunk) {
            const std::size_t n = std::min(chunk, vertices.size() - start);
            list->PrimReserve(static_cast<int>(n), static_cast<int>(n));
            const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
            for (std::size_t k = 0; k < n; ++k) {
                list->PrimWriteVtx(iv(vertices[start + k]), uv, colour);
                list->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
            }
        }
    }
    s.points = std::move(vertices);
    ctx_->record(std::move(s));
}

}  // namespace ui::tk
