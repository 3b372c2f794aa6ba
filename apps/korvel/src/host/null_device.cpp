#include "host/gpu.hpp"

namespace host::gpu {

namespace {

// Stands in for a GPU where there is none: fixed limits, no features, nothing drawn.
class NullDevice final : public Device {
public:
    AdapterInfo adapter() const override { return AdapterInfo{"Noop", "none", "", "", false}; }
    Limits limits() const override { return Limits{8192}; }
    Features features() const override { return {}; }
    services::SampleFlags sample_flags(services::SampleFormat) const override { return {}; }
    void set_callbacks(std::function<void(std::string)>, std::function<void(graphics::LostReason, std::string)>) override {}
    void render(const ui::tk::FullOutput&, std::uint32_t, std::uint32_t) override {}
};

}  // namespace

std::unique_ptr<Device> make_null_device() { return std::make_unique<NullDevice>(); }

}  // namespace host::gpu
