// The font atlas and the frame's meshes. The atlas holds every text style at the current pixel
// scale. Each style's font list is merged in its order, and the engine only fills a glyph from a
// later font when no earlier one has it, so the first font of a family that has a character
// draws it. Characters outside the always-present ranges join the atlas when a text needs them:
// the frame that first shows one asks for another frame, which has the glyph. Without a renderer
// (the headless session) the atlas holds every glyph's measures and place but none of its pixels.
#include "tk/engine.hpp"

#include <imgui_freetype.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "korvel_base/trace.hpp"

namespace ui::tk {

namespace {

// Latin, Greek and Cyrillic with punctuation, currency, letter-like symbols, arrows, mathematical
// and technical signs, geometric shapes and the replacement character.
constexpr std::pair<std::uint32_t, std::uint32_t> base_ranges[] = {
    {0x0020, 0x007E}, {0x00A0, 0x024F}, {0x0370, 0x03FF}, {0x0400, 0x052F}, {0x2000, 0x206F},
    {0x20A0, 0x20CF}, {0x2100, 0x214F}, {0x2190, 0x21FF}, {0x2200, 0x22FF}, {0x2300, 0x23FF},
    {0x25A0, 0x25FF}, {0xFFFD, 0xFFFD},
};

// Characters that only steer layout (zero-width spaces and joiners, direction marks including the Arabic letter mark, embeddings
// and isolates, the byte order mark). Text here is laid out left to right without reordering, so
// they are drawn as nothing and take no room; a font without them would show its fallback mark,
// as it would around every number that a translated message places.
constexpr std::pair<std::uint32_t, std::uint32_t> invisible_ranges[] = {
    {0x061C, 0x061C}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x2069}, {0xFEFF, 0xFEFF},
};

// Gives every font of the atlas an empty glyph without advance for each invisible character it
// lacks.
void add_invisible_glyphs(ImFontAtlas& atlas) {
    for (ImFont* font : atlas.Fonts) {
        bool added = false;
        for (auto [a, b] : invisible_ranges)
            for (std::uint32_t c = a; c <= b; ++c)
                if (!font->FindGlyphNoFallback(static_cast<ImWchar>(c))) {
                    font->AddGlyph(nullptr, static_cast<ImWchar>(c), 0, 0, 0, 0, 0, 0, 0, 0, 0);
                    added = true;
                }
        if (added) font->BuildLookupTable();
    }
}

bool in_base(std::uint32_t c) {
    for (auto [a, b] : base_ranges)
        if (c >= a && c <= b) return true;
    return false;
}

}  // namespace

FontFamily family_of(TextStyle style) {
    switch (style) {
    case TextStyle::Monospace: return FontFamily::monospace();
    case TextStyle::Semibold: return FontFamily::named("Tavlix Semibold");
    default: return FontFamily::proportional();
    }
}

// FreeType faces kept open to tell which font has which character.
struct Context::Engine::Coverage {
    FT_Library library = nullptr;
    std::map<const std::uint8_t*, FT_Face> faces;
    Coverage() { FT_Init_FreeType(&library); }
    ~Coverage() {
        for (auto& [_, face] : faces) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    FT_Face face(const FontData& data) {
        auto key = data.bytes.data();
        if (auto it = faces.find(key); it != faces.end()) return it->second;
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library, data.bytes.data(), static_cast<FT_Long>(data.bytes.size()),
                               static_cast<FT_Long>(data.face_index), &face) != 0)
            face = nullptr;
        faces[key] = face;
        return face;
    }
    bool has(const FontData& data, std::uint32_t c) {
        FT_Face f = face(data);
        return f && FT_Get_Char_Index(f, c) != 0;
    }
    // The face index that selects the named instance at the wanted weight of a variable font;
    // a font without one is used as it is.
    int face_number(const FontData& data) {
        if (!data.weight) return static_cast<int>(data.face_index);
        FT_Face f = face(data);
        if (!f || !FT_HAS_MULTIPLE_MASTERS(f)) return static_cast<int>(data.face_index);
        FT_MM_Var* mm = nullptr;
        if (FT_Get_MM_Var(f, &mm) != 0) return static_cast<int>(data.face_index);
        int found = static_cast<int>(data.face_index);
        for (FT_UInt axis = 0; axis < mm->num_axis; ++axis) {
            if (mm->axis[axis].tag != FT_MAKE_TAG('w', 'g', 'h', 't')) continue;
            for (FT_UInt i = 0; i < mm->num_namedstyles; ++i) {
                if (std::lround(mm->namedstyle[i].coords[axis] / 65536.0) == std::lround(*data.weight)) {
                    found = static_cast<int>(((i + 1) << 16) | data.face_index);
                    break;
                }
            }
        }
        FT_Done_MM_Var(library, mm);
        return found;
    }
};

Context::Engine::Engine() : coverage(std::make_unique<Coverage>()) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    for (int i = 0; i < ImGuiKey_COUNT; ++i) io.KeyMap[i] = -1;
    io.KeyMap[ImGuiKey_Tab] = static_cast<int>(Key::Tab);
    io.KeyMap[ImGuiKey_LeftArrow] = static_cast<int>(Key::ArrowLeft);
    io.KeyMap[ImGuiKey_RightArrow] = static_cast<int>(Key::ArrowRight);
    io.KeyMap[ImGuiKey_UpArrow] = static_cast<int>(Key::ArrowUp);
    io.KeyMap[ImGuiKey_DownArrow] = static_cast<int>(Key::ArrowDown);
    io.KeyMap[ImGuiKey_PageUp] = static_cast<int>(Key::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = static_cast<int>(Key::PageDown);
    io.KeyMap[ImGuiKey_Home] = static_cast<int>(Key::Home);
    io.KeyMap[ImGuiKey_End] = static_cast<int>(Key::End);
    io.KeyMap[ImGuiKey_Insert] = static_cast<int>(Key::Insert);
    io.KeyMap[ImGuiKey_Delete] = static_cast<int>(Key::Delete);
    io.KeyMap[ImGuiKey_Backspace] = static_cast<int>(Key::Backspace);
    io.KeyMap[ImGuiKey_Space] = static_cast<int>(Key::Space);
    io.KeyMap[ImGuiKey_Enter] = static_cast<int>(Key::Enter);
    io.KeyMap[ImGuiKey_Escape] = static_cast<int>(Key::Escape);
    io.KeyMap[ImGuiKey_A] = static_cast<int>(Key::A);
    io.KeyMap[ImGuiKey_C] = static_cast<int>(Key::C);
    io.KeyMap[ImGuiKey_V] = static_cast<int>(Key::V);
    io.KeyMap[ImGuiKey_X] = static_cast<int>(Key::X);
    io.KeyMap[ImGuiKey_Y] = static_cast<int>(Key::Y);
    io.KeyMap[ImGuiKey_Z] = static_cast<int>(Key::Z);
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;
    ImGui::SetCurrentContext(previous);
}

Context::Engine::~Engine() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(imgui);
    if (previous != imgui) ImGui::SetCurrentContext(previous);
}

void Context::Engine::note_text(std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        // ASCII is always in the atlas.
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        p += n > 0 ? n : 1;
        if (c < 0x80 || in_base(c) || c > 0xFFFF || wanted.size() >= limits::extra_glyphs) continue;
        if (wanted.insert(c).second) glyphs_dirty = true;
    }
}

void Context::Engine::build_fonts(const FontDefinitions& definitions, float ppp, const Style& style) {
    ++font_builds;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    // Without a renderer no glyph is drawn, so none is rendered; the glyphs measure the same.
    atlas->FontBuilderIO = rendering ? ImGuiFreeType::GetBuilderForFreeType() : metrics_only_builder();
    atlas->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    atlas->TexGlyphPadding = 1;
    ranges.clear();
    ranges.reserve(6 * 32);
    pinned.clear();

    std::vector<std::uint32_t> all;
    for (auto [a, b] : base_ranges)
        for (std::uint32_t c = a; c <= b; ++c) all.push_back(c);
    all.insert(all.end(), wanted.begin(), wanted.end());
    std::sort(all.begin(), all.end());

    auto to_ranges = [&](const std::vector<std::uint32_t>& chars) -> const ImWchar* {
        std::vector<ImWchar> r;
        for (std::size_t i = 0; i < chars.size();) {
            std::size_t j = i;
            while (j + 1 < chars.size() && chars[j + 1] == chars[j] + 1) ++j;
            r.push_back(static_cast<ImWchar>(chars[i]));
            r.push_back(static_cast<ImWchar>(chars[j]));
            i = j + 1;
        }
        r.push_back(0);
        ranges.push_back(std::move(r));
        return ranges.back().data();
    };

    // Which font of a family draws which character does not depend on the size, so each family
    // list is worked out once: its fonts in order, each with the characters no earlier one has.
    struct Source {
        const std::string* name;
        const FontData* data;
        std::vector<std::uint32_t> take;
    };
    std::map<std::vector<std::string>, std::vector<Source>> plans;
    auto plan_for = [&](const std::vector<std::string>& names) -> const std::vector<Source>& {
        auto [it, fresh] = plans.try_emplace(names);
        if (!fresh) return it->second;
        std::vector<std::uint32_t> missing = all;
        bool first = true;
        for (const auto& name : names) {
            auto data = definitions.font_data.find(name);
            if (data == definitions.font_data.end() || data->second.bytes.empty()) continue;
            std::vector<std::uint32_t> take;
            std::vector<std::uint32_t> still;
            for (auto c : missing) (coverage->has(data->second, c) ? take : still).push_back(c);
            if (take.empty() && !first) continue;
            // A font that has none of the characters still anchors the style's metrics.
            if (first && take.empty()) take = {0x20};
            it->second.push_back(Source{&data->first, &data->second, std::move(take)});
            first = false;
            missing = std::move(still);
            if (missing.empty()) break;
        }
        return it->second;
    };

    // Styles of one size and one family list (body, button and monospace text, as the theme
    // has them) share one font: the same glyphs, built once.
    std::map<std::pair<float, const std::vector<Source>*>, ImFont*> built;
    built_fonts.clear();
    auto build_font = [&](const FontFamily& family, float size) -> ImFont* {
        const float pixels = std::max(1.0f, std::round(size * ppp));
        auto fam = definitions.families.find(family);
        if (fam == definitions.families.end()) fam = definitions.families.find(FontFamily::proportional());
        const std::vector<Source>* plan = fam != definitions.families.end() ? &plan_for(fam->second) : nullptr;
        if (auto same = built.find({pixels, plan}); same != built.end()) {
            built_fonts.push_back({family, size, same->second});
            return same->second;
        }
        ImFont* font = nullptr;
        for (const Source& source : plan ? *plan : std::vector<Source>{}) {
            ImFontConfig cfg;
            cfg.FontData = const_cast<std::uint8_t*>(source.data->bytes.data());
            cfg.FontDataSize = static_cast<int>(source.data->bytes.size());
            // Marked as the atlas's own so that adding the font does not copy the whole file
            // (the fallback collections are tens of megabytes); the atlas only borrows it, so
            // the mark is taken back at once and clearing the atlas never frees it.
            cfg.FontDataOwnedByAtlas = true;
            cfg.FontNo = coverage->face_number(*source.data);
            cfg.SizePixels = pixels;
            cfg.MergeMode = font != nullptr;
            cfg.PixelSnapH = false;
            cfg.OversampleH = cfg.OversampleV = 1;
            cfg.GlyphRanges = to_ranges(source.take);
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s", source.name->c_str());
            ImFont* added = atlas->AddFont(&cfg);
            atlas->ConfigData.back().FontDataOwnedByAtlas = false;
            if (source.data->owned) pinned.push_back(source.data->owned);
            if (!font) font = added;
        }
        if (!font) {
            ImFontConfig cfg;
            cfg.SizePixels = pixels;
            font = atlas->AddFontDefault(&cfg);
        }
        built[{pixels, plan}] = font;
        built_fonts.push_back({family, size, font});
        return font;
    };
    const TextStyle styles[] = {TextStyle::Small, TextStyle::Body, TextStyle::Button, TextStyle::Heading, TextStyle::Semibold, TextStyle::Monospace};
    for (TextStyle ts : styles) {
        float size = 14;
        if (auto it = style.text_sizes.find(ts); it != style.text_sizes.end()) size = it->second;
        fonts[static_cast<int>(ts)] = build_font(family_of(ts), size);
    }
    // Named families (headings) are also drawn at the body and heading sizes: those get fonts of
    // their own rather than a scaled one.
    for (const auto& entry : definitions.families) {
        const auto& family = entry.first;
        if (family.kind != FontFamily::Named) continue;
        for (TextStyle ts : {TextStyle::Body, TextStyle::Heading}) {
            const float size = style.text_sizes.contains(ts) ? style.text_sizes.at(ts) : 14.0f;
            const bool has = std::any_of(built_fonts.begin(), built_fonts.end(), [&](const Built& b) { return b.family == family && b.points == size; });
            if (!has) build_font(family, size);
        }
    }
    if (!atlas->Build()) {
        korvel_base::trace::error("korvel::ui::tk", "Font atlas could not be built");
        atlas->Clear();
        pinned.clear();
        built_fonts.clear();
        for (TextStyle ts : styles) {
            ImFontConfig cfg;
            cfg.SizePixels = std::round(14 * ppp);
            fonts[static_cast<int>(ts)] = atlas->AddFontDefault(&cfg);
            built_fonts.push_back({family_of(ts), 14.0f, fonts[static_cast<int>(ts)]});
        }
        atlas->FontBuilderIO = ImFontAtlasGetBuilderForStbTruetype();
        atlas->Build();
    }
    add_invisible_glyphs(*atlas);
    font_image.reset();
    if (rendering) {
        const auto w = static_cast<std::size_t>(atlas->TexWidth), h = static_cast<std::size_t>(atlas->TexHeight);
        auto image = std::make_shared<ImageData>();
        image->width = static_cast<std::uint32_t>(w);
        image->height = static_cast<std::uint32_t>(h);
        image->rgba.resize(w * h * 4);
        // The atlas is white coverage; premultiplied, every channel carries the coverage.
        const unsigned char* alpha = atlas->TexPixelsAlpha8;
        const unsigned int* colour = atlas->TexPixelsRGBA32;
        for (std::size_t i = 0; i < w * h; ++i) {
            const std::uint32_t a = alpha ? alpha[i] : colour ? (colour[i] >> IM_COL32_A_SHIFT) & 0xFF : 0;
            const std::uint32_t pixel = a * 0x01010101u;
            std::memcpy(&image->rgba[i * 4], &pixel, 4);
        }
        image->options = TextureOptions{true, true};
        font_image = std::move(image);
    }
    // The glyph records keep their places in the texture; its pixels now live in the image.
    atlas->ClearTexData();
    atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(font_texture.value)));
    for (ImFont* f : fonts) f->Scale = 1.0f;
    ImGui::GetIO().FontDefault = fonts[static_cast<int>(TextStyle::Body)];
    built_ppp = ppp;
    glyphs_dirty = false;
}

ImFont* Context::Engine::font(TextStyle style) const { return fonts[static_cast<int>(style)]; }

ImFont* Context::Engine::font_for(const FontFamily& family, float points) const {
    const Built* best = nullptr;
    for (int pass = 0; pass < 2 && !best; ++pass) {
        const FontFamily& wanted = pass == 0 ? family : FontFamily::proportional();
        for (const Built& b : built_fonts)
            if (b.family == wanted && (!best || std::fabs(b.points - points) < std::fabs(best->points - points))) best = &b;
    }
    return best ? best->font : font(TextStyle::Body);
}

Vec2 Context::Engine::text_size(std::string_view text, TextStyle style, float size) const {
    ImFont* f = font(style);
    if (!f) return {0, size};
    ImVec2 s = f->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    return {s.x, s.y};
}

ImU32 Context::Engine::premultiply(ImU32 colour) {
    const ImU32 a = (colour >> IM_COL32_A_SHIFT) & 0xFF;
    // Opaque colours stay as they are; fully transparent ones become zero.
    if (a == 0xFF) return colour;
    if (a == 0) return 0;
    auto pm = [&](int shift) { return ((((colour >> shift) & 0xFF) * a + 127) / 255) << shift; };
    return pm(IM_COL32_R_SHIFT) | pm(IM_COL32_G_SHIFT) | pm(IM_COL32_B_SHIFT) | (a << IM_COL32_A_SHIFT);
}

void Context::Engine::collect_meshes(std::vector<Mesh>& meshes, Vec2 origin) {
    ImDrawData* data = ImGui::GetDrawData();
    const auto forget = std::move(premultiplied);
    premultiplied.clear();
    if (!data) return;
    static_assert(sizeof(ImDrawVert) == 20, "UI vertices are 20 bytes");
    static_assert(sizeof(ImDrawIdx) == 2, "UI indices are 16-bit");
    for (int l = 0; l < data->CmdListsCount; ++l) {
        ImDrawList* list = data->CmdLists[l];
        // The engine writes colours with straight alpha; the UI pipeline blends premultiplied
        // colours, so every vertex is premultiplied here (anti-aliasing fringes become fully
        // transparent rather than additive).
        int next = 0;
        auto premultiply_to = [&](int end) {
            for (; next < end; ++next) list->VtxBuffer.Data[next].col = premultiply(list->VtxBuffer.Data[next].col);
        };
        for (const auto& [owner, range] : forget) {
            if (owner != list || range.first < next) continue;
            premultiply_to(range.first);
            next = range.second;
        }
        premultiply_to(list->VtxBuffer.Size);
        const auto* vtx = reinterpret_cast<const std::byte*>(list->VtxBuffer.Data);
        const std::span<const std::byte> vertices(vtx, static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback || cmd.ElemCount == 0) continue;
            Mesh m;
            m.clip = Rect{{cmd.ClipRect.x + origin.x, cmd.ClipRect.y + origin.y}, {cmd.ClipRect.z + origin.x, cmd.ClipRect.w + origin.y}};
            m.texture = TextureId{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.TextureId))};
            m.vertices = vertices;
            m.indices = std::span<const std::uint16_t>(list->IdxBuffer.Data + cmd.IdxOffset, cmd.ElemCount);
            m.vertex_offset = cmd.VtxOffset;
            meshes.push_back(m);
        }
    }
}

FontDefinitions FontDefinitions::defaults() {
    FontDefinitions d;
    d.families[FontFamily::proportional()] = {};
    d.families[FontFamily::monospace()] = {};
    return d;
}

}  // namespace ui::tk
