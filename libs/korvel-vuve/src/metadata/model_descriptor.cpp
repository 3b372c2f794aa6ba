/*
 * Parses the bytes of a model's PublisherItem XML and takes three separate things from it:
 * background and sun settings, the model's bounding box, and the home camera. The readers share
 * the root check but no state, and each call parses its bytes anew. The environment reader is
 * lenient: once the root is accepted, missing or unsupported values become notes beside the
 * defaults. The bounding box and camera readers are strict and return the first failure, except
 * that an absent or unusable field of view travels as a state inside the camera.
 */
#include "korvel_vuve/metadata/model_descriptor.hpp"

#include <cmath>

#include "korvel_base/result.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_vuve/xml/values.hpp"

namespace korvel_vuve::metadata {

namespace {

using korvel_base::unicode::trim;

constexpr double one_degree = 0.017453292519943295;
constexpr double widest_view = 2.6179938779914944;  // 150 degrees
constexpr double frame_aspect = 0.6816409324152596;
// Lies 0.02 radians short of a right angle. Below it cos(ry) stays above zero, so the view
// direction keeps a horizontal part from which a heading can be told.
constexpr double steepest_pitch = 1.5507963267948965;
constexpr double smallest_scale = 0.01;

// A parse failure is passed on as it is, while a document that parses but has another root fails
// with the caller's text.
VuveResult<xml::Document> parse_model_document(std::string_view bytes, std::string_view root_refusal) {
    auto document = TRY(xml::parse_document(bytes, xml::limits::standard));
    if (!xml::is_named(document.root_element(), "PublisherItem"))
        return fail(VuveErrorKind::Unsupported, std::string(root_refusal));
    return document;
}

std::optional<double> bounded(std::string_view text) {
    const auto value = xml::parse_real(text);
    // NaN compares false with the magnitude limit, so it would slip through without the isfinite
    // test. A value exactly at the limit is accepted.
    if (!value || !std::isfinite(*value) || std::fabs(*value) > limits::model_coordinate_magnitude) return std::nullopt;
    return value;
}

void read_background(xml::Node root, PublishedEnvironment& out) {
    const auto background = published_child(root, "Background");
    if (!background) {
        out.notes.push_back(background.error());
        return;
    }
    const std::string_view text = trim(xml::element_text(*background).value_or(""));
    static constexpr PublishedBackground table[] = {PublishedBackground::Gradient, PublishedBackground::Black,
                                                    PublishedBackground::Gray, PublishedBackground::White,
                                                    PublishedBackground::Sky};
    // These tests guard the table lookup below, where the digit becomes the index: "2" selects
    // Gray, while "5", "02" or empty text ends in a note and leaves the background at its default.
    if (text.size() != 1 || text[0] < '0' || text[0] > '4') {
        out.notes.push_back("Unsupported published Background value " +
                            std::string(xml::limit_chars(text, limits::background_text_chars)));
        return;
    }
    out.background = table[text[0] - '0'];
    if (out.background == PublishedBackground::Gray)
        out.notes.emplace_back("Published gray mode uses viewer 0.5 sRGB intensity; exact reference intensity unvalidated");
    if (out.background == PublishedBackground::Sky || out.background == PublishedBackground::Gradient)
        out.notes.emplace_back(
            "Published sky/gradient uses an original viewer approximation; source procedural parameters/assets "
            "unsupported");
}

std::optional<SunAngles> sun_angles(xml::Node home) {
    const auto azimuth = xml::attribute(home, "sunAzimuth");
    const auto altitude = xml::attribute(home, "sunAltitude");
    if (!azimuth || !altitude) return std::nullopt;
    // Text that is not a number becomes NaN, so the one isfinite test below rejects it together
    // with infinities.
    const double a = xml::parse_real(*azimuth).value_or(NAN);
    const double h = xml::parse_real(*altitude).value_or(NAN);
    if (!std::isfinite(a) || !std::isfinite(h) || a < 0 || a > 360 || h < -90 || h > 90) return std::nullopt;
    // Both ends of the circle pass the range test, so 360 is folded onto 0 here, while 359.5 stays
    // as it is. Adding 0.0 in the return turns a negative zero into a plain one.
    double reduced = std::fmod(a, 360.0);
    if (reduced < 0) reduced += 360;
    if (reduced == 360) reduced = 0;
    return SunAngles{static_cast<float>(reduced + 0.0), static_cast<float>(h)};
}

void read_home_sun(xml::Node root, PublishedEnvironment& out) {
    const auto home = published_child(root, "HomeView");
    if (!home) {
        out.notes.push_back(home.error());
        return;
    }
    out.sun_angles = sun_angles(*home);
    if (!out.sun_angles)
        out.notes.emplace_back(xml::attribute(*home, "sunAzimuth") && xml::attribute(*home, "sunAltitude")
                                   ? "Invalid published Home sun angles"
                                   : "Missing published Home sun angles");
    // Problems with the flags and the date are collected here and copied into the notes, so they
    // do not fail the read.
    Issues issues;
    out.sun_given_by_date = flag_attribute(*home, "sunGivenByDate", issues);
    out.sun_moment = sun_date_time(*home, issues);
    out.summer_time = flag_attribute(*home, "sunSummerTime", issues);
    for (VuveError& issue : issues) out.notes.push_back(std::move(issue.message));
    // An absent flag is an empty optional, which does not equal true, so the note needs an
    // explicit true. The static angles read above are kept either way.
    if (out.sun_given_by_date == true)
        out.notes.emplace_back("Date-driven sun recomputation unsupported (M3b); using published static angles when valid");
}

// Walks the tree below the given element depth first. It also descends into a matching element, so
// nested matches add a note each, and repeated names are not merged.
void note_unsupported_environment(xml::Node element, PublishedEnvironment& out) {
    for (xml::Node child : element.children()) {
        if (!child.is_element()) continue;
        const std::string_view name = child.local_name();
        if (name == "Sky" || name == "Skybox" || name == "SunSettings" || name == "Environment")
            out.notes.push_back("Unsupported environment metadata " + std::string(name));
        note_unsupported_environment(child, out);
    }
}

}  // namespace

// Reports the failure as plain text rather than a VuveError, because the readers above append it
// directly to the notes.
std::expected<xml::Node, std::string> published_child(xml::Node element, std::string_view name) {
    const auto found = xml::children_named(element, name);
    if (found.empty()) return std::unexpected("Missing published " + std::string(name));
    if (found.size() > 1) return std::unexpected("Ambiguous published " + std::string(name));
    return found.front();
}

VuveResult<PublishedEnvironment> read_background_sun(std::string_view bytes) {
    const xml::Document document = TRY(parse_model_document(bytes, "Unsupported environment XML root"));
    const xml::Node root = document.root_element();
    PublishedEnvironment out;
    read_background(root, out);
    read_home_sun(root, out);
    note_unsupported_environment(root, out);
    return out;
}

VuveResult<ModelBounds> read_model_bounding_box(std::string_view bytes) {
    const xml::Document document = TRY(parse_model_document(bytes, "Unsupported model XML root"));
    const auto boxes = xml::children_named(document.root_element(), "ModelBoundingBox");
    if (boxes.empty()) return fail(VuveErrorKind::Missing, "Missing model bounding box");
    if (boxes.size() > 1) return fail(VuveErrorKind::Ambiguous, "Multiple model bounding boxes");
    std::string_view text = trim(xml::element_text(boxes.front()).value_or(""));
    ModelBounds bounds;
    std::size_t count = 0;
    // Runs once per piece between semicolons, including the last one, which has no semicolon after
    // it. A trailing semicolon therefore yields one more, empty piece: after six good values it
    // fails as a seventh.
    for (bool more = true; more;) {
        const auto semicolon = text.find(';');
        more = semicolon != std::string_view::npos;
        const std::string_view piece = trim(text.substr(0, semicolon));
        text = more ? text.substr(semicolon + 1) : std::string_view();
        // Must precede the write below, which would otherwise run past the end of the array.
        if (count == bounds.values.size())
            return fail(VuveErrorKind::Malformed, "Model bounding box has more than six values");
        const auto value = bounded(piece);
        if (!value) return fail(VuveErrorKind::Malformed, "Invalid model bounding box value");
        bounds.values[count++] = *value;
    }
    if (count < bounds.values.size()) return fail(VuveErrorKind::Malformed, "Invalid model bounding box value");
    const auto& v = bounds.values;
    // Values 0 to 2 are the lower corner and 3 to 5 the upper one. Equal values pass, so a box
    // that is flat along an axis, such as "0;0;0;5;0;3", is accepted.
    if (v[3] < v[0] || v[1] > v[4] || v[5] < v[2]) return fail(VuveErrorKind::Malformed, "Inverted model bounding box");
    return bounds;
}

VuveResult<xml::Node> camera_child(xml::Node element, std::string_view name) {
    const auto found = xml::children_named(element, name);
    if (found.empty()) return fail(VuveErrorKind::Missing, "Missing camera " + std::string(name));
    if (found.size() > 1) return fail(VuveErrorKind::Ambiguous, "Multiple camera " + std::string(name) + " records");
    return found.front();
}

// Serves both position and rotation, so angles are held to the same magnitude limit as
// coordinates. One missing or bad attribute fails the whole triple.
VuveResult<std::array<double, 3>> camera_triple(xml::Node element) {
    std::array<double, 3> out{};
    static constexpr std::string_view names[] = {"x", "y", "z"};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto text = xml::attribute(element, names[i]);
        const auto value = text ? bounded(*text) : std::nullopt;
        if (!value) return fail(VuveErrorKind::Malformed, "Invalid camera coordinate/angle");
        out[i] = *value;
    }
    return out;
}

std::pair<HomeCamera::FieldOfView, double> home_field_of_view(xml::Node home_view) {
    using State = HomeCamera::FieldOfView;
    auto chosen = xml::attribute(home_view, "intrinsicScale");
    // The second spelling is consulted when the first is absent or holds a number below 0.01.
    // Unparsable text counts as 0.01 here, so it is kept and ends as Invalid instead of falling
    // back.
    if (!chosen || xml::parse_real(*chosen).value_or(smallest_scale) < smallest_scale)
        chosen = xml::attribute(home_view, "instrinsicScale");
    if (!chosen) return {State::Absent, 0};
    const auto s = xml::parse_real(*chosen);
    if (!s || !std::isfinite(*s) || *s < one_degree || *s > widest_view) return {State::Invalid, 0};
    // Widens the angle from one side of the frame to its diagonal, by scaling the half-angle's
    // tangent with the diagonal of a 1 by 0.68 frame, about 1.21. An angle of 90 degrees becomes
    // about 100.9 degrees.
    return {State::Present, 2 * std::atan(std::tan(*s / 2) * std::hypot(1.0, frame_aspect))};
}

VuveResult<HomeCamera> home_camera_pose(xml::Node key_frame, HomeCamera::FieldOfView state, double field_of_view) {
    HomeCamera camera{.field_of_view_state = state, .field_of_view = field_of_view};
    camera.position = TRY(camera_triple(TRY(camera_child(key_frame, "Translate"))));
    const auto [rx, ry, rz] = TRY(camera_triple(TRY(camera_child(key_frame, "Rotate"))));
    if (rz != 0 || !(std::fabs(ry) < steepest_pitch))
        return fail(VuveErrorKind::Unsupported, "Published camera roll/pole pose is unsupported");
    // Gives a unit vector from angles in radians: zero angles look along +y, a quarter turn of rx
    // looks along -x, and a positive ry tilts towards +z. Roll has no place in this formula, hence
    // the refusal of a nonzero rz above.
    camera.direction = {-std::sin(rx) * std::cos(ry), std::cos(rx) * std::cos(ry), std::sin(ry)};
    return camera;
}

VuveResult<HomeCamera> read_home_view(std::string_view bytes) {
    const xml::Document document = TRY(parse_model_document(bytes, "Unsupported model XML root"));
    const xml::Node home = TRY(camera_child(document.root_element(), "HomeView"));
    // A missing attribute is an empty optional and also differs from "1", so it is refused like
    // any other projection.
    if (xml::attribute(home, "perspective") != "1")
        return fail(VuveErrorKind::Unsupported, "Home camera projection is not perspective");
    const xml::Node key_frame = TRY(camera_child(home, "KeyFrame"));
    const auto [state, field_of_view] = home_field_of_view(home);
    return home_camera_pose(key_frame, state, field_of_view);
}

}  // namespace korvel_vuve::metadata
