// The road of a packaged model: the package's members, the records of "model.dat" and what is
// gathered beside them, into one decoded model.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "korvel_base/bytes.hpp"
#include "korvel_base/parallel.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_skp/decode.hpp"
#include "korvel_skp/decode/legacy.hpp"
#include "korvel_skp/decode/vff.hpp"
#include "korvel_skp/decode/vff/pages_dimensions.hpp"
#include "korvel_skp/decode/vff/records.hpp"
#include "korvel_skp/decode/vff/shadow.hpp"

namespace korvel_skp::decode {

namespace {

using vff::Bytes;
namespace records = vff::records;
namespace pages = vff::pages_dimensions;

constexpr std::string_view model_member = "model.dat";
constexpr std::string_view meta_member = "meta/meta.dat";
constexpr std::size_t material_name_minimum = 22;
constexpr std::size_t style_name_minimum = 17;
constexpr std::uint64_t meta_depth = 64;

std::string lossy(std::string_view bytes) { return korvel_base::utf8::decode_lossy(bytes); }

std::string last_component(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// The extraction rules of optional content: a member that is missing or unreadable is absent,
// a budget overrun or a cancellation ends the decoding.
struct Package {
    const zip::Container& container;
    zip::ExtractionBudget& budget;

    bool has(std::string_view name) const {
        return std::find(container.members.begin(), container.members.end(), name) != container.members.end();
    }
    // A member that exists and extracts; fails only on a budget overrun or a cancellation.
    std::expected<std::optional<std::vector<std::uint8_t>>, SkpErrorPtr> take(std::string_view name) const {
        const auto entry = zip::locate_entry(container.archive, name);
        if (!entry) return std::optional<std::vector<std::uint8_t>>{};
        auto bytes = zip::extract_entry(container.archive, *entry, budget);
        if (bytes) return std::optional<std::vector<std::uint8_t>>(std::move(*bytes));
        if (bytes.error() == SkpErrorKind::OutputLimit || bytes.error() == SkpErrorKind::Cancelled)
            return std::unexpected(error_with_context(korvel_base::bytes::of_text(name), bytes.error()));
        return std::optional<std::vector<std::uint8_t>>{};
    }
};

SharedBytes share(std::vector<std::uint8_t> bytes) { return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)); }

// The texture bytes of a material, searched beside its description.
std::expected<void, SkpErrorPtr> find_texture(const Package& package, const std::string& member,
                                              const vff::shadow::MaterialDescription& description, Texture& texture) {
    const std::string folder = member.substr(0, member.rfind('/')) + "/";
    const std::string& file = description.texture->file_name;
    if (!file.empty()) {
        if (auto bytes = TRY(package.take(folder + file))) {
            texture.image = share(std::move(*bytes));
            return {};
        }
    }
    for (const std::string& name : package.container.members) {
        if (!name.starts_with(folder) || name == member || name.size() < 5 || name.ends_with(".xml")) continue;
        if (texture.name.empty()) texture.name = last_component(name);
        if (auto bytes = TRY(zip::extract_optional_member(package.container.archive, name, package.budget))) {
            texture.image = share(std::move(*bytes));
            return {};
        }
        break;
    }
    std::string_view stripped = description.image_path;
    while (!stripped.empty() && (stripped.front() == '.' || stripped.front() == '/')) stripped.remove_prefix(1);
    if (stripped.empty()) return {};
    for (const std::string& candidate : {folder + std::string(stripped), std::string(stripped)}) {
        if (auto bytes = TRY(package.take(candidate))) {
            if (texture.name.empty()) texture.name = last_component(candidate);
            texture.image = share(std::move(*bytes));
            return {};
        }
    }
    return {};
}

MaterialRecord material_of(const vff::shadow::MaterialDescription& d) {
    MaterialRecord m;
    m.name = d.name;
    m.transparency = d.opacity;
    if (d.roughness_enabled) m.roughness = d.roughness_factor;
    if (d.metalness_enabled) m.metalness = d.metalness_factor;
    m.color = {static_cast<std::uint32_t>(d.color[0]), static_cast<std::uint32_t>(d.color[1]),
               static_cast<std::uint32_t>(d.color[2]), 255};
    m.texture_mode = static_cast<std::uint32_t>(d.colorize_type);
    m.texture_alt_mode = d.colorized;
    return m;
}

std::uint32_t packed(const std::array<std::uint32_t, 4>& color) {
    return (color[0] & 0xFF) | (color[1] & 0xFF) << 8 | (color[2] & 0xFF) << 16;
}

std::expected<void, SkpErrorPtr> read_materials(const Package& package, DecodedModel& model) {
    for (const std::string& member : package.container.members) {
        if (member.size() < material_name_minimum || !member.starts_with("materials/") || !member.ends_with("material.xml"))
            continue;
        const auto bytes = TRY(package.take(member));
        if (!bytes) continue;
        const auto description = vff::shadow::read_material_xml(*bytes);
        if (!description) continue;
        MaterialRecord record = material_of(*description);
        if (description->texture) {
            Texture texture;
            texture.name = description->texture->file_name;
            texture.width = description->texture->x_scale;
            texture.height = description->texture->y_scale;
            TRY(find_texture(package, member, *description, texture));
            record.texture = std::move(texture);
        }
        const SharedMaterial material = std::make_shared<const MaterialRecord>(std::move(record));
        const std::string_view rest = std::string_view(member).substr(10);
        const std::string folder = lossy(rest.substr(0, rest.find('/')));
        model.materials_by_name.insert_or_assign(material->name, material);
        model.materials_by_folder.insert_or_assign(folder, material);
        if (material->name.starts_with("Layer_")) {
            const std::string layer = material->name.substr(6);
            if (!model.layer_colours.contains(layer)) model.layer_order.push_back(layer);
            model.layer_colours.insert_or_assign(layer, packed(material->color));
            model.layer_flags.insert_or_assign(layer, false);
        }
    }
    return {};
}

std::expected<void, SkpErrorPtr> read_styles(const Package& package, DecodedModel& model) {
    for (const std::string& member : package.container.members) {
        if (!member.starts_with("styles/") || !member.ends_with("style.xml")) continue;
        const auto bytes = TRY(package.take(member));
        if (!bytes) continue;
        const auto description = vff::shadow::read_style_xml(*bytes);
        if (!description) continue;
        StyleRecord style;
        style.name = description->name;
        style.description = description->desc;
        style.front_face_colour = description->item_2002;
        style.back_face_colour = description->item_2003;
        if (member.size() >= style_name_minimum) style.folder = lossy(std::string_view(member).substr(7, member.size() - 17));
        for (const auto& image : description->screen_images) {
            StyleImage entry;
            entry.path = image.path.empty() ? image.file_name : image.path;
            std::string_view rest = entry.path;
            while (rest.starts_with("./")) rest.remove_prefix(2);
            while (rest.starts_with("/")) rest.remove_prefix(1);
            if (rest.empty()) continue;
            for (const std::string& candidate : {"styles/" + style.folder + "/" + std::string(rest), std::string(rest)}) {
                if (auto found = TRY(package.take(candidate))) {
                    entry.bytes = share(std::move(*found));
                    break;
                }
            }
            style.images.push_back(std::move(entry));
        }
        model.styles.push_back(std::move(style));
    }
    return {};
}

// The model's style selection (root record 518): the selected style's folder, the second name
// and the flag, from the last 27000 record.
struct StyleSelection {
    std::string selected;
    std::string second;
    bool flag = false;
};

void read_style_selection(Bytes payload, StyleSelection& model_selection) {
    records::for_each_record(payload, [&](std::uint16_t type, Bytes selection_payload) {
        if (type != 27000) return;
        StyleSelection selection;
        std::vector<std::pair<Bytes, std::string>> pairs;
        std::optional<Bytes> selected;
        records::for_each_record(selection_payload, [&](std::uint16_t child, Bytes p) {
            switch (child) {
            case 27004:
                selection.flag = !p.empty() && p[0] != 0;
                break;
            case 27003:
                records::for_each_record(p, [&](std::uint16_t t, Bytes style) {
                    if (t != 27500) return;
                    if (const auto name = records::find_record(style, 27503)) selection.second = records::text_of(*name);
                });
                break;
            case 27001:
                records::for_each_record(p, [&](std::uint16_t t, Bytes style) {
                    if (t != 27500) return;
                    const auto name = records::find_record(style, 27503);
                    const auto identity = records::find_record(style, 1500);
                    const auto key = identity ? records::find_record(*identity, 1502) : std::nullopt;
                    if (name && key) pairs.emplace_back(*key, records::text_of(*name));
                });
                break;
            case 27002:
                selected = p;
                break;
            default:
                break;
            }
        });
        if (selected)
            for (const auto& [key, name] : pairs)
                if (key.size() == selected->size() && std::equal(key.begin(), key.end(), selected->begin()))
                    selection.selected = name;
        model_selection = std::move(selection);
    });
}

bool scene_refers_to(const DecodedModel& model, std::uint64_t id) {
    return std::any_of(model.scenes.begin(), model.scenes.end(), [&](const ScenePage& page) {
        const auto* value = std::get_if<std::uint64_t>(&page.environment);
        return value && *value == id;
    });
}

std::expected<void, SkpErrorPtr> read_environments(const Package& package,
                                                   const std::vector<records::EnvironmentEntry>& entries,
                                                   DecodedModel& model) {
    for (const auto& entry : entries) {
        EnvironmentRecord record;
        record.name = entry.name;
        record.folder = entry.folder;
        record.identifier = entry.id;
        const std::string prefix = "environments/" + entry.folder + "/";
        if (const auto bytes = TRY(package.take(prefix + "environment.xml"))) record.settings = vff::read_environment(*bytes);
        const std::uint64_t id = static_cast<std::uint64_t>(entry.id);
        if (record.settings && !record.settings->ibl_file_name.empty()) {
            const std::string image = prefix + record.settings->ibl_file_name;
            if (package.has(image) && (model.default_environment == id || scene_refers_to(model, id)))
                if (auto bytes = TRY(package.take(image))) record.image = share(std::move(*bytes));
        }
        model.environments.push_back(std::move(record));
    }
    return {};
}

SkpErrorPtr record_failure(const DecodeError& cause, std::size_t index, std::size_t count, const vff::VffRecord& record) {
    auto error = error_from_string("Failed while processing record: " + std::string(cause.message()));
    error->stage = SkpStage::TlvWalk;
    error->record_index = index;
    error->record_count = count;
    error->tag = records::tag_text(record.tag);
    error->offset = record.offset;
    return attach_source(std::move(error), cause);
}

// The record's bytes copied into `storage`, which the record then views.
vff::VffNode own_bytes(const vff::VffNode& record, std::vector<std::uint8_t>& storage) {
    const Bytes body = record.body();
    storage.assign(body.begin(), body.end());
    return records::node_of(record.type, storage, record.offset);
}

// The per-record steps of the walk whose failures are reported with the record's position.
// Gives the tree's first scene record (519) in pre-order, itself included.
vff::DecodeResult<std::optional<vff::VffNode>> walk_record(const vff::VffNode& tree, const records::Marks& tables_below,
                                                           DecodedModel& model, pages::VertexPositions* positions,
                                                           pages::InstanceTransforms& transforms) {
    if (tree.is(502)) {
        TRY(vff::walk_entities(tree.children, model.root.entities));
        vff::read_model_dictionaries(tree, model.model_dictionaries);
    }
    vff::TableTargets tables{model.layer_names, model.layer_flags, model.material_names, model.definitions};
    TRY(vff::walk_tables(tree, tables_below, tables));
    if (positions) pages::gather_ends(tree, tables_below, *positions, transforms);
    return tables.first_scene;
}

// What one root record gives read on its own, into tables of its own, for a walk without
// dimensions: what its step would put into the model, and the records its tree counts.
struct RootReading {
    bool read = false;
    std::uint64_t nodes = 0;
    std::map<std::uint64_t, std::string> layer_names, material_names;
    std::map<std::string, bool> layer_flags;
    std::map<std::uint64_t, DefinitionRecord> definitions;
    // A model record's (502) entities and dictionaries.
    EntitySet entities;
    AttributeDictionaries dictionaries;
    std::optional<vff::VffNode> first_scene;
};

// The root read as `RecordWalk::step` reads it, on a budget of `nodes` records of its own. Any
// failure leaves it unread, for the walk to read where it meets it, so that the failure it gives
// is the walk's.
RootReading read_alone(const vff::VffRecord& root, std::uint64_t nodes) noexcept {
    RootReading out;
    try {
        std::uint64_t left = nodes;
        records::Marks marks;
        const auto tree = records::build_record_tree(root, left, 0, vff::table_types, marks);
        if (!tree) return out;
        if (tree->is(502)) {
            if (!vff::walk_entities(tree->children, out.entities)) return out;
            vff::read_model_dictionaries(*tree, out.dictionaries);
            // As the decoding fits the model's entities once they are whole: a later model
            // record walked into them only grows them again.
            out.entities.fit();
        }
        vff::TableTargets tables{out.layer_names, out.layer_flags, out.material_names, out.definitions};
        if (!vff::walk_tables(*tree, marks, tables)) return out;
        out.first_scene = tables.first_scene;
        out.nodes = nodes - left;
        out.read = true;
    } catch (...) {
        out.read = false;
    }
    return out;
}

// Root records read ahead on helpers ("korvel-skp-decode") while the walk takes them in order:
// the caller gives each root once its bytes have all come and takes the readings back in the
// order given, reading a root itself when no helper has started it. The helpers read nothing
// but the roots' bytes and end when the readers are dropped.
class RootReaders {
public:
    RootReaders(std::size_t helpers, std::uint64_t nodes) : nodes_(nodes) {
        for (std::size_t i = 0; i < helpers; ++i) {
            auto helper = korvel_base::spawn("korvel-skp-decode", [this] { work(); });
            if (!helper) break;
            helpers_.push_back(std::move(*helper));
        }
    }
    ~RootReaders() {
        {
            std::lock_guard hold(lock_);
            stop_ = true;
        }
        more_.notify_all();
        for (auto& helper : helpers_) (void)helper.join();
    }
    RootReaders(const RootReaders&) = delete;
    RootReaders& operator=(const RootReaders&) = delete;

    void give(const vff::VffRecord& root) {
        {
            std::lock_guard hold(lock_);
            slots_.emplace_back().root = root;
        }
        more_.notify_one();
    }
    // Whether the next reading in order has ended.
    bool ready() {
        std::lock_guard hold(lock_);
        return !slots_.empty() && slots_.front().done;
    }
    // The next reading in order, read here or waited for; while a helper reads it, the caller
    // reads the roots no helper has started, so that the readings go on when the helpers wait
    // for a processor.
    RootReading take() {
        std::unique_lock hold(lock_);
        Slot& slot = slots_.front();
        while (!slot.done) {
            if (started_ < slots_.size())
                read_next(hold);
            else
                ended_.wait(hold, [&slot] { return slot.done; });
        }
        RootReading out = std::move(slot.reading);
        slots_.pop_front();
        --started_;
        return out;
    }

private:
    struct Slot {
        vff::VffRecord root;
        RootReading reading;
        bool done = false;
    };

    // Reads the first root no one has started, outside the lock (held on entry and on return).
    void read_next(std::unique_lock<std::mutex>& hold) {
        Slot& slot = slots_[started_++];
        hold.unlock();
        RootReading reading = read_alone(slot.root, nodes_);
        hold.lock();
        // The slot is the caller's again once it is done: it may be taken and dropped at once.
        slot.reading = std::move(reading);
        slot.done = true;
        ended_.notify_all();
    }

    void work() {
        std::unique_lock hold(lock_);
        for (;;) {
            more_.wait(hold, [this] { return stop_ || started_ < slots_.size(); });
            if (stop_) return;
            read_next(hold);
        }
    }

    const std::uint64_t nodes_;
    std::mutex lock_;
    std::condition_variable more_, ended_;
    // The roots given and not yet taken, in order; the first `started_` of them are being read
    // or have been.
    std::deque<Slot> slots_;
    std::size_t started_ = 0;
    bool stop_ = false;
    std::vector<korvel_base::JoinHandle<void>> helpers_;
};

// The walk of the root records of "model.dat", one root at a time, and what the walk gathers for
// the reading after it.
struct RecordWalk {
    DecodedModel& model;
    // Vertex positions and placements serve only the ends of dimensions.
    bool dimensions = false;
    std::uint64_t node_budget = 0;
    pages::VertexPositions positions;
    pages::InstanceTransforms transforms;
    std::optional<vff::VffNode> scene_record;
    // Without dimensions the records are read once, front to back: the bytes before the next
    // root record are given back, and the scene record keeps a copy of its own.
    std::vector<std::uint8_t> scene_bytes;
    StyleSelection selection;
    std::vector<records::EnvironmentEntry> environment_entries;
    // The records below each root that its tables (and the ends of dimensions) take.
    records::Marks tables_below;
    // Whether a model record (502) has been walked into the model's own entities.
    bool root_walked = false;

    // One root record read into the model.
    std::expected<void, DecodeError> step(const vff::VffRecord& root) {
        root_walked |= root.type == 502;
        tables_below.clear();
        const auto built = records::build_record_tree(root, node_budget, 0, dimensions ? pages::end_types : vff::table_types, tables_below);
        if (!built) return std::unexpected(built.error());
        const vff::VffNode* const tree = &*built;
        switch (tree->type) {
        case 506: {
            std::optional<ModelCamera> camera;
            for (const auto& entry : records::child_entries(tree->payload)) {
                if (entry.type != 13500) continue;
                const auto seen = vff::read_camera(entry.payload);
                camera.reset();
                if (seen.eye && seen.target)
                    camera = ModelCamera{*seen.eye, *seen.target, seen.up.value_or(Point3{0, 0, 1}), seen.field_of_view,
                                         seen.extent, seen.orthographic};
            }
            model.camera = camera;
            break;
        }
        case 518: read_style_selection(tree->payload, selection); break;
        case 516: model.shadow_time = vff::shadow::read_shadow_info(tree->payload); break;
        case 528: records::read_environment_list(tree->payload, environment_entries, model.default_environment); break;
        default: break;
        }
        const auto walked = walk_record(*tree, tables_below, model, dimensions ? &positions : nullptr, transforms);
        if (!walked) return std::unexpected(walked.error());
        if (!scene_record && *walked) scene_record = dimensions ? **walked : own_bytes(**walked, scene_bytes);
        return {};
    }

    // A root read on its own (`read_alone`) put into the model where `step` would have read it,
    // leaving what `step` leaves. False, with nothing changed, where `step` must read it: its
    // reading failed, its tree counts more records than the budget has left, or it adds to
    // entities already walked.
    bool take(const vff::VffRecord& root, RootReading& reading) {
        if (!reading.read || dimensions || reading.nodes > node_budget || (root.type == 502 && root_walked)) return false;
        node_budget -= reading.nodes;
        if (root.type == 502) {
            model.root.entities = std::move(reading.entities);
            for (auto& [name, dictionary] : reading.dictionaries) model.model_dictionaries.insert_or_assign(name, std::move(dictionary));
            root_walked = true;
        }
        // Each table holds the last entry the root gave a key, as the walk into the model's own
        // tables leaves it.
        for (auto& [id, name] : reading.layer_names) model.layer_names.insert_or_assign(id, std::move(name));
        for (auto& [name, flag] : reading.layer_flags) model.layer_flags.insert_or_assign(name, flag);
        for (auto& [id, name] : reading.material_names) model.material_names.insert_or_assign(id, std::move(name));
        for (auto& [id, definition] : reading.definitions) model.definitions.insert_or_assign(id, std::move(definition));
        if (!scene_record && reading.first_scene) scene_record = own_bytes(*reading.first_scene, scene_bytes);
        return true;
    }
};

// Root records whose step does more than its tables: read by the walk itself.
bool read_by_walk(std::uint16_t type) { return type == 506 || type == 518 || type == 516 || type == 528; }

SkpErrorPtr records_cancelled() {
    auto error = new_error(texts::records_cancelled);
    error->stage = SkpStage::TlvWalk;
    error->source = std::make_shared<const SkpErrorSource>(SkpErrorKind::Cancelled);
    return error;
}

// The reading of the model after its records: scenes, dimensions, environments, the style
// selection, the meta text and the default layer.
std::expected<DecodedModel, SkpErrorPtr> finish_packaged(DecodedModel model, RecordWalk& walk, const Package& package, Bytes data) {
    model.scenes = vff::read_scenes(walk.scene_record ? &*walk.scene_record : nullptr);
    if (!walk.positions.empty()) model.dimensions = TRY(pages::read_dimensions(data, walk.positions, walk.transforms, package.budget.cancel));
    TRY(read_environments(package, walk.environment_entries, model));
    for (StyleRecord& style : model.styles) {
        style.selected = !walk.selection.selected.empty() && style.folder == walk.selection.selected;
        style.selected_and_flagged = style.selected && walk.selection.flag;
        style.matches_second = !walk.selection.second.empty() && style.folder == walk.selection.second;
    }
    if (const auto meta = TRY(package.take(meta_member))) model.meta_text = read_meta_text(*meta);
    model.layer_names.try_emplace(1, "Layer0");
    model.ensure_default_layer();
    return model;
}

// "model.dat" inflated already, with the budget's rest after it.
struct Inflated {
    zip::ReleasableBytes bytes;
    std::uint64_t remaining = 0;
};

// The packaged model read on the caller's thread: the members before the records, "model.dat"
// whole (or as `inflated` gives it), its records front to back, and the rest.
std::expected<DecodedModel, SkpErrorPtr> decode_packaged_serial(const SkpHeader& header, zip::ExtractionBudget& budget,
                                                                std::optional<Inflated> inflated) {
    DecodedModel model;
    model.version_text = "{" + header.version + "}";
    auto container = TRY(zip::find_container(header));
    const Package package{container, budget};
    TRY(read_materials(package, model));
    TRY(read_styles(package, model));
    zip::ReleasableBytes model_bytes;
    if (inflated) {
        model_bytes = std::move(inflated->bytes);
        budget.remaining = inflated->remaining;
    } else {
        model_bytes = TRY(zip::extract_member_releasable(container.archive, model_member, budget));
    }
    const Bytes data = model_bytes.bytes();

    auto roots = vff::records::read_root_records(data);
    if (!roots) {
        auto error = error_from_string("Invalid VFF model records: " + std::string(roots.error().message()));
        error->stage = SkpStage::TlvWalk;
        return std::unexpected(attach_source(std::move(error), roots.error()));
    }
    RecordWalk walk{model};
    walk.node_budget = budget.record_nodes;
    walk.dimensions = pages::has_dimension_candidates(data);
    for (std::size_t i = 0; i < roots->size(); ++i) {
        const vff::VffRecord& root = (*roots)[i];
        if (budget.cancelled()) return std::unexpected(records_cancelled());
        if (auto stepped = walk.step(root); !stepped) return std::unexpected(record_failure(stepped.error(), i, roots->size(), root));
        if (!walk.dimensions) model_bytes.release_before(i + 1 < roots->size() ? (*roots)[i + 1].offset : data.size());
    }
    return finish_packaged(std::move(model), walk, package, data);
}

// A "model.dat" of this size or more is inflated on a worker while its records are read (a
// smaller one takes less time than starting the thread). Its memory and the file's are then kept
// whole until the inflation ends, so a larger member than `streamed_model_maximum`, or than twice
// the file and `streamed_model_spare`, is read on the caller's thread, whose reading gives pages
// back as it goes: the reading stays within four times the file and 32 MB.
constexpr std::uint64_t streamed_model_minimum = 256 << 10;
constexpr std::uint64_t streamed_model_maximum = 16 << 20;
constexpr std::uint64_t streamed_model_spare = 4 << 20;

// The roots of fewer bytes are read by the walk where it meets them: handing them over costs more
// than their reading.
constexpr std::uint64_t root_given_bytes = 4 << 10;
// The helpers that read roots ahead of the walk: a few keep up with the inflation.
constexpr std::size_t root_helpers = 3;
std::size_t decode_helpers(std::uint32_t threads) {
    std::size_t helpers = std::min(korvel_base::parallel::helper_threads(), root_helpers);
    if (threads > 1) helpers = std::min<std::size_t>(helpers, threads - 1);
    return threads == 1 ? 0 : helpers;
}

// What ends the reading on a worker: a failure the reading on the caller's thread would meet
// at the same point, or else a fallback to that reading, with "model.dat" inflated whole when
// only the walk must be made again (its records hold dimensions).
struct Fallback {
    std::optional<Inflated> inflated;
    SkpErrorPtr error;
};

// The ends of dimensions for a model walked without them: each root's tree checked again (as the
// first walk checked it, on a budget of its own) with the records the ends take, and those read.
bool gather_all_ends(Bytes data, std::uint64_t nodes, pages::VertexPositions& positions, pages::InstanceTransforms& transforms) {
    const auto roots = records::read_root_records(data);
    if (!roots) return false;
    records::Marks marks;
    for (const vff::VffRecord& root : *roots) {
        marks.clear();
        const auto tree = records::build_record_tree(root, nodes, 0, pages::end_types, marks);
        if (!tree) return false;
        pages::gather_ends(*tree, marks, positions, transforms);
    }
    return true;
}

// The ends of dimensions gathered on a helper ("korvel-skp-decode") once the whole member is there,
// while the walk takes its last roots: the walk, made without dimensions, touches neither of the
// two tables. Joined before the member's bytes move, and when dropped.
class EndsAside {
public:
    EndsAside() = default;
    EndsAside(const EndsAside&) = delete;
    EndsAside& operator=(const EndsAside&) = delete;
    ~EndsAside() { (void)join(); }

    // Started once; without a helper the ends are gathered after the walk.
    void start(Bytes data, std::uint64_t nodes, RecordWalk& walk) {
        if (started_) return;
        started_ = true;
        auto helper = korvel_base::spawn("korvel-skp-decode", [data, nodes, &walk] {
            try {
                return gather_all_ends(data, nodes, walk.positions, walk.transforms);
            } catch (...) {
                return false;
            }
        });
        if (helper) helper_.emplace(std::move(*helper));
    }
    // Whether the helper gathered the ends without a failure; nothing when it was not started.
    std::optional<bool> join() {
        if (!helper_) return std::nullopt;
        const auto joined = helper_->join();
        helper_.reset();
        return joined && *joined;
    }

private:
    bool started_ = false;
    std::optional<korvel_base::JoinHandle<bool>> helper_;
};

// The packaged model with "model.dat" inflated on a worker while the caller walks the root
// records that have come. The walk is made as for a model without dimensions, whose tables and
// entities are those of a walk with them; the worker then looks for dimension candidates over the
// whole member, and for a model that has them the ends of dimensions are gathered in a second
// pass. Every failure and every other road (no worker, a stored or large member) falls back to
// the caller's thread, which reads the file again from the start with the budget as it was, so
// that a failing file fails with the same text.
std::expected<DecodedModel, Fallback> decode_packaged_streamed(const SkpHeader& header, zip::ExtractionBudget& budget) {
    const auto fallback = [](std::optional<Inflated> inflated = std::nullopt) { return std::unexpected(Fallback{std::move(inflated)}); };
    DecodedModel model;
    model.version_text = "{" + header.version + "}";
    auto container = zip::find_container(header);
    if (!container) return fallback();
    const Package package{*container, budget};
    const auto entry = zip::locate_entry(container->archive, model_member);
    if (!entry) return fallback();
    // "model.dat" starts first, charged to the budget as it stands before the other members; they
    // are read while it is inflated, and the member's charge is moved behind theirs once it ends.
    const std::uint64_t before = budget.remaining;
    std::atomic<bool> dimensions{false};
    const std::uint64_t maximum = std::min<std::uint64_t>(streamed_model_maximum, 2 * header.data.size() + streamed_model_spare);
    auto member = zip::StreamedMember::start(container->archive, *entry, budget, streamed_model_minimum, maximum, [&dimensions](Bytes data) {
        dimensions.store(pages::has_dimension_candidates(data), std::memory_order_relaxed);
    });
    if (!member) return fallback();
    if (!read_materials(package, model) || !read_styles(package, model)) return fallback();
    const Bytes data = member->bytes();
    // The member's bytes with the budget's rest as a reading in order leaves it (the member after
    // the others); nothing when the others left too little for it, where that reading fails.
    const auto whole = [&]() -> std::optional<Inflated> {
        Inflated out;
        auto bytes = member->finish(out.remaining);
        if (!bytes) return std::nullopt;
        const std::uint64_t size = before - out.remaining;
        if (size > budget.remaining) return std::nullopt;
        out.remaining = budget.remaining - size;
        out.bytes = std::move(*bytes);
        return out;
    };

    records::RootStream roots(data, [&member](std::uint64_t end) { return member->wait_for(end); });
    RecordWalk walk{model};
    walk.node_budget = budget.record_nodes;
    // The pages before a walked root go back once the worker has said the model has no dimensions.
    bool releasing = false;
    // Roots whose bytes have come, in order, not yet in the model; those given to the readers
    // are marked. The readers start with the first root worth giving.
    std::optional<RootReaders> readers;
    std::deque<std::pair<vff::VffRecord, bool>> waiting;
    const std::size_t helpers = decode_helpers(budget.threads);
    EndsAside ends;
    // The ends of a model with dimensions start once the worker has said it has them.
    const auto start_ends = [&] {
        if (helpers > 0 && member->ended() && dimensions.load(std::memory_order_relaxed)) ends.start(data, budget.record_nodes, walk);
    };
    const auto end_of = [&data](const vff::VffRecord& root) {
        return static_cast<std::uint64_t>(root.payload.data() + root.payload.size() - data.data());
    };
    // The first waiting root put into the model, read ahead or read here.
    const auto walk_first = [&]() -> bool {
        const auto [root, given] = waiting.front();
        waiting.pop_front();
        if (given) {
            RootReading reading = readers->take();
            if (!walk.take(root, reading) && !walk.step(root)) return false;
        } else if (!walk.step(root)) {
            return false;
        }
        if (releasing) member->release_before(end_of(root));
        return true;
    };
    for (;;) {
        auto root = roots.next();
        if (!root) return fallback();
        if (!*root) break;
        if (budget.cancelled()) return std::unexpected(Fallback{std::nullopt, records_cancelled()});
        if (!releasing && member->ended() && !dimensions.load(std::memory_order_relaxed)) releasing = true;
        if (!member->wait_for(end_of(**root))) return fallback();
        const bool give = helpers > 0 && !read_by_walk((*root)->type) && (*root)->payload.size() >= root_given_bytes;
        if (give && !readers) readers.emplace(helpers, budget.record_nodes);
        if (give) readers->give(**root);
        waiting.emplace_back(**root, give);
        start_ends();
        while (!waiting.empty() && (!waiting.front().second || readers->ready()))
            if (!walk_first()) return fallback();
    }
    while (!waiting.empty()) {
        start_ends();
        if (!walk_first()) return fallback();
    }
    readers.reset();
    const std::optional<bool> ends_gathered = ends.join();
    auto inflated = whole();
    if (!inflated) return fallback();
    if (dimensions.load(std::memory_order_relaxed)) {
        if (!(ends_gathered ? *ends_gathered : gather_all_ends(data, budget.record_nodes, walk.positions, walk.transforms)))
            return fallback(std::move(inflated));
    } else {
        inflated->bytes.release_before(data.size());
    }
    budget.remaining = inflated->remaining;
    auto finished = finish_packaged(std::move(model), walk, package, data);
    if (!finished) return std::unexpected(Fallback{std::nullopt, std::move(finished.error())});
    return std::move(*finished);
}

std::expected<DecodedModel, SkpErrorPtr> decode_packaged(const SkpHeader& header, zip::ExtractionBudget& budget) {
    if (budget.threads == 1) return decode_packaged_serial(header, budget, std::nullopt);
    const std::uint64_t remaining = budget.remaining;
    auto streamed = decode_packaged_streamed(header, budget);
    if (streamed) return std::move(*streamed);
    if (streamed.error().error) return std::unexpected(std::move(streamed.error().error));
    budget.remaining = remaining;
    return decode_packaged_serial(header, budget, std::move(streamed.error().inflated));
}

}  // namespace

std::optional<std::string> read_meta_text(std::span<const std::uint8_t> bytes) {
    Bytes level = bytes;
    for (std::uint64_t depth = 0;; ++depth) {
        const auto inner = records::find_record(level, 100);
        if (!inner) break;
        if (depth == meta_depth) return std::nullopt;
        level = *inner;
    }
    const auto text = records::find_record(level, 109);
    if (!text) return std::nullopt;
    return records::text_of(*text);
}

std::expected<DecodedModel, SkpErrorPtr> decode_model(const SkpHeader& header, zip::ExtractionBudget& budget) {
    // The package marker decides the road: newer version numbers alone do not make a package,
    // and files that carry them without the marker are object archives.
    auto model = header.vff_marker ? decode_packaged(header, budget) : legacy::decode_legacy(header, budget);
    // The entity tables are complete: later readers look them up without changing them. A
    // definition's tables were already fitted when it was read.
    if (model) {
        model->root.entities.fit();
        for (const auto& [number, definition] : model->definitions) definition.entities.seal();
    }
    return model;
}

}  // namespace korvel_skp::decode
