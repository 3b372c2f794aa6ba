/*
 * Builds JSON Schema values and joins them into one document. A SchemaContext collects shared
 * types: place stores a type's definition once and hands back a $ref to it, and finish_root moves
 * the collected definitions under the root. The free functions work on plain JSON values, adding
 * properties, allowing null or tagging an operation. The order of calls on an object shows in its
 * required list.
 */
#include "korvel_control/schema.hpp"

#include <algorithm>
#include <utility>

#include "schema_types.hpp"

namespace korvel_control::schema {

namespace {

// Handles both spellings of type: a single name, or a list such as ["string", "null"].
bool is_null_type(const json::Value& type) {
    if (const std::string* text = type.if_string()) return *text == "null";
    if (const json::Array* types = type.if_array())
        return std::ranges::any_of(*types, [](const json::Value& t) {
            const std::string* text = t.if_string();
            return text && *text == "null";
        });
    return false;
}

bool contains_null(const json::Array& values) {
    return std::ranges::any_of(values, [](const json::Value& v) { return v.is_null(); });
}

// An "anyOf" that already offers null among its members.
bool any_of_with_null(const json::Object& object) {
    // With further keys beside anyOf the object does not count, since those keys could still
    // refuse null.
    if (object.size() != 1) return false;
    const json::Value* any_of = object.find("anyOf");
    const json::Array* members = any_of ? any_of->if_array() : nullptr;
    if (!members) return false;
    return std::ranges::any_of(*members, [](const json::Value& member) {
        // A member without a type of its own, such as a $ref, is not followed and counts as not
        // offering null.
        const json::Value* type = member.get("type");
        return type && is_null_type(*type);
    });
}

}  // namespace

json::Value SchemaContext::place(std::string_view type_path, std::string_view name, Builder build) {
    auto known = type_names_.find(type_path);
    // The type path is the identity. The first name given for it becomes the definition name, and
    // names passed later for the same path are ignored.
    if (known == type_names_.end())
        known = type_names_.emplace(std::string(type_path), std::string(name)).first;
    const std::string& definition = known->second;

    // With the definitions path "/$defs", a definition named Target gives "#/$defs/Target".
    std::string reference = "#";
    reference += definitions_path;
    reference += '/';
    reference += definition;

    if (!definitions_.contains(definition)) {
        // The placeholder marks the definition as under way, so a reference to the same type
        // made while it is built does not build it again.
        definitions_.insert_or_assign(definition, false);
        // build may come back to place for nested types, so definitions_ can grow during this
        // call.
        json::Value built = build(*this);
        definitions_.insert_or_assign(definition, std::move(built));
    }

    json::Object ref;
    ref.insert_or_assign("$ref", std::move(reference));
    return ref;
}

json::Value SchemaContext::finish_root(json::Value root, std::string_view name) {
    json::Object* object = root.if_object();
    // A boolean schema has no keys to hold a title or definitions and goes back unchanged.
    if (!object) return root;
    if (!object->contains("title")) object->insert_or_assign("title", name);
    object->insert_or_assign("$schema", draft_2020_12);
    if (!definitions_.empty()) {
        // The definitions path is "/$defs": one key of the root.
        const std::string_view key = definitions_path.substr(1);
        json::Value& defs = (*object)[key];
        // Definitions the root already holds stay, unless a collected one has the same name.
        if (!defs.is_object()) defs = json::Object{};
        for (json::Member& member : definitions_.members())
            defs.if_object()->insert_or_assign(std::move(member.key), std::move(member.value));
        definitions_ = json::Object{};
    }
    return root;
}

// Widens a schema so that null fits too. A type list, enum or plain anyOf that already offers null
// gets no second one.
json::Value with_null(SchemaContext&, json::Value fragment) {
    if (const bool* accepts = fragment.if_bool()) {
        // true already accepts null. false accepts nothing, so null becomes the one allowed value.
        if (*accepts) return fragment;
        json::Object null_only;
        null_only.insert_or_assign("type", "null");
        return null_only;
    }
    json::Object* object = fragment.if_object();
    if (!object) return fragment;
    if (any_of_with_null(*object)) return fragment;

    // Adding null to type is not enough here, because these keywords could still refuse it. The
    // fragment becomes one branch instead: {"$ref": X} turns into {"anyOf": [{"$ref": X}, {"type":
    // "null"}]}.
    for (std::string_view combining : {"if", "allOf", "anyOf", "oneOf", "$ref"}) {
        if (!object->contains(combining)) continue;
        json::Object null_only;
        null_only.insert_or_assign("type", "null");
        json::Array members;
        // object points into fragment, so it must not be used after this move.
        members.push_back(std::move(fragment));
        members.push_back(std::move(null_only));
        json::Object any_of;
        any_of.insert_or_assign("anyOf", std::move(members));
        return any_of;
    }

    // "integer" becomes ["integer", "null"].
    if (json::Value* type = object->find("type")) {
        if (const std::string* text = type->if_string()) {
            if (*text != "null") {
                json::Array types;
                types.push_back(std::move(*type));
                types.emplace_back("null");
                *type = std::move(types);
            }
        } else if (json::Array* types = type->if_array()) {
            if (!is_null_type(*type)) types->emplace_back("null");
        }
    }
    // const and enum restrict the value apart from type, so they must admit null as well: const
    // "a" becomes enum ["a", null].
    if (json::Value* constant = object->find("const")) {
        json::Value value = std::move(*constant);
        object->erase("const");
        if (!value.is_null()) {
            json::Array allowed;
            allowed.push_back(std::move(value));
            allowed.emplace_back(nullptr);
            object->insert_or_assign("enum", std::move(allowed));
        }
    } else if (json::Value* allowed = object->find("enum")) {
        if (json::Array* values = allowed->if_array(); values && !contains_null(*values))
            values->emplace_back(nullptr);
    }
    return fragment;
}

void set_description(json::Value& fragment, std::string_view text) {
    // Empty text keeps a description that is already there.
    if (text.empty()) return;
    if (json::Object* object = fragment.if_object()) object->insert_or_assign("description", text);
}

// Creates properties and required on first use. The property is written either way; optional
// decides just whether its name also goes into required.
void add_property(json::Value& object, std::string_view name, bool optional, json::Value field) {
    json::Object* schema = object.if_object();
    if (!schema) return;
    json::Value& properties = (*schema)[std::string_view("properties")];
    if (!properties.is_object()) properties = json::Object{};
    properties.if_object()->insert_or_assign(std::string(name), std::move(field));
    if (optional) return;
    json::Value& required = (*schema)[std::string_view("required")];
    if (!required.is_array()) required = json::Array{};
    required.if_array()->push_back(name);
}

json::Value choice_value(std::string_view value) {
    json::Object choice;
    choice.insert_or_assign("type", "string");
    choice.insert_or_assign("const", value);
    return choice;
}

json::Value document() {
    try {
        SchemaContext context;
        return context.build_root<Command>();
    } catch (...) {
        // Only memory can run out here; the capabilities reply still goes out, without a schema.
        return nullptr;
    }
}

namespace detail {

// An empty format is left out. unsigned_minimum states the lower bound that a type name such as
// "integer" does not carry.
json::Value fragment(std::string_view type, std::string_view format, bool unsigned_minimum) {
    json::Object object;
    object.insert_or_assign("type", type);
    if (!format.empty()) object.insert_or_assign("format", format);
    if (unsigned_minimum) object.insert_or_assign("minimum", 0);
    return object;
}

json::Value fixed_array(json::Value items, std::size_t length) {
    json::Object object;
    object.insert_or_assign("type", "array");
    object.insert_or_assign("items", std::move(items));
    // Equal bounds fix the length: with 2, an array of one or three items does not fit.
    object.insert_or_assign("minItems", length);
    object.insert_or_assign("maxItems", length);
    return object;
}

json::Value list(json::Value items) {
    json::Object object;
    object.insert_or_assign("type", "array");
    object.insert_or_assign("items", std::move(items));
    return object;
}

}  // namespace detail

namespace build {

json::Value closed_object() {
    json::Object object;
    object.insert_or_assign("type", "object");
    // Closes the object to undeclared keys, so an argument that is not added to properties will
    // not validate.
    object.insert_or_assign("additionalProperties", false);
    return object;
}

// object must already hold a JSON object, such as closed_object returns.
void tag(json::Value& object, std::string_view key, std::string_view name) {
    json::Object& schema = *object.if_object();
    json::Value& properties = schema[std::string_view("properties")];
    if (!properties.is_object()) properties = json::Object{};
    properties.if_object()->insert_or_assign(std::string(key), choice_value(name));
    json::Value& required = schema[std::string_view("required")];
    if (!required.is_array()) required = json::Array{};
    json::Array& names = *required.if_array();
    // The key goes to the front although arguments may have been added earlier: ["session"]
    // becomes ["op", "session"].
    names.insert(names.begin(), json::Value(key));
}

// oneOf asks for exactly one match, so the members must exclude each other; the constant that tag
// writes can do that.
json::Value one_of(json::Array members, std::string_view text) {
    json::Value schema = json::Object{};
    schema.if_object()->insert_or_assign("oneOf", std::move(members));
    set_description(schema, text);
    return schema;
}

}  // namespace build

}  // namespace korvel_control::schema
