// skp-probe-prepared: answers `skp-probe --prepared FILE [--bc|--etc2|--astc]` (skp-probe hands that
// command line on to it): the model prepared for display as the program prepares it. It is a
// program of its own so that the probe's other roads do not load the display preparation and the
// texture encoders when they start. Its lines, failures and exit codes are skp-probe's.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_base/io.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_content/sketchup.hpp"
#include "korvel_vuve/source/file.hpp"
#include "outcome.hpp"
#include "usage.hpp"

namespace {

namespace json = korvel_base::json;

// Names and warnings pass through here before they enter the JSON, because bytes stored in a model
// need not be valid UTF-8. Comparisons below use the raw bytes; only what is printed is decoded.
std::string lossy(std::string_view bytes) { return korvel_base::utf8::decode_lossy(bytes); }

json::Array triple(const std::array<double, 3>& v) { return json::Array{v[0], v[1], v[2]}; }

namespace content = korvel_content;
using content::ContentError;
using content::ContentErrorKind;

// Runs the stages in order: open, identify, recognise the model, prepare it, then describe what
// came out. A stage that fails returns its ContentError at once, so a result holds the full record
// or none of it.
std::expected<json::Value, ContentError> probe_prepared(const std::string& path, const content::model_textures::DeviceFeatures& device) {
    korvel_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(ContentError(ContentErrorKind::Io, path + ": " + korvel_base::IoError::from_errno(errno).message));
    // The identity is read from the open descriptor, not from the path, so it belongs to the file
    // that will be read even if the path is replaced meanwhile. It has to be taken before the
    // descriptor is moved into the FileSource.
    auto identity = korvel_vuve::source::identity_of(fd.get());
    if (!identity) return std::unexpected(ContentError(ContentErrorKind::Io, path + ": " + identity.error().message));
    auto bytes = std::make_shared<korvel_vuve::source::FileSource>(std::move(fd), *identity);
    auto probed = TRY(content::sketchup::probe_sketchup(bytes));
    // The probe's answer is a variant, and a file recognised as something else than a model ends
    // here. This short text, without a reason after it, is what the prepared test expects for
    // files that --scene calls NotSketchUp.
    const auto* model = std::get_if<content::sketchup::SketchupDescription>(&probed);
    if (!model) return std::unexpected(ContentError(ContentErrorKind::Unsupported, "not a SketchUp model"));
    // The holder is handed to prepare_sketchup, and its tags, section and summary are read only
    // after that call has succeeded.
    const content::sketchup_prepared::SketchupPrepared holder(model->version, model->packaged);
    const content::preparation_budget::PreparationBudget budget(content::reservation::ResourceLedger::default_limited());
    const auto support = content::model_textures::TextureSupport::from_device_features(device);
    auto prepared = TRY(content::sketchup::prepare_sketchup(*bytes, 0, support, holder, budget, {}));

    json::Object out;
    const auto tags = holder.tags_snapshot();
    json::Object tag_record;
    json::Array names, flagged;
    for (const auto& name : tags.names) names.emplace_back(lossy(name));
    for (const auto index : tags.flagged) flagged.emplace_back(index);
    tag_record["names"] = std::move(names);
    tag_record["flagged"] = std::move(flagged);
    // Null says that there is no such tag, which an index of 0 could not say.
    if (tags.has_layer0) tag_record["layer0"] = tags.layer0_index; else tag_record["layer0"] = nullptr;
    tag_record["scenes"] = tags.scenes.size();
    out["tags"] = std::move(tag_record);
    const auto section = holder.section();
    if (section.active) {
        json::Object plane;
        plane["normal"] = triple(section.normal);
        plane["distance"] = section.distance;
        out["section"] = std::move(plane);
    } else {
        out["section"] = nullptr;
    }
    const auto summary = holder.model_summary();
    json::Array environments;
    for (const auto& name : summary.environments) {
        json::Object e;
        e["name"] = lossy(name);
        // An environment counts as not shown until one of the same name is found among the
        // prepared ones; width and height are present only in that case.
        e["shown"] = false;
        for (const auto& shown : prepared.environments)
            if (shown.name == name) {
                e["shown"] = true;
                e["width"] = shown.width;
                e["height"] = shown.height;
            }
        // A refusal is known only by its text: prefix, raw name, infix, then the reason. What
        // follows the infix becomes the refused field, so these constants must stay the ones the
        // warnings are built with. If several warnings match one name, the last is kept.
        const std::string refused = std::string(content::sketchup::texts::environment_prefix) + name +
                                    std::string(content::sketchup::texts::environment_infix);
        for (const auto& warning : prepared.environment_warnings)
            if (warning.starts_with(refused)) e["refused"] = lossy(warning.substr(refused.size()));
        environments.emplace_back(std::move(e));
    }
    out["environments"] = std::move(environments);
    json::Array textures;
    for (const auto& texture : prepared.textures.textures) {
        json::Object t;
        t["encoding"] = content::model_textures::encoding_text(texture.encoding);
        t["width"] = texture.extent.width;
        t["height"] = texture.extent.height;
        t["levels"] = texture.levels.size();
        textures.emplace_back(std::move(t));
    }
    out["textures"] = std::move(textures);
    json::Array environment_warnings;
    for (const auto& warning : prepared.environment_warnings) environment_warnings.emplace_back(lossy(warning));
    out["environment_warnings"] = std::move(environment_warnings);

    // The prepared value is moved away here, so its textures, environments and warnings have to be
    // written out above this line.
    const auto made = content::sketchup::resident_model(std::move(prepared));
    const auto& resident = *made.model;
    json::Object model_out;
    // Triangles are counted as placed, not as stored: a definition of 100 triangles with three
    // instances adds 300, and one without instances adds nothing.
    std::uint64_t triangles = 0;
    for (const auto& instance : resident.instances) triangles += resident.definitions[instance.definition].triangles.size();
    model_out["definitions"] = resident.definitions.size();
    model_out["instances"] = resident.instances.size();
    model_out["triangles"] = triangles;
    model_out["materials"] = resident.appearance.materials.size();
    model_out["texture_images"] = resident.appearance.texture_images.size();
    json::Object bounds;
    bounds["min"] = triple(resident.bounds.min);
    bounds["max"] = triple(resident.bounds.max);
    model_out["bounds"] = std::move(bounds);
    model_out["home_view"] = resident.home_view.has_value();
    json::Array warnings;
    for (const auto& note : resident.appearance.notes) warnings.emplace_back(lossy(note));
    model_out["warnings"] = std::move(warnings);
    out["resident"] = std::move(model_out);
    json::Object top;
    top["prepared"] = std::move(out);
    return json::Value(std::move(top));
}

int finish_content(const std::expected<json::Value, ContentError>& result) {
    return skp_probe::finish(result, [](auto kind) { return content::kind_name(kind); });
}

}  // namespace

int main(int argc, char** argv) {
    // The program's own name is left out, so args[0] is the option, args[1] the file and args[2]
    // the device, if given.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if ((args.size() == 2 || args.size() == 3) && args[0] == "--prepared") {
        korvel_content::model_textures::DeviceFeatures device;
        if (args.size() == 3) {
            if (args[2] == "--bc") device.bc = true;
            else if (args[2] == "--etc2") device.etc2 = true;
            else if (args[2] == "--astc") device.astc = true;
            else {
                // The text is printed through data() alone, so usage must end in a zero byte. Exit
                // code 2 marks a wrong command line; finish gives 0 or 1 for a command line that
                // was understood.
                std::fputs(skp_probe::usage.data(), stderr);
                return 2;
            }
        }
        return finish_content(probe_prepared(args[1], device));
    }
    std::fputs(skp_probe::usage.data(), stderr);
    return 2;
}
