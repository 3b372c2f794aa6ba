#include "host/record.hpp"

#include "ui/fonts.hpp"
#include "ui/theme.hpp"

namespace host {

std::expected<HostApp, std::string> build_app(::ui::tk::Context& ctx, std::uint32_t max_texture_side) {
    HostApp app;
    app.max_texture_side = max_texture_side;
    app.frame_clock = korvel_base::system_clock()->now();
    auto fonts = ::ui::fonts::install();
    if (!fonts) return std::unexpected(fonts.error());
    ctx.set_fonts(std::move(*fonts));
    ctx.set_theme(::ui::tk::Theme::Light);
    ::ui::theme::install_palette(ctx, ::ui::tk::Theme::Light);
    ::ui::theme::install_palette(ctx, ::ui::tk::Theme::Dark);
    return app;
}

}  // namespace host
