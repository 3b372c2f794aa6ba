/*
 * Builds the host's application record in one pass, in which the first step to fail ends the build
 * with its error text. The context gets its fonts and palettes first, then the localisation is
 * installed, and after that the logos are registered as textures in the same context. Decoded
 * pictures sit in function statics, so a repeated build decodes nothing again, and a failed decode
 * is returned again on every later call.
 */
#include "host/record.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "ui/shell/fonts.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace host::ui {

namespace {

namespace images = render::sheets::images;

// The settings' locale choice as the localisation reads it.
localization::LocaleSetting locale(const korvel_app::settings::LocaleSetting& setting) {
    // An unset choice follows the system's languages; a set one is passed on as its tag text.
    if (!setting) return localization::LocaleSetting::system_default();
    return localization::LocaleSetting::explicit_tag(std::string(setting->text()));
}

// The two logo pictures, decoded once per process.
const std::expected<std::array<::ui::RgbaImage, 2>, std::string>& logo_pictures() {
    // The pictures stay here at full size, so the header and the about logo are both resampled
    // from one decode and not from each other.
    static const auto decoded = []() -> std::expected<std::array<::ui::RgbaImage, 2>, std::string> {
        auto light = images::embedded_ui_picture(images::artwork::logo_light());
        if (!light) return std::unexpected(light.error());
        auto dark = images::embedded_ui_picture(images::artwork::logo_dark());
        if (!dark) return std::unexpected(dark.error());
        return std::array<::ui::RgbaImage, 2>{std::move(*light), std::move(*dark)};
    }();
    return decoded;
}

// Rounded half away from zero and kept within 0 to 65,535.
std::uint16_t pixel_side(float logical, float scale) {
    const double v = std::round(static_cast<double>(logical) * scale);
    // Written as a negation so that NaN, which fails every comparison, also ends as 0 and never
    // reaches the integer conversion. A side of 30 points at scale 1.25 is 37.5 and becomes 38.
    if (!(v > 0)) return 0;
    return v > 65535 ? std::uint16_t{65535} : static_cast<std::uint16_t>(v);
}

}  // namespace

std::expected<void, std::string> prepare_context(::ui::tk::Context& ctx) {
    // Fonts come first because only they can fail: on an error the context has been given neither
    // fonts nor theme.
    auto fonts = ::ui::fonts::install();
    if (!fonts) return std::unexpected(fonts.error());
    ctx.set_fonts(std::move(*fonts));
    ctx.set_theme(::ui::tk::Theme::Light);
    ::ui::theme::install_palette(ctx, ::ui::tk::Theme::Light);
    ::ui::theme::install_palette(ctx, ::ui::tk::Theme::Dark);
    return {};
}

std::expected<ThemedLogo, std::string> load_logo(::ui::tk::Context& ctx, ::ui::tk::Vec2 logical, std::string_view light_name,
                                                 std::string_view dark_name) {
    const auto& pictures = logo_pictures();
    if (!pictures) return std::unexpected(pictures.error());
    const float native = ctx.native_pixels_per_point();
    // Finiteness is tested before clamping because std::clamp would let a NaN through. At 1.5 the
    // header logo of 106 × 30 points is resampled to 159 × 45 pixels, while width and height stay
    // in points, so the scale changes the sharpness and not the size on the page.
    const float scale = std::isfinite(native) ? std::clamp(native, 0.5f, 8.0f) : 1.0f;
    ThemedLogo logo;
    logo.width = logical.x;
    logo.height = logical.y;
    logo.pixel_width = pixel_side(logical.x, scale);
    logo.pixel_height = pixel_side(logical.y, scale);
    constexpr ::ui::tk::TextureOptions options{.linear = true, .srgb = true, .repeat = false};
    logo.light = ::ui::texture_from_rgba(ctx, light_name, images::resample((*pictures)[0], logo.pixel_width, logo.pixel_height), options);
    logo.dark = ::ui::texture_from_rgba(ctx, dark_name, images::resample((*pictures)[1], logo.pixel_width, logo.pixel_height), options);
    return logo;
}

std::expected<SharedImages, std::string> shared_images() {
    static const auto prepared = []() -> std::expected<SharedImages, std::string> {
        auto illustration = images::embedded_ui_picture(images::artwork::home_illustration());
        if (!illustration) return std::unexpected(illustration.error());
        auto materials = images::surround_pictures();
        if (!materials) return std::unexpected(materials.error());
        // Callers receive copies of these pointers to const pictures, so they all share the same
        // pixels.
        return SharedImages{std::make_shared<const ::ui::RgbaImage>(std::move(*illustration)),
                            std::make_shared<const images::SurroundPictures>(std::move(*materials))};
    }();
    return prepared;
}

std::expected<Built, std::string> build(::ui::tk::Context& ctx, std::uint32_t max_texture_side,
                                        korvel_app::application::Application app,
                                        const localization::SystemLanguages& languages) {
    if (auto prepared = prepare_context(ctx); !prepared) return std::unexpected(prepared.error());
    // The choices have to be read before app is moved into the record further down.
    const localization::LocaleSettings choices{locale(app.settings.language), locale(app.settings.format_locale)};
    auto localization = localization::install(choices, languages);
    if (!localization) return std::unexpected(localization.error().text);
    ::ui::store_localization(ctx, localization->localization);
    auto header = load_logo(ctx, header_logo_size, "tavlix-header", "tavlix-header-dark");
    if (!header) return std::unexpected(header.error());
    auto about = load_logo(ctx, about_logo_size, "tavlix-about", "tavlix-about-dark");
    if (!about) return std::unexpected(about.error());
    auto shared = shared_images();
    if (!shared) return std::unexpected(shared.error());
    const char* sky = std::getenv("KORVEL_SKY_PREVIEW");
    Built out{HostApp{std::move(app)}, std::move(*localization)};
    HostApp& record = out.app;
    record.max_texture_side = max_texture_side;
    record.frame_clock = korvel_base::system_clock()->now();
    record.header_logo = std::move(*header);
    record.about_logo = std::move(*about);
    record.images = *shared;
    // Only the exact value 1 switches the preview on. The pointer is tested first because getenv
    // gives null for an unset variable, and a string_view must not be made from null.
    record.sky_preview = sky && std::string_view(sky) == "1";
    return out;
}

}  // namespace host::ui
