// Definitions, the layer and material name tables and the model's dictionaries.

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_skp/decode/vff.hpp"

namespace korvel_skp::decode::vff {

namespace {


// The identifier in a 1500 payload (an empty one is 0).
DecodeResult<std::uint64_t> table_id(Bytes payload) {
    return TRY(integer_payload(records::identifier_bytes(payload))).value_or(0);
}

// Collects the fields from the direct children, then the entities, and stores the result last. A
// record without an identifier is still read in full, so its errors count, but nothing is stored
// for it.
DecodeResult<void> read_definition(const VffNode& record, std::map<std::uint64_t, DefinitionRecord>& definitions) {
    DefinitionRecord definition;
    for (const VffNode& child : record.children) {
        // The test for an empty payload guards the dereference below, as integer_payload can
        // succeed without holding a number.
        if (child.is(5507) && !child.payload.empty()) {
            const auto value = *TRY(integer_payload(child.payload));
            // Both flags are set from each such child, so the last one decides, and a value such
            // as 3 clears both.
            definition.is_5507_2 = value == 2;
            definition.is_5507_1 = value == 1;
        } else if (child.is(5501) && child.payload.size() == 16) {
            definition.guid = records::hex_text(child.payload);
        } else if (child.is(5502)) {
            definition.name = records::text_of(child.payload);
        } else if (child.is(7000)) {
            // The callback cannot return an error to this function, so the first failure is
            // carried out in this variable and the records after it are ignored.
            std::optional<DecodeError> failure;
            records::for_each_record(child.payload, [&](std::uint16_t type, Bytes value) {
                if (value.empty() || failure || (type != 7005 && type != 7006)) return;
                auto number = integer_payload(value);
                if (!number) failure = number.error();
                else (type == 7005 ? definition.flag_7005 : definition.flag_7006) = **number == 1;
            });
            if (failure) return std::unexpected(*failure);
        }
    }
    TRY(walk_entities(record.children, definition.entities));
    definition.entities.fit();
    // The definition is moved into the map, so this has to follow every use of it. A later record
    // with the same identifier replaces the earlier one.
    if (const auto id = TRY(entity_id(record))) definitions.insert_or_assign(*id, std::move(definition));
    return {};
}

// Names are keyed by identifier but flags by name, so layers that share a name share one flag and
// the last one read decides. A layer without a name record is skipped, and one without an
// identifier can still set a flag.
DecodeResult<void> read_layers(const VffNode& record, std::map<std::uint64_t, std::string>& layer_names,
                               std::map<std::string, bool>& layer_flags) {
    for (const VffNode& layer : record.children) {
        if (!layer.is(15500)) continue;
        const auto name_record = find_first(layer.children, 15501);
        if (!name_record) continue;
        const std::string name = records::text_of(name_record->payload);
        if (const auto identity = find_first(layer.children, 1500); identity && !identity->payload.empty())
            layer_names.insert_or_assign(TRY(table_id(identity->payload)), name);
        if (const auto flag = find_first(layer.children, 15502); flag && !flag->payload.empty())
            layer_flags.insert_or_assign(name, flag->payload[0] == 1);
    }
    return {};
}

// Needs both the identifier and the name; a record that lacks either is passed over without an
// error, and a repeated identifier takes the later name.
DecodeResult<void> read_material_name(const VffNode& record, std::map<std::uint64_t, std::string>& material_names) {
    const auto identity = find_first(record.children, 1500);
    const auto name = find_first(record.children, 13004);
    if (identity && !identity->payload.empty() && name)
        material_names.insert_or_assign(TRY(table_id(identity->payload)), records::text_of(name->payload));
    return {};
}

// A record the tables take, read; false when its reader failed, with the failure in `failure`.
[[gnu::noinline]] bool take_table(std::uint16_t type, Bytes body, std::uint64_t offset, TableTargets& t,
                                  std::optional<DecodeError>& failure) {
    // Starts out as success, so the scene case and types outside the switch end as read.
    DecodeResult<void> read;
    switch (type) {
    case 15001: read = read_layers(records::node_of(type, body, offset), t.layer_names, t.layer_flags); break;
    case 13000: read = read_material_name(records::node_of(type, body, offset), t.material_names); break;
    case 5500: read = read_definition(records::node_of(type, body, offset), t.definitions); break;
    case 519:
        // Only the first such record is kept; later ones leave it untouched.
        if (!t.first_scene) t.first_scene = records::node_of(type, body, offset);
        break;
    default: break;
    }
    if (read) return true;
    failure = std::move(read.error());
    return false;
}

// Must name the same types as the switch in take_table, otherwise walk_tables would pass over a
// root record that the switch can read. The set in table_types lists the same four.
bool taken_by_tables(std::uint16_t type) { return type == 15001 || type == 13000 || type == 5500 || type == 519; }

}  // namespace

// Visits a record before its children and goes on below a definition too, so nested definitions
// are stored after the one around them. The first error ends the whole walk, as in the two walks
// below.
DecodeResult<void> walk_definitions(const VffNode& tree, std::map<std::uint64_t, DefinitionRecord>& definitions) {
    if (tree.is(5500)) TRY(read_definition(tree, definitions));
    for (const VffNode& child : tree.children) TRY(walk_definitions(child, definitions));
    return {};
}

DecodeResult<void> walk_layers(const VffNode& tree, std::map<std::uint64_t, std::string>& layer_names,
                               std::map<std::string, bool>& layer_flags) {
    if (tree.is(15001)) TRY(read_layers(tree, layer_names, layer_flags));
    for (const VffNode& child : tree.children) TRY(walk_layers(child, layer_names, layer_flags));
    return {};
}

DecodeResult<void> walk_material_names(const VffNode& tree, std::map<std::uint64_t, std::string>& material_names) {
    if (tree.is(13000)) TRY(read_material_name(tree, material_names));
    for (const VffNode& child : tree.children) TRY(walk_material_names(child, material_names));
    return {};
}

const records::TypeSet table_types{15001, 13000, 5500, 519};

// Reads the root and then the marked records in one pass, in the order of `marks`. Each mark must
// point at the header of a whole record inside the body of `tree`, since neither the pointer nor
// the stored length is checked here. On an error the targets keep what was read before it.
DecodeResult<void> walk_tables(const VffNode& tree, std::span<const std::uint8_t* const> marks, TableTargets& targets) {
    std::optional<DecodeError> fused;
    bool read = !taken_by_tables(tree.type) || take_table(tree.type, tree.body(), tree.offset, targets, fused);
    const std::uint8_t* const base = tree.body().data();
    for (std::size_t i = 0; read && i < marks.size(); ++i) {
        const std::uint8_t* const at = marks[i];
        // Mark positions are relative to the body, which starts one header after the tree's own
        // offset. A record at the very start of the body thus lies at tree.offset + header_bytes.
        const std::uint64_t offset = tree.offset + records::header_bytes + static_cast<std::uint64_t>(at - base);
        read = take_table(records::header_type(at), Bytes(at + records::header_bytes, records::header_length(at)), offset, targets,
                          fused);
    }
    if (read) return {};
    // The walks one after another decide which failure is reported, as each stops at its first.
    std::map<std::uint64_t, std::string> layer_names, material_names;
    std::map<std::string, bool> layer_flags;
    std::map<std::uint64_t, DefinitionRecord> definitions;
    // Runs into throwaway maps just to find the error to report. If a bad definition stands before
    // a bad layer, the single pass stops at the definition, yet the layer's error is returned,
    // because layers are walked first. The error of the single pass is returned only if all three
    // walks succeed.
    TRY(walk_layers(tree, layer_names, layer_flags));
    TRY(walk_material_names(tree, material_names));
    TRY(walk_definitions(tree, definitions));
    return std::unexpected(std::move(*fused));
}

// Follows the path 5000, 2000, 1500: the first model record, then each 2000 block in it and each
// 1500 child of those. All of them add to the same dictionaries, which stay unchanged when there
// is no model record.
void read_model_dictionaries(const VffNode& record, AttributeDictionaries& dictionaries) {
    const auto model = find_first(record.children, 5000);
    if (!model) return;
    for (const VffNode& block : model->children)
        if (block.is(2000))
            for (const VffNode& child : block.children)
                if (child.is(1500)) records::walk_tree(child.payload, dictionaries, 0);
}

}  // namespace korvel_skp::decode::vff
