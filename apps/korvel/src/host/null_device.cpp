#include "host/gpu.hpp"

namespace host::gpu {

namespace {

// Stands in for a GPU where there is none: fixed limits, no features, nothing drawn. It keeps
// the textures the frames hand it, and every fenced frame counts as finished at once.
class NullDevice final : public Device {
public:
    explicit NullDevice(BlockCompressionSupport support) : support_(support) {}
    AdapterInfo adapter() const override { return AdapterInfo{"Noop", "none", "", "", false}; }
    Limits limits() const override { return Limits{8192}; }
    Features features() const override { return {}; }
    services::SampleFlags sample_flags(services::SampleFormat) const override { return {}; }
    void set_callbacks(std::function<void(std::string)>, std::function<void(graphics::LostReason, std::string)>) override {}
    bool render(const ui::tk::FullOutput& output, std::uint32_t, std::uint32_t) override {
        for (const auto& [id, image] : output.textures.set) prepared_.insert(id);
        for (auto id : output.textures.free) prepared_.erase(id);
        return true;
    }
    BlockCompressionSupport block_compression() const override { return support_; }
    const std::set<ui::tk::TextureId>& prepared_textures() const override { return prepared_; }
    void fence_frame(std::uint64_t frame) override { fenced_ = frame; }
    std::optional<std::uint64_t> poll_completed() override { return std::exchange(fenced_, std::nullopt); }

private:
    BlockCompressionSupport support_;
    std::set<ui::tk::TextureId> prepared_;
    std::optional<std::uint64_t> fenced_;
};

}  // namespace

std::unique_ptr<Device> make_null_device(BlockCompressionSupport support) { return std::make_unique<NullDevice>(support); }

}  // namespace host::gpu
