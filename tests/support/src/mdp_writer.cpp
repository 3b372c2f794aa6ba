/*
 * Produces the XML text of model and element documents, home views, and small stores for tests.
 * Optional parts that hold no value leave no trace in the output, so a test can try each absence
 * on its own. Most values pass through escape, while a few fields are inserted verbatim and have
 * to be well-formed already. MdpBuilder can grow its index to a wanted size by adding element
 * documents.
 */
#include "korvel_testkit/mdp_writer.hpp"

#include "korvel_testkit/vuve_project.hpp"
#include "korvel_testkit/zres_writer.hpp"

namespace korvel_testkit::mdp {

namespace {

using vuve::escape;

// Starts with the separating space, so calls can be chained straight after a tag name. Only the
// value is escaped; name must already be valid XML.
std::string attribute(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + escape(value) + "\"";
}

}  // namespace

std::string ModelDocument::text() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PublisherItem";
    if (format_version) out += attribute("vuveFile_FormatVersion", *format_version);
    out += attribute("id", id) + ">\n";
    if (restricted_navigation) out += "<RestrictedNavigation>" + escape(*restricted_navigation) + "</RestrictedNavigation>\n";
    if (converter_version) out += "<Converter" + attribute("version", *converter_version) + "/>\n";
    if (authoring_version) out += "<ACVersion>" + escape(*authoring_version) + "</ACVersion>\n";
    if (!stories.empty()) {
        out += "<Stories>\n";
        for (const Story& story : stories) {
            out += "<Story" + attribute("number", story.number) + attribute("name", story.name);
            if (story.level) out += attribute("level", *story.level);
            out += "/>\n";
        }
        out += "</Stories>\n";
    }
    if (background) out += "<Background>" + escape(*background) + "</Background>\n";
    // home_view carries markup and goes in unescaped, as extra does below.
    out += home_view;
    if (bounding_box) out += "<ModelBoundingBox>" + escape(*bounding_box) + "</ModelBoundingBox>\n";
    if (renovation_filter) out += "<View><Settings" + attribute("renovationFilter", *renovation_filter) + "/></View>\n";
    return out + extra + "</PublisherItem>\n";
}

namespace {

// An index entry's bytes: u32 name length, the name, u64 carried, u64 length, u64 offset, the
// 40-byte carried block.
constexpr std::uint64_t entry_bytes(std::uint64_t name_bytes) { return 4 + name_bytes + 8 + 8 + 8 + 40; }

}  // namespace

// Depends on name lengths and the tail, not on member contents. A 40-byte name counts 4 + 40 + 8 +
// 8 + 8 + 40 = 108 bytes.
std::uint64_t MdpBuilder::index_size() const {
    std::uint64_t size = members_.options.index_tail.size();
    for (std::size_t i = 0; i < members_.size(); ++i) size += entry_bytes(members_.member(i).name.size());
    return size;
}

// Stops once the index has at least index_bytes, so it can overshoot by less than one entry and
// adds none if the size is already met. With 108-byte entries, going from 700 to 1000 takes three,
// ending at 1024. Ids count up from first, which has to be chosen clear of ids already in use.
MdpBuilder& MdpBuilder::padded_to_index_size(std::uint64_t index_bytes, std::uint64_t first) {
    for (std::uint64_t n = first, size = index_size(); size < index_bytes; ++n) {
        const ElementDocument document{.id = vuve::guid_text(n)};
        size += entry_bytes(document.id.size() + 4);  // the name ends in ".xml"
        element(document);
    }
    return *this;
}

std::string home_view(std::string_view attributes, std::string_view translate, std::string_view rotate) {
    return "<HomeView " + std::string(attributes) + "><KeyFrame><Translate " + std::string(translate) +
           "/><Rotate " + std::string(rotate) + "/></KeyFrame></HomeView>\n";
}

// extra_attributes follows the type attribute directly, so it has to bring its own leading space.
std::string ElementDocument::text() const {
    std::string out = "<Elem" + attribute("id", id) + attribute("name", name) + attribute("layer", layer) +
                      attribute("floornum", floornum) + attribute("type", type) + extra_attributes + ">";
    if (!blocks.empty()) {
        out += "\n<VUVeInfo>\n";
        for (const Block& block : blocks) {
            out += "<Block" + attribute("name", block.name) + ">\n";
            for (const Info& info : block.infos)
                out += "<Info" + attribute("key", info.key) + attribute("value", info.value) +
                       attribute("unit", info.unit) + "/>\n";
            out += "</Block>\n";
        }
        out += "</VUVeInfo>\n";
    }
    return out + "</Elem>\n";
}

// Passing an empty value still adds the member; only nullopt leaves it out. Export.bin is added in
// either case, so the store has at least one member.
Bytes legacy_store(std::optional<std::string_view> metadata_xml, std::optional<Bytes> settings_bin) {
    zres::StoreBuilder store;
    if (metadata_xml) store.add("Metadata.xml", ascii(*metadata_xml));
    if (settings_bin) store.add("Settings.bin", *settings_bin);
    store.add("Export.bin", ascii("geometry"));
    return store.build();
}

}  // namespace korvel_testkit::mdp
