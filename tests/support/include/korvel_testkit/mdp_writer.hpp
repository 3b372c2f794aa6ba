#pragma once
// Fixture writer for a 3D model's metadata package (its `mdp` member): a BXPK package of XML
// documents named by GUID, the model's own document (publication fields, stories, background,
// home view, bounding box, view settings) and one properties document per element. Texts are
// written by hand, field by field, never through the readers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_testkit/bxpk_writer.hpp"
#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::mdp {

struct Story {
    std::string number;
    std::string name;
    std::optional<std::string> level;
};

// A PublisherItem root holding, in this order and each only when given: RestrictedNavigation,
// Converter, ACVersion, Stories, Background, HomeView (written as is), ModelBoundingBox,
// View/Settings with the renovation filter, then `extra` as is.
struct ModelDocument {
    std::string id;
    std::optional<std::string> format_version = "1.1";
    std::optional<std::string> restricted_navigation;
    std::optional<std::string> converter_version;
    std::optional<std::string> authoring_version;
    std::vector<Story> stories;
    std::optional<std::string> background;
    std::string home_view;
    std::optional<std::string> bounding_box;
    std::optional<std::string> renovation_filter;
    std::string extra;
    std::string text() const;
};

// A HomeView element with a KeyFrame of one Translate and one Rotate.
std::string home_view(std::string_view attributes, std::string_view translate, std::string_view rotate);

struct Info {
    std::string key;
    std::string value;
    std::string unit;
};
struct Block {
    std::string name;
    std::vector<Info> infos;
};

// An Elem root with its five attributes (and `extra_attributes` as is), then one VUVeInfo with
// the blocks when there are any.
struct ElementDocument {
    std::string id;
    std::string name = "Element";
    std::string layer = "0";
    std::string floornum = "0";
    std::string type = "WAL2";
    std::string extra_attributes;
    std::vector<Block> blocks;
    std::string text() const;
};

// The package: members in the order added.
class MdpBuilder {
public:
    MdpBuilder& model(const ModelDocument& document) { return add(document.id + ".xml", document.text()); }
    MdpBuilder& element(const ElementDocument& document) { return add(document.id + ".xml", document.text()); }
    MdpBuilder& add(std::string_view name, std::string_view text) { return add(name, ascii(text)); }
    MdpBuilder& add(std::string_view name, Bytes bytes) {
        members_.add(name, std::move(bytes));
        return *this;
    }
    // Adds element documents, named by GUIDs counting up from `first` (as `vuve::guid_text`
    // writes them), until the package's member index holds at least `index_bytes` bytes: a model
    // with so many elements that its index passes that size. A document's entry takes 108 bytes,
    // so the 8 MiB index limit is passed at about 77,670 documents.
    MdpBuilder& padded_to_index_size(std::uint64_t index_bytes, std::uint64_t first = 0x70'0000'0000);
    // The size of the member index as written: one entry per member and the index tail.
    std::uint64_t index_size() const;
    bxpk::BxpkBuilder& members() { return members_; }
    Bytes build() const { return members_.build(); }

private:
    bxpk::BxpkBuilder members_;
};

// A legacy model store holding "Metadata.xml" (when given) and "Settings.bin" (when given).
Bytes legacy_store(std::optional<std::string_view> metadata_xml, std::optional<Bytes> settings_bin);

}  // namespace korvel_testkit::mdp
