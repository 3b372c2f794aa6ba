#include "korvel_control/catalog.hpp"

#include <string>

namespace korvel_control {

namespace {

// A few rows pinned where the table is kept, so that a slip in editing it shows at once.
static_assert(operation_spec_of<Command::Capabilities>().effect == OperationEffect::Read);
static_assert(operation_spec_of<Command::Operation>().cli == "wait");
static_assert(operation_spec_of<Command::ExportSheets>().effect == OperationEffect::Export);
static_assert(operation_spec_of<Command::Capture>().needs(OperationRequirement::Window));
static_assert(operation_spec_of<Command::RenderStill>().needs(OperationRequirement::RayTracedStills));
static_assert(!operation_spec_of<Command::RenderStill>().needs(OperationRequirement::Window));

constexpr std::string_view headless_suffix = "; this headless session has none. Use the running Tavlix app instead.";

}  // namespace

bool Command::is_mutation() const {
    if (const auto* options = std::get_if<RenderOptions>(&value)) return options->options.any_given();
    return operation_spec(*this).effect == OperationEffect::Mutation;
}

std::optional<ControlError> headless_refusal(const Command& command) {
    if (std::holds_alternative<Command::StillStatus>(command.value) ||
        std::holds_alternative<Command::StillCancel>(command.value))
        return reply::endpoint_error(ControlErrorCode::Unavailable, "Headless sessions run no ray-traced stills");
    const OperationSpec& spec = operation_spec(command);
    // A window is named before a GPU renderer, whatever the order of the requirements.
    std::string_view lacking;
    if (spec.needs(OperationRequirement::Window))
        lacking = " needs a window";
    else if (spec.needs(OperationRequirement::GpuRenderer))
        lacking = " needs a GPU renderer";
    else
        return std::nullopt;
    std::string detail(spec.op);
    detail += lacking;
    detail += headless_suffix;
    return reply::endpoint_error(ControlErrorCode::Unavailable, detail);
}

}  // namespace korvel_control
