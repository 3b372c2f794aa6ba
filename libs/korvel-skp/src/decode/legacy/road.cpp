// The road of an older file: the archive walk, the conversion of what it found into the decoded
// model, and the scene pages, read or recovered.

#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "korvel_base/result.hpp"
#include "korvel_skp/decode.hpp"
#include "korvel_skp/decode/legacy.hpp"
#include "korvel_skp/decode/legacy/archive/walk.hpp"
#include "korvel_skp/decode/legacy/pages.hpp"
#include "korvel_skp/decode/legacy/pages/recovery.hpp"

namespace korvel_skp::decode::legacy {

namespace {

constexpr std::uint32_t channel_limit = 256;

SkpErrorPtr staged(std::string_view text, SkpStage stage, const DecodeError* cause) {
    auto error = new_error(text);
    error->stage = stage;
    if (cause) return attach_source(std::move(error), *cause);
    return error;
}

DecodeError cancelled() { return DecodeError(DecodeErrorKind::Cancelled, "SketchUp reading cancelled"); }

// A layer's colour with red in the low byte; a channel outside a byte counts as 0.
std::uint32_t layer_colour(const std::array<std::uint32_t, 4>& color) {
    std::uint32_t out = 0;
    for (std::size_t i = 0; i < 3; ++i)
        if (color[i] < channel_limit) out |= color[i] << (8 * i);
    return out;
}

bool is_negative(std::uint64_t slot) { return static_cast<std::int64_t>(slot) < 0; }

// The materials, layers, definitions and top-level entities of the walk, into `model`. A
// definition's entity list is given back once the definition is assembled, so that the decoded
// definition grows in its place, when nothing can read it again: no other slot holds the same
// object and no object names its slot as an attribute container.
DecodeResult<void> assemble(LegacyWalk& walk, DecodedModel& model, const std::function<bool()>& cancel) {
    const LegacyArchive& archive = walk.archive;
    const Conversion conversion{archive, model.material_names};
    for (const auto& [slot, object] : walk.materials) {
        if (cancel && cancel()) return std::unexpected(cancelled());
        if (is_negative(slot) || !object || !*object) continue;
        auto material = std::make_shared<const MaterialRecord>(assemble_material(**object, archive));
        model.material_names.insert_or_assign(slot, material->name);
        model.materials_by_name.insert_or_assign(material->name, std::move(material));
    }
    for (const auto& [slot, layer] : walk.layers) {
        if (cancel && cancel()) return std::unexpected(cancelled());
        if (!layer) continue;
        if (!is_negative(slot)) model.layer_names.insert_or_assign(slot, layer->details().name);
        if (!model.layer_colours.contains(layer->details().name)) model.layer_order.push_back(layer->details().name);
        model.layer_colours.insert_or_assign(layer->details().name, layer_colour(layer->details().color));
        model.layer_flags.insert_or_assign(layer->details().name, layer->element_byte_a != 0);
        auto dictionaries = attribute_dictionaries(layer->attribute_container(), archive);
        if (!dictionaries.empty()) model.layer_dictionaries.insert_or_assign(layer->details().name, std::move(dictionaries));
    }
    model.ensure_default_layer();

    std::set<std::uint64_t> pictured;
    // How many slots hold each definition object (a slot holding it holds an object of its kind),
    // and whether any object names a definition's slot as its attribute container. A definition
    // whose object is of another kind is kept whole.
    std::unordered_map<SharedObject, std::size_t> slots_of;
    std::unordered_set<std::uint64_t> definition_slots, containers;
    for (const auto& [slot, entry] : archive.slots) {
        const auto* object = std::get_if<SharedObject>(&entry.value);
        if (!object || !*object) continue;
        if ((*object)->kind == kinds::image && !is_negative((*object)->details().definition))
            pictured.insert((*object)->details().definition);
        if ((*object)->kind == kinds::component_definition) {
            ++slots_of[*object];
            definition_slots.insert(slot);
        }
    }
    archive.objects.for_each([&](const LegacyObject& object) {
        if (const auto slot = object.attribute_container(); slot && definition_slots.contains(*slot)) containers.insert(*slot);
    });
    for (const auto& [slot, entry] : archive.slots) {
        if (cancel && cancel()) return std::unexpected(cancelled());
        const auto* object = std::get_if<SharedObject>(&entry.value);
        if (!object || !*object || is_negative(slot) || !entry.class_name || *entry.class_name != "CComponentDefinition")
            continue;
        const LegacyObject& definition = **object;
        DefinitionRecord record;
        record.guid = definition.details().guid;
        record.name = definition.details().name;
        record.flag_7005 = definition.details().definition_flag_a;
        record.flag_7006 = definition.details().definition_flag_b;
        record.is_5507_1 = definition.details().definition_flag_c;
        record.is_5507_2 = pictured.contains(slot);
        TRY(assemble_entities(record.entities, definition.lists().entities, conversion, cancel));
        record.entities.fit();
        if (const auto found = slots_of.find(&definition); found != slots_of.end() && found->second == 1 && !containers.contains(slot))
            walk.archive.objects.drop_lists(&definition);
        model.definitions.insert_or_assign(slot, std::move(record));
    }
    TRY(assemble_entities(model.root.entities, walk.root_entities, conversion, cancel));
    return {};
}

}  // namespace

std::expected<DecodedModel, SkpErrorPtr> decode_legacy(const SkpHeader& header, zip::ExtractionBudget& budget) {
    if (header.major > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return std::unexpected(staged(texts::major_out_of_range, SkpStage::Header, nullptr));
    const auto major = static_cast<std::int32_t>(header.major);
    const std::function<bool()> cancel = budget.cancel;
    auto walk = reader::walk_archive(header.data, header.length, major, header.header_length, cancel);
    if (!walk) return std::unexpected(staged(texts::walk_failed, SkpStage::LegacyWalk, &walk.error()));

    DecodedModel model;
    model.version_text = "{" + header.version + "}";
    if (auto assembled = assemble(*walk, model, cancel); !assembled)
        return std::unexpected(staged(texts::assembly_failed, SkpStage::LegacyDefs, &assembled.error()));

    DecodedModel::LegacyReading reading{walk->slot_base, walk->attempts, false};
    if (auto scenes = pages::read_scene_pages(header.data, header.length, *walk)) {
        model.scenes = std::move(*scenes);
    } else {
        auto recovered = pages::recovery::recover_pages(header.data, header.length, walk->archive.cursor.position, major,
                                                        walk->archive, cancel);
        if (!recovered) return std::unexpected(staged(texts::assembly_failed, SkpStage::LegacyDefs, &recovered.error()));
        model.scenes = std::move(*recovered);
        reading.scenes_recovered = true;
    }
    model.style_colours = walk->style_colours;
    model.warnings = walk->archive.warnings;
    model.legacy_reading = reading;
    return model;
}

}  // namespace korvel_skp::decode::legacy
