/*
 * Finds a label for an instance in its attribute dictionaries, searching either the two
 * instance-set ones or all the others.
 */
#include "korvel_skp/decode/vff/attributes.hpp"
#include "korvel_skp/zip/extraction.hpp"

namespace korvel_skp::zip::extraction {

std::optional<std::string> dictionary_label(const decode::InstanceRecord& instance, bool instance_sets) {
    for (const auto& [name, entries] : instance.dictionaries) {
        // With `instance_sets` true only these two names pass, with false only the rest.
        if ((name == "SU_InstanceSet" || name == "dynamic_attributes") != instance_sets) continue;
        for (const char* key : {"name", "label", "code"}) {
            const auto found = entries.find(key);
            if (found == entries.end()) continue;
            std::string text = decode::vff::attributes::value_text(found->second);
            // An empty text counts as absent, so the next key, then the next dictionary, is tried.
            if (!text.empty()) return text;
        }
    }
    return std::nullopt;
}

std::optional<std::string> read_instance_set(const decode::InstanceRecord& instance) { return dictionary_label(instance, true); }

}  // namespace korvel_skp::zip::extraction
