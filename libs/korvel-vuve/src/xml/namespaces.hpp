#pragma once
// The namespace bindings in scope while a document is read, shared by the tree builder (which
// keeps views into text that outlives it) and the streaming reader (which keeps copies).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xml/lexer.hpp"

namespace korvel_vuve::xml::detail {

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <class Text>
class NamespaceScope {
public:
    // Binds `prefix` (empty: the default namespace) to `uri` until pop_to below the binding.
    // Gives the refusal text when the binding breaks the rules of namespaces.
    std::optional<std::string> bind(std::string_view prefix, std::string_view uri) {
        if (prefix == "xmlns") return std::string("the prefix xmlns cannot be declared");
        if (prefix == "xml") {
            if (uri != xml_namespace) return std::string("the prefix xml cannot be bound to another namespace");
            return std::nullopt;
        }
        if (uri == xml_namespace || uri == xmlns_namespace)
            return "the namespace " + std::string(uri) + " is reserved";
        if (!prefix.empty() && uri.empty())
            return "the namespace prefix " + std::string(prefix) + " cannot be undeclared";
        const auto at = static_cast<std::uint32_t>(bindings_.size());
        auto found = top_.find(prefix);
        std::uint32_t shadowed = none;
        if (found != top_.end()) {
            shadowed = found->second;
            found->second = at;
        } else {
            top_.emplace(std::string(prefix), at);
        }
        bindings_.push_back(Binding{Text(prefix), Text(uri), shadowed});
        return std::nullopt;
    }

    std::size_t mark() const { return bindings_.size(); }

    void pop_to(std::size_t mark) {
        while (bindings_.size() > mark) {
            const Binding& b = bindings_.back();
            auto found = top_.find(std::string_view(b.prefix));
            if (b.shadowed == none) {
                top_.erase(found);
            } else {
                found->second = b.shadowed;
            }
            bindings_.pop_back();
        }
    }

    // The namespace of `prefix`: empty for an unprefixed name outside any default namespace,
    // nothing for an undeclared prefix.
    std::optional<std::string_view> lookup(std::string_view prefix) const {
        if (prefix == "xml") return xml_namespace;
        if (!bindings_.empty()) {
            auto found = top_.find(prefix);
            if (found != top_.end()) return std::string_view(bindings_[found->second].uri);
        }
        if (prefix.empty()) return std::string_view();
        return std::nullopt;
    }

private:
    static constexpr std::uint32_t none = UINT32_MAX;
    struct Binding {
        Text prefix;
        Text uri;
        std::uint32_t shadowed;
    };
    std::vector<Binding> bindings_;
    std::unordered_map<std::string, std::uint32_t, TransparentHash, std::equal_to<>> top_;
};

}  // namespace korvel_vuve::xml::detail
