// A batch of texture uses prepared group by group: stored sources along the cheapest path the
// device allows, encoded pictures (PNG, JPEG) decoded, colour-shifted and encoded with all levels.

#include "korvel_content/model_textures/encoded.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <optional>

#include "korvel_base/alloc.hpp"
#include "korvel_base/parallel.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_base/result.hpp"
#include "korvel_content/model_textures/alpha.hpp"
#include "korvel_content/model_textures/color_shift.hpp"
#include "korvel_content/model_textures/pixels.hpp"
#include "korvel_content/model_textures/preparation.hpp"

namespace korvel_content::model_textures::encoded {

namespace {

using korvel_texture::SourceFormat;
using Identity = std::array<std::uint8_t, 16>;
using Origin = std::pair<std::uint32_t, std::uint32_t>;

std::unexpected<ContentError> malformed(const char* text) {
    return std::unexpected(ContentError{ContentErrorKind::Malformed, text});
}

bool side_ok(std::uint32_t side) { return side >= 1 && side <= korvel_texture::limits::max_side; }

// A use's rectangle and origins come from model data: they are checked against the source
// before any size is computed from them or any memory admitted for them.
ContentResult<void> check_use(const TextureUse& use) {
    const Extent source = korvel_texture::MipLayout::base(use.layout).first;
    if (!side_ok(use.extent.width) || !side_ok(use.extent.height) || !side_ok(source.width) ||
        !side_ok(source.height))
        return malformed("Texture dimensions exceed the 8192-pixel limit");
    const auto chain = static_cast<std::size_t>(std::bit_width(std::max(source.width, source.height)));
    if (use.origins.size() > chain) return malformed("Source atlas rectangle exceeds mip bounds");
    const std::size_t checked = korvel_texture::is_encoded(use.layout.format) ? std::min<std::size_t>(use.origins.size(), 1)
                                                                              : use.origins.size();
    if (korvel_texture::is_encoded(use.layout.format) &&
        (use.extent.width > source.width || use.extent.height > source.height))
        return malformed("Source atlas rectangle exceeds mip bounds");
    for (std::size_t i = 0; i < checked; ++i) {
        const Extent rect = level_extent(use.extent, static_cast<std::uint32_t>(i));
        const Extent level = level_extent(source, static_cast<std::uint32_t>(i));
        if (std::uint64_t{use.origins[i].first} + rect.width > level.width ||
            std::uint64_t{use.origins[i].second} + rect.height > level.height)
            return malformed("Source atlas rectangle exceeds mip bounds");
    }
    return {};
}

struct Group {
    Identity texture{};
    std::vector<std::size_t> uses;  // indices into the batch, in input order
};

// Everything one group adds: its textures (indices counted from the set's first) and its
// assignments by material.
struct Batch {
    std::vector<PreparedTexture> textures;
    std::map<Identity, TextureAssignment> assignments;
};

// A picture use decoded, colour-shifted, its alpha summed up and its levels made: everything
// before its encoding. The decoded image's admission is held until its texture is made.
struct DecodedPicture {
    reservation::Lease decoded_lease;
    alpha::AlphaSummary summary;
    pixels::Levels levels;
};

// What a picture's work ahead admits at most at once.
std::uint64_t picture_bytes(const TextureUse& use) {
    const Extent source = korvel_texture::MipLayout::base(use.layout).first;
    const std::uint64_t own = std::uint64_t{use.extent.width} * use.extent.height;
    return std::uint64_t{source.width} * source.height * 4 + own * 5 + alpha::limits::summary_bytes;
}

ContentResult<DecodedPicture> decode_picture(const TextureUse& use, const ColorShiftTable& color_shifts,
                                             const preparation_budget::PreparationBudget& budget,
                                             const std::function<bool()>& is_cancelled) {
    TRY(check_use(use));
    const auto shift = color_shifts.find(use.material);
    const Extent source = korvel_texture::MipLayout::base(use.layout).first;
    std::vector<std::uint8_t> pixels;
    reservation::Lease decoded_lease = TRY(admit(budget, std::uint64_t{source.width} * source.height * 4));
    {
        auto decoded = korvel_texture::source_textures::load_source_texture(use, 0, is_cancelled);
        if (!decoded) return std::unexpected(texture_error(std::move(decoded.error())));
        if (decoded->width == use.extent.width && decoded->height == use.extent.height) {
            pixels = std::move(decoded->pixels);
        } else {
            const Origin at = use.origins.empty() ? Origin{0, 0} : use.origins.front();
            const encode::RowView view =
                TRY(encode::crop_view(decoded->pixels, decoded->width, decoded->height, use.extent, at));
            if (auto room = korvel_base::alloc::reserve(pixels, std::uint64_t{view.row_length} * view.rows); !room)
                return std::unexpected(ContentError{ContentErrorKind::ResourceLimit, room.error()});
            for (std::uint32_t r = 0; r < view.rows; ++r) {
                const auto row = view.row(r);
                pixels.insert(pixels.end(), row.begin(), row.end());
            }
        }
    }
    if (shift != color_shifts.end()) {
        const auto& rgb = shift->second;
        TRY(color_shift::apply_color_shift(pixels, rgb[0] | rgb[1] << 8 | rgb[2] << 16, is_cancelled));
    }
    alpha::AlphaSummary summary{.lease = TRY(admit(budget, std::uint64_t{use.extent.width} * use.extent.height +
                                                               alpha::limits::summary_bytes)),
                                .extent = use.extent,
                                .material = use.material};
    if (use.layout.format == SourceFormat::Png) {
        bool below = false;
        for (std::size_t p = 3; p < pixels.size(); p += 4) {
            below = below || pixels[p] < 255;
            summary.partial = summary.partial || (pixels[p] > 0 && pixels[p] < 255);
        }
        if (below) {
            std::vector<std::uint8_t> plane;
            if (auto room = korvel_base::alloc::reserve(plane, pixels.size() / 4); !room)
                return std::unexpected(ContentError{ContentErrorKind::ResourceLimit, room.error()});
            for (std::size_t p = 3; p < pixels.size(); p += 4) plane.push_back(pixels[p]);
            summary.mask = std::move(plane);
            summary.translucent = true;
        }
    }
    pixels::Levels levels = TRY(pixels::make_levels(std::move(pixels), use.extent, budget, is_cancelled));
    return DecodedPicture{std::move(decoded_lease), std::move(summary), std::move(levels)};
}

// The pictures of a batch in the order the groups take them, decoded ahead by helper threads
// while the calling thread encodes. A helper takes the next picture when it is the one the
// caller takes next, or when the pictures ahead of the caller leave room for it within
// `limits::pictures_ahead_bytes`; a picture the caller comes to before any helper has begun it
// the caller decodes itself. Helpers never call the caller's cancellation query: the caller
// polls it while it waits and passes what it sees on. A refusal of the budget while pictures are
// held ahead stops the work ahead, and the refused step is taken again as without helpers.
class PictureQueue {
public:
    using Decode = std::function<ContentResult<DecodedPicture>(std::size_t use, const std::function<bool()>&)>;

    // `order` lists the picture uses (indices into the batch) in the order they will be taken.
    PictureQueue(std::vector<std::size_t> order, std::vector<std::uint64_t> bytes, std::size_t uses)
        : order_(std::move(order)), bytes_(std::move(bytes)), place_(uses, none), slots_(order_.size()) {
        for (std::size_t k = 0; k < order_.size(); ++k) place_[order_[k]] = k;
    }

    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    ~PictureQueue() {
        {
            std::lock_guard guard(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (auto& helper : helpers_) (void)helper.join();
    }

    void start(std::size_t helpers, Decode decode) {
        decode_ = std::move(decode);
        const std::size_t wanted = std::min(helpers, order_.size() > 0 ? order_.size() - 1 : 0);
        try {
            helpers_.reserve(wanted);
            for (std::size_t k = 0; k < wanted; ++k) {
                // Joined in the destructor, before anything they refer to goes.
                auto handle = korvel_base::spawn(std::string(thread_name), [this] { work(); });
                if (!handle) break;
                helpers_.push_back(std::move(*handle));
            }
        } catch (...) {
            // No room for another helper's record: those started and the caller do the work.
        }
    }

    // The decoded picture of batch use `use`; the pictures before it that the caller passed over
    // are dropped.
    ContentResult<DecodedPicture> take(std::size_t use, const std::function<bool()>& is_cancelled) {
        const std::size_t k = place_[use];
        std::unique_lock lock(mutex_);
        pass_to(k);
        while (slots_[k].state == State::Running) {
            changed_.wait_for(lock, std::chrono::milliseconds(2));
            if (!cancelled_.load(std::memory_order_relaxed) && is_cancelled) {
                lock.unlock();
                if (is_cancelled()) cancelled_.store(true, std::memory_order_relaxed);
                lock.lock();
            }
        }
        wanted_ = k + 1;
        if (slots_[k].state == State::Done) {
            auto result = std::move(*slots_[k].result);
            drop(k);
            changed_.notify_all();
            lock.unlock();
            if (result || result.error().kind != ContentErrorKind::ResourceLimit) return result;
            // Refused while other pictures were held ahead: decoded again with nothing ahead, as
            // without helpers.
            stop_ahead();
            return run(use, is_cancelled);
        }
        // Nobody has begun it (or its work was dropped): the caller decodes it itself.
        slots_[k].state = State::Dropped;
        next_ = std::max(next_, k + 1);
        changed_.notify_all();
        lock.unlock();
        return run(use, is_cancelled);
    }

    // From now on nothing is decoded ahead of the caller: what is held is dropped, and the call
    // returns once no helper is working. True when something was held or under way.
    bool stop_ahead() {
        std::unique_lock lock(mutex_);
        bool held = running_ > 0;
        ahead_allowed_ = false;
        changed_.notify_all();
        changed_.wait(lock, [&] { return running_ == 0; });
        for (std::size_t k = wanted_; k < slots_.size(); ++k)
            if (slots_[k].state == State::Done) {
                drop(k);
                held = true;
            }
        return held;
    }

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    static constexpr std::string_view thread_name = "korvel-texture-encode";

    enum class State : std::uint8_t { Waiting, Running, Done, Dropped };
    struct Slot {
        State state = State::Waiting;
        std::optional<ContentResult<DecodedPicture>> result;
    };

    // A finished picture's result given back (under the lock).
    void drop(std::size_t k) {
        slots_[k].result.reset();
        slots_[k].state = State::Dropped;
        ahead_ -= bytes_[k];
    }

    // Drops the results of the pictures before `k`, which the caller will not take.
    void pass_to(std::size_t k) {
        for (; wanted_ < k; ++wanted_)
            if (slots_[wanted_].state == State::Done) drop(wanted_);
    }

    ContentResult<DecodedPicture> run(std::size_t use, const std::function<bool()>& is_cancelled) {
        try {
            return decode_(use, is_cancelled);
        } catch (const std::bad_alloc&) {
            return std::unexpected(ContentError{ContentErrorKind::ResourceLimit, "Model texture decoding ran out of memory"});
        } catch (...) {
            return std::unexpected(ContentError{ContentErrorKind::Internal, "Model texture decoding failed"});
        }
    }

    void work() {
        const std::function<bool()> asked = [this] {
            return cancelled_.load(std::memory_order_relaxed) || stop_.load(std::memory_order_relaxed);
        };
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] {
                return stop_ || !ahead_allowed_ || next_ >= order_.size() || next_ == wanted_ ||
                       ahead_ + bytes_[next_] <= limits::pictures_ahead_bytes;
            });
            if (stop_ || !ahead_allowed_ || next_ >= order_.size()) return;
            const std::size_t k = next_++;
            slots_[k].state = State::Running;
            ahead_ += bytes_[k];
            ++running_;
            lock.unlock();
            auto result = run(order_[k], asked);
            lock.lock();
            --running_;
            slots_[k].result = std::move(result);
            slots_[k].state = State::Done;
            // A picture the caller has passed over, or everything once the caller has gone.
            if (k < wanted_ || stop_) drop(k);
            changed_.notify_all();
        }
    }

    const std::vector<std::size_t> order_;
    const std::vector<std::uint64_t> bytes_;
    std::vector<std::size_t> place_;  // by batch use: its place in `order_`
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::size_t next_ = 0;     // the first picture nobody has begun
    std::size_t wanted_ = 0;   // the picture the caller takes next; those before it are dropped
    std::uint64_t ahead_ = 0;  // admitted at most by what the helpers hold for the caller
    std::size_t running_ = 0;  // pictures the helpers are decoding
    bool ahead_allowed_ = true;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> stop_{false};  // changed under the mutex, so that a waiting helper sees it
    Decode decode_;
    std::vector<korvel_base::JoinHandle<void>> helpers_;
};

struct Context {
    std::span<const TextureUse> uses;
    const ColorShiftTable& color_shifts;
    const TextureSupport& support;
    const preparation_budget::PreparationBudget& budget;
    const std::function<bool()>& is_cancelled;
    const encode::BlockEncoder& encoder;
    PictureQueue& pictures;
};

std::uint32_t level_count(const TextureUse& use) { return static_cast<std::uint32_t>(use.origins.size()); }

// The group encoding of a stored source and whether its blocks may be kept as they are.
std::pair<TextureEncoding, bool> group_encoding(SourceFormat format, const TextureSupport& support) {
    switch (format) {
        case SourceFormat::EtcRgb:
            if (support.etc) return {TextureEncoding::etc_rgb(), true};
            break;
        case SourceFormat::Bc1:
        case SourceFormat::Bc1Bgr:
            if (support.bc) return {TextureEncoding::bc1(), true};
            break;
        case SourceFormat::Bc3:
        case SourceFormat::Bc3Bgr:
            if (support.bc) return {TextureEncoding::bc3(), true};
            break;
        default: break;
    }
    const TextureEncoding e = support.encoder ? TextureEncoding::encoded(*support.encoder) : TextureEncoding::rgba8();
    return {e, format == SourceFormat::Uastc && support.encoder.has_value()};
}

// Whether one full texture of the source is cheaper than the candidates' own crops at base
// levels 0, 1 and 2, both as one level and as the chain from there.
bool full_is_cheaper(const Context& ctx, const std::vector<std::size_t>& candidates, TextureEncoding e, Extent source,
                     std::uint32_t levels) {
    for (std::uint32_t b = 0; b < 3; ++b)
        for (bool whole : {false, true}) {
            const std::uint64_t full = chain_bytes(e, source, levels, b, whole);
            std::uint64_t sum = 0;
            for (std::size_t i : candidates) {
                const TextureUse& use = ctx.uses[i];
                sum += chain_bytes(e, use.extent, level_count(use), b, whole);
            }
            if (full >= sum) return false;
        }
    return true;
}

ContentResult<void> stored_group(const Context& ctx, const Group& group, Batch& batch) {
    const TextureUse& first = ctx.uses[group.uses.front()];
    const auto [e, native] = group_encoding(first.layout.format, ctx.support);
    std::vector<std::size_t> candidates;
    std::uint32_t levels = 0;
    for (std::size_t i : group.uses)
        if (preparation::can_share(ctx.uses[i], native)) {
            candidates.push_back(i);
            levels = std::max(levels, level_count(ctx.uses[i]));
        }
    const Extent source = korvel_texture::MipLayout::base(first.layout).first;
    bool share = false;
    if (native && std::any_of(candidates.begin(), candidates.end(),
                              [&](std::size_t i) { return !preparation::can_share(ctx.uses[i], false); }))
        share = true;
    else if (candidates.size() >= 2)
        share = full_is_cheaper(ctx, candidates, e, source, levels);

    std::optional<std::size_t> shared;
    if (share) {
        const Crop whole{source, std::vector<Origin>(levels, Origin{0, 0})};
        batch.textures.push_back(TRY(preparation::prepare_texture(ctx.uses[candidates.front()], whole, ctx.support, false,
                                                                  ctx.budget, ctx.is_cancelled, ctx.encoder)));
        shared = batch.textures.size() - 1;
    }
    for (std::size_t i : group.uses) {
        const TextureUse& use = ctx.uses[i];
        alpha::AlphaSummary summary = TRY(alpha::classify_alpha(use, ctx.budget, ctx.is_cancelled));
        TextureAssignment assignment{.material = use.material, .alpha = std::move(summary)};
        if (shared && preparation::can_share(use, native)) {
            assignment.texture = *shared;
            assignment.origin = use.origins.empty() ? Origin{0, 0} : use.origins.front();
        } else {
            // A use that covers no level has nothing of its own to be made from.
            if (use.origins.empty())
                return std::unexpected(ContentError{ContentErrorKind::Malformed, "Missing source mip"});
            const Crop own{use.extent, use.origins};
            batch.textures.push_back(TRY(preparation::prepare_texture(use, own, ctx.support, true, ctx.budget,
                                                                      ctx.is_cancelled, ctx.encoder)));
            assignment.texture = batch.textures.size() - 1;
        }
        batch.assignments.insert_or_assign(use.material, std::move(assignment));
    }
    return {};
}

ContentResult<void> picture_group(const Context& ctx, const Group& group, Batch& batch) {
    for (std::size_t i : group.uses) {
        const TextureUse& use = ctx.uses[i];
        DecodedPicture picture = TRY(ctx.pictures.take(i, ctx.is_cancelled));
        std::optional<PreparedTexture> texture;
        if (ctx.support.encoder) {
            const TextureEncoding e = TextureEncoding::encoded(*ctx.support.encoder);
            auto encoded = pixels::encode_levels(picture.levels, e, ctx.budget, ctx.is_cancelled, ctx.encoder);
            // Refused while pictures were held ahead: again with nothing ahead, as without helpers.
            if (!encoded && encoded.error().kind == ContentErrorKind::ResourceLimit && ctx.pictures.stop_ahead())
                encoded = pixels::encode_levels(picture.levels, e, ctx.budget, ctx.is_cancelled, ctx.encoder);
            if (encoded)
                texture = std::move(*encoded);
            else if (encoded.error().kind != ContentErrorKind::Unsupported &&
                     encoded.error().kind != ContentErrorKind::ResourceLimit)
                return std::unexpected(std::move(encoded.error()));
        }
        if (!texture) {
            auto plain = pixels::encode_levels(picture.levels, TextureEncoding::rgba8(), ctx.budget, ctx.is_cancelled,
                                               ctx.encoder);
            if (!plain && plain.error().kind == ContentErrorKind::ResourceLimit && ctx.pictures.stop_ahead())
                plain = pixels::encode_levels(picture.levels, TextureEncoding::rgba8(), ctx.budget, ctx.is_cancelled,
                                              ctx.encoder);
            texture = TRY(std::move(plain));
        }
        alpha::AlphaSummary summary = std::move(picture.summary);
        const std::uint64_t kept = (summary.mask ? summary.mask->size() : 0) + alpha::limits::summary_bytes;
        if (auto reduced = summary.lease.reduce(kept, 0); !reduced)
            return std::unexpected(resource_limit_failure(reduced.error()));
        TRY(retain(summary.lease));
        summary.levels = static_cast<std::uint32_t>(texture->levels.size());
        batch.textures.push_back(std::move(*texture));
        batch.assignments.insert_or_assign(
            use.material, TextureAssignment{.material = use.material,
                                            .alpha = std::move(summary),
                                            .texture = batch.textures.size() - 1,
                                            .origin = Origin{0, 0}});
    }
    return {};
}

ContentResult<void> prepare_group(const Context& ctx, const Group& group, Batch& batch) {
    for (std::size_t i : group.uses) TRY(check_use(ctx.uses[i]));
    if (korvel_texture::is_encoded(ctx.uses[group.uses.front()].layout.format)) return picture_group(ctx, group, batch);
    return stored_group(ctx, group, batch);
}

bool ends_preparation(ContentErrorKind kind) {
    return kind == ContentErrorKind::Cancelled || kind == ContentErrorKind::Io ||
           kind == ContentErrorKind::SourceChanged || kind == ContentErrorKind::ResourceLimit;
}

}  // namespace

std::string uuid_text(const Identity& identity) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < identity.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[identity[i] >> 4]);
        out.push_back(digits[identity[i] & 0xF]);
    }
    return out;
}

ContentResult<PreparedTextureSet> prepare_encoded_textures(std::span<const TextureUse> uses,
                                                           const ColorShiftTable& color_shifts,
                                                           const TextureSupport& support,
                                                           const preparation_budget::PreparationBudget& budget,
                                                           const std::function<bool()>& is_cancelled,
                                                           const encode::BlockEncoder& encoder,
                                                           std::optional<std::size_t> helpers) {
    std::map<Identity, Group> groups;
    for (std::size_t i = 0; i < uses.size(); ++i) {
        Group& group = groups[uses[i].texture];
        group.texture = uses[i].texture;
        group.uses.push_back(i);
    }
    std::vector<std::size_t> order;
    std::vector<std::uint64_t> bytes;
    for (const auto& [identity, group] : groups)
        if (korvel_texture::is_encoded(uses[group.uses.front()].layout.format))
            for (std::size_t i : group.uses) {
                order.push_back(i);
                bytes.push_back(picture_bytes(uses[i]));
            }
    PictureQueue pictures(std::move(order), std::move(bytes), uses.size());
    pictures.start(helpers.value_or(korvel_base::parallel::helper_threads()),
                   [&](std::size_t i, const std::function<bool()>& asked) {
                       return decode_picture(uses[i], color_shifts, budget, asked);
                   });
    const Context ctx{uses, color_shifts, support, budget, is_cancelled, encoder, pictures};
    PreparedTextureSet set;
    std::map<Identity, TextureAssignment> assignments;
    for (const auto& [identity, group] : groups) {
        Batch batch;
        auto prepared = prepare_group(ctx, group, batch);
        if (!prepared && prepared.error().kind == ContentErrorKind::ResourceLimit &&
            !korvel_texture::is_encoded(uses[group.uses.front()].layout.format) && pictures.stop_ahead()) {
            // Refused while pictures were held ahead: again with nothing ahead, as without helpers.
            batch = Batch{};
            prepared = prepare_group(ctx, group, batch);
        }
        if (!prepared) {
            if (ends_preparation(prepared.error().kind)) return std::unexpected(std::move(prepared.error()));
            for (std::size_t i : group.uses) assignments.erase(uses[i].material);
            if (set.warnings.size() < model_textures::limits::max_warnings)
                set.warnings.push_back("Texture " + uuid_text(identity) + ": " + prepared.error().message +
                                       ". Source color used.");
            continue;
        }
        const std::size_t held = set.textures.size();
        for (auto& texture : batch.textures) set.textures.push_back(std::move(texture));
        for (auto& [material, assignment] : batch.assignments) {
            assignment.texture += held;
            assignments.insert_or_assign(material, std::move(assignment));
        }
    }
    for (const TextureUse& use : uses) {
        const auto found = assignments.find(use.material);
        if (found == assignments.end()) continue;
        set.assignments.push_back(std::move(found->second));
        assignments.erase(found);
    }
    return set;
}

}  // namespace korvel_content::model_textures::encoded
