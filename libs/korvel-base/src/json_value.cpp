/*
 * Keeps a JSON object as one flat vector of members and looks up, edits and compares it there.
 * While sorted_ is set, keys are strictly ascending and lookups are binary searches; once an
 * append breaks that order, lookups scan instead. sort_keys brings the second form back to the
 * first, dropping repeated keys.
 */
#include "korvel_base/json_value.hpp"

#include <algorithm>
#include <numeric>

namespace korvel_base::json {

namespace {

// Index of the member with `key` in a sorted object, or where it would go.
std::size_t lower_bound_of(std::span<const Member> members, std::string_view key) {
    auto it = std::lower_bound(members.begin(), members.end(), key,
                               [](const Member& m, std::string_view k) { return m.key < k; });
    return static_cast<std::size_t>(it - members.begin());
}

}  // namespace

const Value* Object::find(std::string_view key) const {
    if (sorted_) {
        const std::size_t at = lower_bound_of(members_, key);
        if (at < members_.size() && members_[at].key == key) return &members_[at].value;
        return nullptr;
    }
    // From the back, so a repeated key yields its last value, the one sort_keys would keep.
    for (auto it = members_.rbegin(); it != members_.rend(); ++it)
        if (it->key == key) return &it->value;
    return nullptr;
}

Value* Object::find(std::string_view key) {
    return const_cast<Value*>(static_cast<const Object&>(*this).find(key));
}

Value& Object::insert_or_assign(std::string key, Value value) {
    if (sorted_) {
        const std::size_t at = lower_bound_of(members_, key);
        if (at < members_.size() && members_[at].key == key) {
            members_[at].value = std::move(value);
            return members_[at].value;
        }
        auto it = members_.insert(members_.begin() + static_cast<std::ptrdiff_t>(at),
                                  Member{std::move(key), std::move(value)});
        return it->value;
    }
    // Replaces the last of any repeats; earlier ones stay in the vector, where find does not reach
    // them.
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    push_back(std::move(key), std::move(value));
    return members_.back().value;
}

Value& Object::operator[](std::string_view key) {
    if (Value* existing = find(key)) return *existing;
    return insert_or_assign(std::string(key), Value());
}

bool Object::erase(std::string_view key) {
    const auto old_size = members_.size();
    // Repeats must all go, or find would turn up an older value. Removal cannot disturb ascending
    // order, so sorted_ stands.
    std::erase_if(members_, [&](const Member& m) { return m.key == key; });
    return members_.size() != old_size;
}

void Object::push_back(std::string key, Value value) {
    // An equal key clears the flag too: after "a", "c" keeps it, while "b" or a second "c" next
    // would not.
    if (sorted_ && !members_.empty() && !(members_.back().key < key)) sorted_ = false;
    members_.push_back(Member{std::move(key), std::move(value)});
}

void Object::sort_keys() {
    if (sorted_) return;
    // Stable, so that among repeated keys the last one read ends last and is the one kept.
    std::stable_sort(members_.begin(), members_.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    std::vector<Member> unique;
    unique.reserve(members_.size());
    for (auto& m : members_) {
        // For a=1, b=2, a=3 the sort gives a=1, a=3, b=2, and a=3 then overwrites a=1.
        if (!unique.empty() && unique.back().key == m.key)
            unique.back() = std::move(m);
        else
            unique.push_back(std::move(m));
    }
    members_ = std::move(unique);
    sorted_ = true;
}

bool Object::operator==(const Object& other) const {
    if (sorted_ && other.sorted_) return members_ == other.members_;
    // Copies are sorted because both operands are const; member order and overridden repeats
    // therefore do not affect equality.
    Object a = *this;
    Object b = other;
    a.sort_keys();
    b.sort_keys();
    return a.members_ == b.members_;
}

const Value* Value::get(std::string_view key) const {
    const Object* object = if_object();
    return object ? object->find(key) : nullptr;
}

bool Value::operator==(const Value& other) const { return v_ == other.v_; }

}  // namespace korvel_base::json
