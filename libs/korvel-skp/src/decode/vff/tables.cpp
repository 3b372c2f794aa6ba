// Definitions, the layer and material name tables and the model's dictionaries.

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_skp/decode/vff.hpp"

namespace korvel_skp::decode::vff {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;

std::string hex_upper(Bytes bytes) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The identifier in a 1500 payload: the 1502 record it starts with, or the payload itself.
DecodeResult<std::uint64_t> table_id(Bytes payload) {
    Bytes value = payload;
    if (payload.size() >= 6 && le16(payload, 0) == 1502 && le32(payload, 2) <= payload.size() - 6)
        value = payload.subspan(6, le32(payload, 2));
    return TRY(integer_payload(value)).value_or(0);
}

DecodeResult<void> read_definition(const VffNode& record, std::map<std::uint64_t, DefinitionRecord>& definitions) {
    DefinitionRecord definition;
    for (const VffNode& child : record.children) {
        if (child.is(5507) && !child.payload.empty()) {
            const auto value = *TRY(integer_payload(child.payload));
            definition.is_5507_2 = value == 2;
            definition.is_5507_1 = value == 1;
        } else if (child.is(5501) && child.payload.size() == 16) {
            definition.guid = hex_upper(child.payload);
        } else if (child.is(5502)) {
            definition.name = records::text_of(child.payload);
        } else if (child.is(7000)) {
            Bytes run = child.payload;
            while (run.size() >= 6 && le32(run, 2) <= run.size() - 6) {
                const std::uint16_t type = le16(run, 0);
                const Bytes value = run.subspan(6, le32(run, 2));
                run = run.subspan(6 + value.size());
                if (value.empty()) continue;
                if (type == 7005) definition.flag_7005 = *TRY(integer_payload(value)) == 1;
                if (type == 7006) definition.flag_7006 = *TRY(integer_payload(value)) == 1;
            }
        }
    }
    TRY(walk_entities(record.children, definition.entities));
    if (const auto id = TRY(entity_id(record))) definitions.insert_or_assign(*id, std::move(definition));
    return {};
}

}  // namespace

DecodeResult<void> walk_definitions(Nodes records, std::map<std::uint64_t, DefinitionRecord>& definitions) {
    for (const VffNode& record : records) {
        if (record.is(5500)) TRY(read_definition(record, definitions));
        TRY(walk_definitions(record.children, definitions));
    }
    return {};
}

DecodeResult<void> walk_layers(Nodes records, std::map<std::uint64_t, std::string>& layer_names,
                               std::map<std::string, bool>& layer_flags) {
    for (const VffNode& record : records) {
        if (record.is(15001)) {
            for (const VffNode& layer : record.children) {
                if (!layer.is(15500)) continue;
                const VffNode* name_record = find_first(layer.children, 15501);
                if (!name_record) continue;
                const std::string name = records::text_of(name_record->payload);
                if (const VffNode* identity = find_first(layer.children, 1500); identity && !identity->payload.empty())
                    layer_names.insert_or_assign(TRY(table_id(identity->payload)), name);
                if (const VffNode* flag = find_first(layer.children, 15502); flag && !flag->payload.empty())
                    layer_flags.insert_or_assign(name, flag->payload[0] == 1);
            }
        }
        TRY(walk_layers(record.children, layer_names, layer_flags));
    }
    return {};
}

DecodeResult<void> walk_material_names(Nodes records, std::map<std::uint64_t, std::string>& material_names) {
    for (const VffNode& record : records) {
        if (record.is(13000)) {
            const VffNode* identity = find_first(record.children, 1500);
            const VffNode* name = find_first(record.children, 13004);
            if (identity && !identity->payload.empty() && name)
                material_names.insert_or_assign(TRY(table_id(identity->payload)), records::text_of(name->payload));
        }
        TRY(walk_material_names(record.children, material_names));
    }
    return {};
}

void read_model_dictionaries(const VffNode& record, AttributeDictionaries& dictionaries) {
    const VffNode* model = find_first(record.children, 5000);
    if (!model) return;
    for (const VffNode& block : model->children)
        if (block.is(2000))
            for (const VffNode& child : block.children)
                if (child.is(1500)) records::walk_tree(child.payload, dictionaries, 0);
}

}  // namespace korvel_skp::decode::vff
