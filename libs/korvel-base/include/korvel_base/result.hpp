#pragma once
// Failures are values: every fallible function returns std::expected<T, E>, where E is its
// module's failure type (a kind and a text). TRY propagates a failure to the caller so that the
// main path of a function reads top to bottom.

#include <expected>
#include <type_traits>
#include <utility>

namespace korvel_base {

template <class T, class E>
using Expected = std::expected<T, E>;

// Wraps a failure value for returning from a function whose result is an std::expected.
template <class E>
[[nodiscard]] constexpr std::unexpected<std::decay_t<E>> fail(E&& error) {
    return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

}  // namespace korvel_base

// TRY(expr): evaluates expr, an std::expected<T, E>. On failure, returns its error from the
// enclosing function (whose failure type must be constructible from E); otherwise the expression
// yields the T (nothing for std::expected<void, E>). Uses a statement expression (g++ and clang).
#define KORVEL_TRY_CONCAT_(a, b) a##b
#define KORVEL_TRY_NAME_(line) KORVEL_TRY_CONCAT_(korvel_try_result_, line)
#define TRY(...)                                                                 \
    ({                                                                           \
        auto&& KORVEL_TRY_NAME_(__LINE__) = (__VA_ARGS__);                       \
        if (!KORVEL_TRY_NAME_(__LINE__)) [[unlikely]]                            \
            return ::std::unexpected(                                            \
                ::std::move(KORVEL_TRY_NAME_(__LINE__)).error());                \
        ::std::move(KORVEL_TRY_NAME_(__LINE__)).value();                         \
    })
