// The font atlas builder for a context without a renderer. It picks and loads every glyph as the
// engine's FreeType builder does (the same font files, size requests and load flags), so each
// glyph gets the same advance, box and visibility and text measures the same to the last bit; but
// it renders no glyph, packs none and makes no texture beyond the toolkit's own small one (the
// white pixel and the line shapes that its tessellator points at).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <cstring>
#include <vector>

#include "tk/engine.hpp"

// The rectangle packer the toolkit library is built with (the system's single-file library),
// whose context the toolkit fills in.
#include <stb/stb_rect_pack.h>

namespace ui::tk {

namespace {

// FreeType's 26.6 fixed point rounded up to whole pixels, as the FreeType builder rounds.
float ceil_pixels(FT_Pos v) { return static_cast<float>(((v + 63) & -64) / 64); }

struct Library {
    FT_Library handle = nullptr;
    Library() {
        if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
    }
    ~Library() {
        if (handle) FT_Done_FreeType(handle);
    }
};

// The faces of the atlas's font files, one per file and face number, each with a size object
// per source: the sources of one file at several sizes share the face's parsed tables and its
// hinter's analysis of the font.
class Faces {
public:
    explicit Faces(FT_Library library) : library_(library) {}
    ~Faces() {
        for (auto& open : open_) FT_Done_Face(open.face);
    }
    Faces(const Faces&) = delete;
    Faces& operator=(const Faces&) = delete;
    FT_Face get(const ImFontConfig& cfg) {
        for (auto& open : open_)
            if (open.data == cfg.FontData && open.number == cfg.FontNo) return open.face;
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library_, static_cast<const FT_Byte*>(cfg.FontData), cfg.FontDataSize, cfg.FontNo, &face) != 0)
            return nullptr;
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
            FT_Done_Face(face);
            return nullptr;
        }
        open_.push_back({cfg.FontData, cfg.FontNo, face});
        return face;
    }

private:
    struct Open {
        const void* data;
        int number;
        FT_Face face;
    };
    FT_Library library_;
    std::vector<Open> open_;
};

int font_index(const ImFontAtlas* atlas, const ImFont* font) {
    for (int i = 0; i < atlas->Fonts.Size; ++i)
        if (atlas->Fonts[i] == font) return i;
    return -1;
}

// One source font of the atlas: the characters it alone gives its destination font.
struct Source {
    FT_Face face = nullptr;
    FT_Size size = nullptr;  // owned by the face
    ImFont* dst = nullptr;
    std::vector<ImWchar> chars;
};

bool build(ImFontAtlas* atlas) {
    ImFontAtlasBuildInit(atlas);
    atlas->TexID = ImTextureID{};
    atlas->TexWidth = atlas->TexHeight = 0;
    atlas->TexUvScale = ImVec2(0.0f, 0.0f);
    atlas->TexUvWhitePixel = ImVec2(0.0f, 0.0f);
    atlas->ClearTexData();

    Library library;
    if (!library.handle) return false;
    // The engine asks for light hinting and nothing else; other flags take the FreeType builder.
    const FT_Int32 load_flags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT;

    Faces faces(library.handle);
    std::vector<Source> sources(static_cast<std::size_t>(atlas->ConfigData.Size));
    for (int i = 0; i < atlas->ConfigData.Size; ++i) {
        const ImFontConfig& cfg = atlas->ConfigData[i];
        Source& src = sources[static_cast<std::size_t>(i)];
        src.dst = cfg.DstFont;
        if (font_index(atlas, src.dst) < 0) return false;
        src.face = faces.get(cfg);
        if (!src.face || FT_New_Size(src.face, &src.size) != 0 || FT_Activate_Size(src.size) != 0) return false;
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
        request.height = static_cast<FT_Long>(static_cast<std::uint32_t>(cfg.SizePixels) * 64);
        FT_Request_Size(src.face, &request);
    }

    // A destination font takes each character from the first of its sources that has it.
    std::vector<std::vector<bool>> taken(static_cast<std::size_t>(atlas->Fonts.Size));
    for (std::size_t i = 0; i < sources.size(); ++i) {
        Source& src = sources[i];
        const ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(i)];
        auto& dst_taken = taken[static_cast<std::size_t>(font_index(atlas, src.dst))];
        if (dst_taken.empty()) dst_taken.assign(IM_UNICODE_CODEPOINT_MAX + 1, false);
        std::vector<bool> mine(IM_UNICODE_CODEPOINT_MAX + 1, false);
        const ImWchar* ranges = cfg.GlyphRanges ? cfg.GlyphRanges : atlas->GetGlyphRangesDefault();
        for (const ImWchar* r = ranges; r[0] && r[1]; r += 2)
            for (unsigned c = r[0]; c <= r[1]; ++c) {
                if (dst_taken[c] || FT_Get_Char_Index(src.face, c) == 0) continue;
                dst_taken[c] = mine[c] = true;
            }
        for (unsigned c = 0; c <= IM_UNICODE_CODEPOINT_MAX; ++c)
            if (mine[c]) src.chars.push_back(static_cast<ImWchar>(c));
    }

    // The toolkit's own rectangles go into a small texture, as the first rows of a full one.
    atlas->TexWidth = atlas->TexDesiredWidth > 0 ? atlas->TexDesiredWidth : 512;
    constexpr int tex_height_max = 1024 * 32;
    std::vector<stbrp_node> nodes(static_cast<std::size_t>(atlas->TexWidth - atlas->TexGlyphPadding));
    stbrp_context pack{};
    stbrp_init_target(&pack, atlas->TexWidth, tex_height_max, nodes.data(), static_cast<int>(nodes.size()));
    ImFontAtlasBuildPackCustomRects(atlas, &pack);
    atlas->TexHeight = (atlas->Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) ? atlas->TexHeight + 1 : ImUpperPowerOfTwo(atlas->TexHeight);
    atlas->TexUvScale = ImVec2(1.0f / static_cast<float>(atlas->TexWidth), 1.0f / static_cast<float>(atlas->TexHeight));
    const std::size_t tex_size = static_cast<std::size_t>(atlas->TexWidth) * static_cast<std::size_t>(atlas->TexHeight);
    atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(tex_size));
    std::memset(atlas->TexPixelsAlpha8, 0, tex_size);

    for (std::size_t i = 0; i < sources.size(); ++i) {
        Source& src = sources[i];
        if (src.chars.empty()) continue;
        ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(i)];
        FT_Activate_Size(src.size);
        const FT_Size_Metrics& metrics = src.size->metrics;
        ImFontAtlasBuildSetupFont(atlas, src.dst, &cfg, ceil_pixels(metrics.ascender), ceil_pixels(metrics.descender));
        const float off_x = cfg.GlyphOffset.x;
        const float off_y = cfg.GlyphOffset.y + IM_ROUND(src.dst->Ascent);
        for (ImWchar c : src.chars) {
            const FT_UInt index = FT_Get_Char_Index(src.face, c);
            if (index == 0 || FT_Load_Glyph(src.face, index, load_flags) != 0) continue;
            // Loading presets the bitmap's size and place as rendering would make them.
            const FT_GlyphSlot slot = src.face->glyph;
            const float x0 = static_cast<float>(slot->bitmap_left) + off_x;
            const float y0 = static_cast<float>(-slot->bitmap_top) + off_y;
            const float x1 = x0 + static_cast<float>(slot->bitmap.width);
            const float y1 = y0 + static_cast<float>(slot->bitmap.rows);
            src.dst->AddGlyph(&cfg, c, x0, y0, x1, y1, 0, 0, 0, 0, ceil_pixels(slot->advance.x));
        }
    }
    ImFontAtlasBuildFinish(atlas);
    return true;
}

const ImFontBuilderIO metrics_only{&build};

}  // namespace

const ImFontBuilderIO* metrics_only_builder() { return &metrics_only; }

}  // namespace ui::tk
