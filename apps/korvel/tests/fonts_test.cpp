// The window's fonts: the definitions with their fallbacks and the KORVEL_FONT override, and
// text laid out with them alike with and without a renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "korvel_testkit/testkit.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/shell/fonts.hpp"

namespace fonts_test {
namespace {

using namespace ui::tk;

// A context with the program's fonts, with or without a renderer.
std::shared_ptr<Context> fonted_context(bool renderer) {
    auto ctx = Context::create();
    ctx->set_renderer(renderer);
    ui::theme::install_palette(*ctx, Theme::Light);
    auto defs = ui::fonts::install();
    // An EXPECT is used because a gtest ASSERT returns nothing and cannot stand in a function that
    // returns a value. If the install fails, the failure is recorded and the caller still gets a
    // context, but without these fonts.
    EXPECT_TRUE(defs) << defs.error();
    if (defs) ctx->set_fonts(std::move(*defs));
    return ctx;
}

TEST(Fonts, DefinitionsAndOverride) {
    {
        // Clears the variable for this block, so a value in the developer's own environment cannot
        // change the definitions checked here.
        korvel_testkit::ScopedEnv unset("KORVEL_FONT", std::nullopt);
        auto d = ui::fonts::install();
        ASSERT_TRUE(d) << d.error();
        const auto& prop = d->families.at(FontFamily::proportional());
        // One main font and twenty fallbacks, numbered 0 to 19, make 21. Order matters here: the
        // main font comes first.
        ASSERT_EQ(prop.size(), 21u);
        EXPECT_EQ(prop.front(), "korvel");
        EXPECT_EQ(prop[1], "fallback-0");
        EXPECT_EQ(prop.back(), "fallback-19");
        const auto& semi = d->families.at(FontFamily::named("Tavlix Semibold"));
        EXPECT_EQ(semi.front(), "korvel-semibold");
        EXPECT_EQ(semi[1], "korvel");
        // 1 semibold + the 21 proportional names = 22, so a character missing from the semibold
        // font is looked for in the regular one before the fallbacks.
        EXPECT_EQ(semi.size(), 22u) << "the proportional list as it was, then the fallbacks";
        EXPECT_EQ(d->font_data.at("korvel").weight, 400.0f);
        EXPECT_EQ(d->font_data.at("korvel-semibold").weight, 600.0f);
        // This pins the exact size of the built-in data, so replacing that font means changing
        // this number too.
        EXPECT_EQ(d->font_data.at("fallback-0").bytes.size(), 4'033'420u);
        EXPECT_EQ(d->font_data.at("fallback-0").owned, nullptr) << "shared from read-only data";
        // A second call appends the twenty names again, 21 + 20 = 41, but the data is keyed by
        // name and stays at 22 entries: two weights of the main font and twenty fallbacks.
        ui::fonts::add_fallbacks(*d);
        EXPECT_EQ(d->families.at(FontFamily::proportional()).size(), 41u);
        EXPECT_EQ(d->font_data.size(), 22u);
    }
    korvel_testkit::TempDir dir;
    // One byte over the limit of 4,194,304. The bytes are zeros and no font either, so the size
    // error expected below also shows that the limit is reported ahead of any parse error.
    korvel_testkit::write_file(dir / "big.ttf", korvel_testkit::Bytes(4'194'305, 0));
    korvel_testkit::write_file(dir / "text.ttf", std::string_view("not a font"));
    {
        korvel_testkit::ScopedEnv set("KORVEL_FONT", (dir / "big.ttf").string());
        EXPECT_EQ(ui::fonts::install().error(), "File exceeds 4194304 byte input limit");
    }
    {
        korvel_testkit::ScopedEnv set("KORVEL_FONT", (dir / "text.ttf").string());
        auto r = ui::fonts::install();
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("Cannot read font: ")) << r.error();
    }
    {
        korvel_testkit::ScopedEnv set("KORVEL_FONT", (dir / "missing.ttf").string());
        // The comparison stops after the colon, which leaves the reason that follows open.
        EXPECT_TRUE(ui::fonts::install().error().starts_with("Cannot open " + (dir / "missing.ttf").string() + ": "));
    }
    {
        // A path that is not UTF-8 is still a path: the file it names is read, not the built-in font.
        const std::string bytes_name = (dir / "text").string() + "\xFF.ttf";
        // The byte 0xFF never occurs in valid UTF-8. Getting "Cannot read font" below, and not
        // "Cannot open", shows that the file was found under its raw name and its content was
        // rejected.
        korvel_testkit::write_file(bytes_name, std::string_view("not a font"));
        korvel_testkit::ScopedEnv set("KORVEL_FONT", bytes_name);
        auto r = ui::fonts::install();
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("Cannot read font: ")) << r.error();
        const std::string real_font = (dir / "real").string() + "\xFE.ttf";
        const auto builtin = ui::fonts::builtin_ui_font();
        // The file gets the built-in font's own bytes, so it is sure to hold a usable font.
        // Content then cannot tell the two apart, and the check on `owned` below does it instead.
        korvel_testkit::write_file(real_font, korvel_testkit::Bytes(builtin.begin(), builtin.end()));
        // This override lies over the one above in the same scope. Locals are destroyed in reverse
        // order, so it is undone first.
        korvel_testkit::ScopedEnv font("KORVEL_FONT", real_font);
        auto d = ui::fonts::install();
        ASSERT_TRUE(d) << d.error();
        EXPECT_NE(d->font_data.at("korvel").owned, nullptr) << "read from the file";
    }
}

TEST(Fonts, FallbackGlyphsJoinTheAtlasWhenTextNeedsThem) {
    auto ctx = Context::create();
    auto defs = ui::fonts::install();
    ASSERT_TRUE(defs);
    ctx->set_fonts(std::move(*defs));
    auto frame = [&](std::string_view text) {
        ctx->begin_frame({});
        ctx->root("r", [&](Ui& ui) { ui.label(text); });
        return ctx->end_frame();
    };
    auto first = frame("Tavlix");
    // This must stop the test on failure, since the next line calls front(), which is undefined on
    // an empty list.
    ASSERT_FALSE(first.textures.set.empty());
    EXPECT_EQ(first.textures.set.front().first, font_texture);
    // A Japanese title asks for another frame, whose atlas has its glyphs.
    auto asked = frame("\xE6\x97\xA5\xE6\x9C\xAC");
    ASSERT_TRUE(asked.repaint_delay);
    // The same text has to be shown twice: the frame before met the characters and asked for a
    // repaint, and this one brings the new atlas.
    auto next = frame("\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_FALSE(next.textures.set.empty()) << "rebuilt atlas";
    const float width = ctx->text_size("\xE6\x97\xA5\xE6\x9C\xAC", TextStyle::Body).x;
    // Two replacement characters, as many as the title has, so equal widths would mean that the
    // title was measured with replacement marks.
    const float unknown = ctx->text_size("\xEF\xBF\xBD\xEF\xBF\xBD", TextStyle::Body).x;
    EXPECT_GT(width, 20.0f);
    EXPECT_NE(width, unknown) << "drawn with the fallback font's glyphs, not replacement marks";
}

// The isolates that translated messages put around their numbers, and the other characters that
// only steer layout, take no room and draw no fallback mark, with or without a renderer.
TEST(Fonts, LayoutControlsAreInvisible) {
    for (const bool renderer : {true, false}) {
        SCOPED_TRACE(renderer ? "window" : "headless");
        auto ctx = fonted_context(renderer);
        ctx->begin_frame({});
        ctx->root("r", [](Ui&) {});
        (void)ctx->end_frame();
        const float plain = ctx->text_size("Page 1 of 4", TextStyle::Body).x;
        EXPECT_GT(plain, 20.0f);
        // The widths are compared exactly, so a control character may not add even a fraction of a
        // point.
        EXPECT_EQ(ctx->text_size("Page \u20681\u2069 of \u20684\u2069", TextStyle::Body).x, plain);
        // Covers a direction mark, a zero-width space, an embedding with its closing mark, and a
        // byte order mark, at the start, inside and at the end of the text.
        EXPECT_EQ(ctx->text_size("\u200EPage\u200B 1\u202A of\u202C 4\uFEFF", TextStyle::Body).x, plain);
        // The single point of slack absorbs rounding, while any real width given to the four
        // isolates would push the text onto a second row.
        const Galley g = ctx->layout("Page \u20681\u2069 of \u20684\u2069", {14, FontFamily::proportional()}, TextWrap::at(plain + 1));
        EXPECT_EQ(g.rows, 1) << "fits where the plain text fits";
    }
}

// The headless session builds its atlas without glyph pixels; every character must still measure
// exactly as in the window, or agents would see another layout than users.
TEST(Fonts, TextMeasuresAlikeWithAndWithoutRenderer) {
    auto make = fonted_context;
    // Encodes one code point in at most three bytes, so `c` must not exceed 0xFFFF, which the
    // callers below keep to. For example, 0xFFFD gives 0xEF 0xBF 0xBD.
    auto utf8 = [](std::uint32_t c) {
        std::string s;
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
        return s;
    };
    // Every character of the always-present ranges, unassigned ones included, and characters
    // of scripts that join the atlas on demand (Japanese, Arabic, Thai, Devanagari, Georgian).
    std::vector<std::string> texts;
    // One text per character, 0x2600 - 0x20 = 9,696 of them, so a mismatch reported below names
    // the exact character.
    for (std::uint32_t c = 0x20; c < 0x2600; ++c) texts.push_back(utf8(c));
    texts.push_back(utf8(0xFFFD));
    const std::string other = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A \xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2 "
                              "\xE0\xA4\xB9\xE0\xA4\xBF\xE0\xA4\xA8\xE0\xA5\x8D\xE0\xA4\xA6\xE0\xA5\x80 \xE1\x83\xA5\xE1\x83\x90";
    texts.push_back(other);
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and "\x9Fe" would be one value too large for a char.
    texts.push_back("Tavlix 1.2.0 \xE2\x80\x94 Gr\xC3\xBC\xC3\x9F" "e, \xCE\xB1\xCE\xB2\xCE\xB3, \xD0\xB6\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C");
    for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        auto windowed = make(true);
        auto headless = make(false);
        // Filled context by context: 0 and 1 are the window's two frames, 2 and 3 the headless
        // ones. The index checks below depend on this order.
        std::vector<FullOutput> outputs;
        for (auto* ctx : {windowed.get(), headless.get()})
            for (int frame = 0; frame < 2; ++frame) {
                RawInput raw;
                raw.native_pixels_per_point = scale;
                ctx->begin_frame(std::move(raw));
                // Showing the on-demand scripts in both frames lets the first ask for their glyphs
                // and the second run with them, before anything is measured.
                ctx->root("r", [&](Ui& ui) { ui.label(other); });
                outputs.push_back(ctx->end_frame());
            }
        ASSERT_FALSE(outputs[0].textures.set.empty());
        EXPECT_EQ(outputs[0].textures.set.front().first, font_texture);
        EXPECT_FALSE(outputs[1].meshes.empty());
        EXPECT_TRUE(outputs[2].textures.set.empty()) << "no atlas image without a renderer";
        EXPECT_TRUE(outputs[3].meshes.empty());
        int compared = 0;
        for (TextStyle style : {TextStyle::Small, TextStyle::Body, TextStyle::Button, TextStyle::Heading, TextStyle::Semibold, TextStyle::Monospace})
            for (const auto& text : texts) {
                const Vec2 a = windowed->text_size(text, style), b = headless->text_size(text, style);
                // Exact float comparison on purpose, as a tolerance would hide small differences
                // that can move a line break.
                if (a.x != b.x || a.y != b.y) {
                    ADD_FAILURE() << "style " << static_cast<int>(style) << " text \"" << text << "\": " << a.x << "x" << a.y
                                  << " in the window, " << b.x << "x" << b.y << " headless";
                    // Despite its name, `compared` counts mismatches. The eleventh ends the whole
                    // test, including a scale not yet run, so that a general fault does not flood
                    // the log with thousands of lines.
                    if (++compared > 10) return;
                }
            }
        EXPECT_NE(windowed->text_size(other, TextStyle::Body).x, windowed->text_size("\xEF\xBF\xBD", TextStyle::Body).x * 20)
            << "the other scripts' glyphs are in the atlas";
    }
}

// Cut, wrapped and natural texts in any size of a family measure alike with and without a
// renderer, and a cut text is the longest that fits with its "…".
TEST(Fonts, LayoutCutsWrapsAndMeasuresAlike) {
    auto windowed = fonted_context(true), headless = fonted_context(false);
    for (auto* ctx : {windowed.get(), headless.get()}) {
        ctx->begin_frame({});
        ctx->end_frame();
    }
    const std::string text = "Nearby preparation (tile rings) of the drawing cache";
    // The checks after the loops pick entries by index: 0 and 1 are the proportional 12 and 14,
    // and 3 is the semibold. Add new formats at the end.
    const TextFormat formats[] = {{12, FontFamily::proportional()}, {14, FontFamily::proportional()}, {16.5f, FontFamily::proportional()},
                                  {14, FontFamily::named("Tavlix Semibold")}, {13, FontFamily::monospace()}};
    // The branches below tell these apart by their fields: `one_row` marks the two cut ones, a
    // finite width the wrapped one, and what is left is the natural one.
    const TextWrap wraps[] = {TextWrap::natural(), TextWrap::at(120), TextWrap::elide(120), TextWrap::elide(0)};
    for (const auto& format : formats)
        for (const auto& wrap : wraps) {
            SCOPED_TRACE(testing::Message() << format.size << " " << static_cast<int>(format.family.kind) << " wrap " << wrap.width << " "
                                            << wrap.one_row);
            const Galley a = windowed->layout(text, format, wrap), b = headless->layout(text, format, wrap);
            EXPECT_EQ(a.text, b.text);
            EXPECT_EQ(a.size, b.size);
            if (wrap.one_row) {
                ASSERT_TRUE(a.elided);
                EXPECT_TRUE(a.text.ends_with("\xE2\x80\xA6"));
                if (wrap.width > 0) {
                    EXPECT_LE(a.size.x, wrap.width);
                    // Puts back the first character that was cut. The "…" takes 3 bytes, so if the
                    // result were "Nearby…" (9 bytes), the next character would be text[6], the
                    // space, giving "Nearby …". This works because the source text is ASCII, where
                    // one byte is one character.
                    const std::string longer = a.text.substr(0, a.text.size() - 3) + text[a.text.size() - 3] + "\xE2\x80\xA6";
                    EXPECT_GT(windowed->layout(longer, format).size.x, wrap.width) << "the longest prefix that fits";
                } else {
                    // At width zero not even the "…" fits, yet it is kept, so a cut text never
                    // becomes empty.
                    EXPECT_EQ(a.text, "\xE2\x80\xA6");
                }
            } else if (std::isfinite(wrap.width)) {
                EXPECT_GT(a.rows, 1);
                EXPECT_EQ(a.wrap_width, 120.0f);
            } else {
                EXPECT_EQ(a.rows, 1);
            }
        }
    // A size between the built ones scales the nearest font of the family; the families differ.
    const float w12 = windowed->layout(text, formats[0]).size.x, w14 = windowed->layout(text, formats[1]).size.x;
    const float w20 = windowed->layout(text, {20, FontFamily::proportional()}).size.x;
    // 28 / 20 = 1.4, so the widths keep that ratio as long as both sizes are scaled from the same
    // font. The tolerance is a thousandth of the width at 20.
    EXPECT_NEAR(windowed->layout(text, {28, FontFamily::proportional()}).size.x, 1.4f * w20, 1e-3f * w20);
    EXPECT_LT(w12, w14);
    EXPECT_NE(windowed->layout(text, formats[3]).size.x, w14) << "semibold is its own font";
    EXPECT_FALSE(windowed->layout("Short", formats[1], TextWrap::elide(500)).elided);
    // The width of 500 is ample, so it is the line break that causes the cut: the rest is dropped
    // and the "…" stands for it.
    EXPECT_EQ(windowed->layout("Two\nrows", formats[1], TextWrap::elide(500)).text, "Two\xE2\x80\xA6") << "one row only";
}

}  // namespace
}  // namespace fonts_test
