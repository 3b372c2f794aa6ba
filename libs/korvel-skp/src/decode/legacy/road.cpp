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

// The materials and layers of the walk, into `model`.
DecodeResult<void> assemble_resources(const LegacyWalk& walk, DecodedModel& model, const std::function<bool()>& cancel) {
    const LegacyArchive& archive = walk.archive;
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
    return {};
}

// A definition's record without whether an image shows it, which only the whole archive tells.
DecodeResult<DefinitionRecord> definition_record(const LegacyObject& definition, const Conversion& conversion,
                                                 const std::function<bool()>& cancel) {
    DefinitionRecord record;
    record.guid = definition.details().guid;
    record.name = definition.details().name;
    record.flag_7005 = definition.details().definition_flag_a;
    record.flag_7006 = definition.details().definition_flag_b;
    record.is_5507_1 = definition.details().definition_flag_c;
    TRY(assemble_entities(record.entities, definition.lists().entities(), conversion, cancel));
    record.entities.fit();
    return record;
}

bool is_definition_slot(const SlotEntry& entry) {
    return entry.class_name && *entry.class_name == "CComponentDefinition";
}

// The model assembled while the walk reads: the materials and layers, then every definition read
// at the top of the section whose objects nothing else holds, each assembled as soon as it is
// read; the objects inside it (its entity list, faces, loops, edges, vertices) are given back
// then, so that an archive's decoded objects never all live at once. What the given-back
// objects would have told the rest of the assembly is kept: the definitions their images show
// and the attribute containers they name.
class AssembleAsRead final : public WalkSink {
public:
    DecodedModel model;
    std::set<std::uint64_t> assembled;            // definition slots assembled as read
    std::set<std::uint64_t> pictured;             // definitions shown by given-back images
    std::unordered_set<std::uint64_t> containers; // attribute containers named by given-back objects

    void attempt_started() override {
        model = DecodedModel{};
        assembled.clear();
        pictured.clear();
        containers.clear();
        resources_complete = false;
    }

    void resources_read(LegacyWalk& walk) override {
        const LegacyArchive& archive = walk.archive;
        archive.watch_misses = true;
        archive.missed = false;
        (void)assemble_resources(walk, model, {});
        archive.watch_misses = false;
        walk.archive.assembled_before = archive.next_slot;
        // A layer naming an object not read yet is assembled once the whole archive is read.
        if (archive.missed) read_again = true;
        resources_complete = true;
    }

    void definition_read(LegacyWalk& walk, const StoreMarks& before, const ObjectRef& read) override {
        LegacyArchive& archive = walk.archive;
        if (read_again || !resources_complete || archive.trace) return;
        const std::optional<SharedObject> object = read.object();
        if (!object || !*object || (*object)->kind != kinds::component_definition || is_negative(read.slot)) return;
        SlotEntry* entry = archive.slots.find(read.slot);
        if (!entry || !is_definition_slot(*entry) || entry->value.object() != *object)
            return;
        // The definition was made by this reading, first of the objects it read.
        if (archive.objects.size() <= before.objects || archive.objects.at(before.objects) != *object) return;
        // A definition read inside this one is assembled with the whole archive. The objects
        // read inside it are visited once: the attribute containers they name are kept for when
        // the definition is assembled, and the slots are searched for images only when there
        // are any (a slot past the definition's holds an object read inside it).
        bool nested = false, images = false;
        inner_containers.clear();
        archive.objects.for_each_from(before.objects + 1, [&](const LegacyObject& inner) {
            if (inner.kind == kinds::component_definition) nested = true;
            if (inner.kind == kinds::image) images = true;
            if (const auto slot = inner.attribute_container()) inner_containers.push_back(*slot);
        });
        if (nested) return;

        const Conversion conversion{archive, model.material_names};
        archive.watch_misses = true;
        archive.missed = false;
        auto record = definition_record(**object, conversion, {});
        archive.watch_misses = false;
        // A definition naming what is not read yet is assembled with the whole archive.
        if (!record || archive.missed) return;

        const std::uint64_t first = read.slot + 1, end = archive.next_slot;
        for (std::uint64_t slot = first; images && slot < end; ++slot) {
            const SlotEntry* inner = archive.slots.find(slot);
            if (!inner) continue;
            const auto held = inner->value.object();
            if (held && *held && (*held)->kind == kinds::image && !is_negative((*held)->details().definition))
                pictured.insert((*held)->details().definition);
        }
        containers.insert(inner_containers.begin(), inner_containers.end());
        // The definition stays where it is, without its lists; what was read inside it goes.
        archive.objects.give_back_after(before.objects);
        archive.object_lists.give_back_from(before.lists);
        archive.points.give_back_from(before.points);
        archive.texture_coords.give_back_from(before.texture_coords);
        archive.release(first, end);
        archive.assembled_before = end;
        model.definitions.insert_or_assign(read.slot, std::move(*record));
        assembled.insert(read.slot);
    }

private:
    bool resources_complete = false;
    std::vector<std::uint64_t> inner_containers;  // of the definition being assembled
};

// The definitions and top-level entities of the walk, into `model`, the materials and layers
// already in it; definitions in `as_read` were assembled as they were read. A definition's entity
// list is given back once the definition is assembled, so that the decoded definition grows in
// its place, when nothing can read it again: no other slot holds the same object and no object
// names its slot as an attribute container. False when a definition assembled as read turns out
// to be one that something else reads.
DecodeResult<bool> assemble_definitions(LegacyWalk& walk, DecodedModel& model, const AssembleAsRead* as_read,
                                        const std::function<bool()>& cancel) {
    const LegacyArchive& archive = walk.archive;
    const Conversion conversion{archive, model.material_names};
    std::set<std::uint64_t> pictured;
    // How many slots hold each definition object (a slot holding it holds an object of its kind),
    // and whether any object names a definition's slot as its attribute container. A definition
    // whose object is of another kind is kept whole.
    std::unordered_map<SharedObject, std::size_t> slots_of;
    std::unordered_set<std::uint64_t> definition_slots, containers;
    if (as_read) pictured = as_read->pictured;
    for (const auto& [slot, entry] : archive.slots) {
        const auto object = entry.value.object();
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
    if (as_read)
        for (const std::uint64_t slot : as_read->containers)
            if (definition_slots.contains(slot)) containers.insert(slot);
    for (const auto& [slot, entry] : archive.slots) {
        if (cancel && cancel()) return std::unexpected(cancelled());
        const auto object = entry.value.object();
        if (!object || !*object || is_negative(slot) || !is_definition_slot(entry)) continue;
        const LegacyObject& definition = **object;
        const auto found = slots_of.find(&definition);
        const bool alone = found != slots_of.end() && found->second == 1 && !containers.contains(slot);
        if (as_read && as_read->assembled.contains(slot)) {
            if (!alone) return false;
            model.definitions.at(slot).is_5507_2 = pictured.contains(slot);
            continue;
        }
        DefinitionRecord record = TRY(definition_record(definition, conversion, cancel));
        record.is_5507_2 = pictured.contains(slot);
        if (alone) walk.archive.objects.drop_lists(&definition);
        model.definitions.insert_or_assign(slot, std::move(record));
    }
    TRY(assemble_entities(model.root.entities, walk.root_entities, conversion, cancel));
    return true;
}

}  // namespace

namespace {

// The model of an older file; with `as_read`, definitions are assembled as the walk reads them
// (and nothing when the file must be read again keeping every object: `as_read->read_again`).
std::expected<DecodedModel, SkpErrorPtr> decode_walked(const SkpHeader& header, std::int32_t major,
                                                       const std::function<bool()>& cancel, AssembleAsRead* as_read) {
    auto walk = reader::walk_archive(header.data, header.length, major, header.header_length, cancel, as_read);
    if (as_read && as_read->read_again) return DecodedModel{};
    if (!walk) return std::unexpected(staged(texts::walk_failed, SkpStage::LegacyWalk, &walk.error()));

    DecodedModel model = as_read ? std::move(as_read->model) : DecodedModel{};
    model.version_text = "{" + header.version + "}";
    if (!as_read)
        if (auto assembled = assemble_resources(*walk, model, cancel); !assembled)
            return std::unexpected(staged(texts::assembly_failed, SkpStage::LegacyDefs, &assembled.error()));
    auto assembled = assemble_definitions(*walk, model, as_read, cancel);
    if (!assembled) return std::unexpected(staged(texts::assembly_failed, SkpStage::LegacyDefs, &assembled.error()));
    if (!*assembled) {
        as_read->read_again = true;
        return DecodedModel{};
    }

    DecodedModel::LegacyReading reading{walk->slot_base, walk->attempts, false};
    if (auto scenes = pages::read_scene_pages(header.data, header.length, *walk)) {
        model.scenes = std::move(*scenes);
    } else {
        auto recovered = pages::recovery::recover_pages(header.data, header.length, walk->archive.cursor.position, major,
                                                        walk->archive, cancel);
        if (!recovered && !(as_read && walk->archive.released_read))
            return std::unexpected(staged(texts::assembly_failed, SkpStage::LegacyDefs, &recovered.error()));
        if (recovered) model.scenes = std::move(*recovered);
        reading.scenes_recovered = true;
    }
    if (as_read && walk->archive.released_read) {
        as_read->read_again = true;
        return DecodedModel{};
    }
    model.style_colours = walk->style_colours;
    model.warnings = walk->archive.warnings;
    model.legacy_reading = reading;
    return model;
}

}  // namespace

std::expected<DecodedModel, SkpErrorPtr> decode_legacy(const SkpHeader& header, zip::ExtractionBudget& budget) {
    if (header.major > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return std::unexpected(staged(texts::major_out_of_range, SkpStage::Header, nullptr));
    const auto major = static_cast<std::int32_t>(header.major);
    const std::function<bool()> cancel = budget.cancel;
    {
        AssembleAsRead as_read;
        auto model = decode_walked(header, major, cancel, &as_read);
        if (!model || !as_read.read_again) return model;
    }
    // A given-back object was read again: the file read once more, every object kept to the end.
    return decode_walked(header, major, cancel, nullptr);
}

}  // namespace korvel_skp::decode::legacy
