// Result<T>: a value or an Error. A small expected-like type of our own, because the clang of the
// fuzz builds cannot use libstdc++'s std::expected.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/error.hpp"

namespace qel {

// The failure side of a Result; `return Fail(err);` reads like the intent.
struct Failure {
  Error error;
};
inline Failure Fail(Error e) { return Failure{std::move(e)}; }
inline Failure Fail(const ErrorValue& v) { return Failure{Error(v)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  template <class U = T>
    requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::decay_t<U>, Result>) &&
             (!std::is_same_v<std::decay_t<U>, Failure>)
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Failure f) : state_(std::in_place_index<1>, std::move(f.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;
  Result() = default;
  Result(Failure f) : error_(std::move(f.error)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

// Passes a failure up unchanged: `QEL_TRY(auto x, f());` or `QEL_TRY_VOID(g());`.
#define QEL_CONCAT_INNER(a, b) a##b
#define QEL_CONCAT(a, b) QEL_CONCAT_INNER(a, b)
#define QEL_TRY(decl, expr) QEL_TRY_IMPL(decl, expr, QEL_CONCAT(qel_try_, __LINE__))
#define QEL_TRY_IMPL(decl, expr, tmp)              \
  auto tmp = (expr);                               \
  if (!tmp) return ::qel::Fail(tmp.error());      \
  decl = std::move(*tmp)
#define QEL_TRY_VOID(expr)                                    \
  do {                                                        \
    auto qel_try_void_ = (expr);                              \
    if (!qel_try_void_) return ::qel::Fail(qel_try_void_.error()); \
  } while (0)

}  // namespace qel
