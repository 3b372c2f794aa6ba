#pragma once
// Small list helpers of the application core that several of its commands share.

#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace korvel_app::helpers {

// An item to mark: the identifiers it stands for, and identifiers it names within a category.
template <class Id, class Category>
struct MarkItem {
    std::vector<Id> identifiers;
    std::vector<std::pair<Category, Id>> categorised;
};

// For each item, whether one of its identifiers is in `wanted`, or one of its categorised
// identifiers is in the wanted set of its category.
template <class Id, class Category>
std::vector<bool> mark_matches(std::span<const MarkItem<Id, Category>> items, const std::set<Id>& wanted,
                               const std::map<Category, std::set<Id>>& wanted_by_category) {
    std::vector<bool> out;
    out.reserve(items.size());
    for (const MarkItem<Id, Category>& item : items) {
        bool hit = false;
        for (const Id& id : item.identifiers) hit = hit || wanted.contains(id);
        for (const auto& [category, id] : item.categorised) {
            if (hit) break;
            const auto found = wanted_by_category.find(category);
            hit = found != wanted_by_category.end() && found->second.contains(id);
        }
        out.push_back(hit);
    }
    return out;
}

}  // namespace korvel_app::helpers
