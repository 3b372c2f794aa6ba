#pragma once
// Visiting a variant with one lambda per alternative: std::visit(Overloaded{...}, value).

namespace korvel_base {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace korvel_base
