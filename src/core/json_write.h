// Writing typed values as JSON values: the counterpart of core/json_read.h for the same
// types. Records keep the field order they declare; an empty optional is null unless its
// field says `.omit_when_none()`, and a field that says `.omit_when_false()` or
// `.omit_when_empty()` is left out when false or empty. Another type writes itself by specialising `JsonWrite<T>`
// with `static Json write(const T&)`.
#pragma once

#include <array>
#include <concepts>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record.h"

namespace quorvil::core {

// Turns typed values into `Json` through one class template whose specialisation is picked at
// compile time from the value's type. `to_json_value` is the way in, and the optional, container
// and record specialisations call it again for what they hold, so nesting is followed down to
// scalars, strings and enums. The primary template has no definition, so a type that no
// specialisation matches fails to compile. No state is kept between calls.
template <class T>
struct JsonWrite;

template <class T>
Json to_json_value(const T& value) {
  return JsonWrite<T>::write(value);
}

template <>
struct JsonWrite<bool> {
  static Json write(bool value) { return value; }
};

template <std::integral T>
  requires(!std::same_as<T, bool>)
struct JsonWrite<T> {
  static Json write(T value) { return value; }
};

template <std::floating_point T>
struct JsonWrite<T> {
  // A NaN or an infinity is kept in the value, but the library prints it as null when the document
  // is dumped.
  static Json write(T value) { return value; }
};

template <>
struct JsonWrite<std::string> {
  static Json write(const std::string& value) { return value; }
};

template <>
struct JsonWrite<std::string_view> {
  // Copied into a string, so the document does not depend on the viewed buffer staying alive.
  static Json write(std::string_view value) { return std::string(value); }
};

template <>
struct JsonWrite<Json> {
  static Json write(const Json& value) { return value; }
};

template <class T>
struct JsonWrite<std::optional<T>> {
  static Json write(const std::optional<T>& value) { return value ? to_json_value(*value) : Json(); }
};

template <class T>
struct JsonWrite<std::vector<T>> {
  static Json write(const std::vector<T>& values) {
    // Made an array before the loop: a default `Json` is null, so an empty vector would otherwise
    // be written as null, not [].
    Json out = Json::array();
    for (const auto& value : values) out.push_back(to_json_value(value));
    return out;
  }
};

// A set is written as an array in the set's order.
template <class T, class Compare>
struct JsonWrite<std::set<T, Compare>> {
  static Json write(const std::set<T, Compare>& values) {
    Json out = Json::array();
    for (const auto& value : values) out.push_back(to_json_value(value));
    return out;
  }
};

template <class T, std::size_t N>
struct JsonWrite<std::array<T, N>> {
  static Json write(const std::array<T, N>& values) {
    Json out = Json::array();
    for (const auto& value : values) out.push_back(to_json_value(value));
    return out;
  }
};

template <class T, class Compare>
struct JsonWrite<std::map<std::string, T, Compare>> {
  static Json write(const std::map<std::string, T, Compare>& values) {
    // Keys go in as the map iterates, so the written order is that of its `Compare`; an empty map
    // gives {}.
    Json out = Json::object();
    for (const auto& [key, value] : values) out[key] = to_json_value(value);
    return out;
  }
};

namespace detail {

template <class T>
inline constexpr bool kIsOptionalMember = false;
template <class T>
inline constexpr bool kIsOptionalMember<std::optional<T>> = true;

}  // namespace detail

template <Record T>
struct JsonWrite<T> {
  static Json write(const T& value) {
    static constexpr auto spec = T::fields();
    Json out = Json::object();
    // The comma fold visits the fields from left to right, which gives the declared order. Each
    // field has its own lambda, so a `return` inside skips that field alone.
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                const auto& member = value.*(f.member);
                using Member = std::remove_cvref_t<decltype(member)>;
                if constexpr (detail::kIsOptionalMember<Member>) {
                  if (f.omit_none && !member) return;
                }
                if constexpr (std::same_as<Member, bool>) {
                  if (f.omit_false && !member) return;
                }
                // Holds for strings and containers alike; an optional has no `empty()`, so one
                // holding an empty vector is still written, as [].
                if constexpr (requires { member.empty(); }) {
                  if (f.omit_empty && member.empty()) return;
                }
                out[std::string(f.key)] = to_json_value(member);
              }(),
              ...);
        },
        spec.fields);
    return out;
  }
};

template <WireEnum E>
struct JsonWrite<E> {
  static Json write(E value) {
    // `E{}` only selects the `json_variants` overload by its type; its value is not the one
    // written.
    static constexpr auto spec = json_variants(E{});
    for (const auto& variant : spec.variants) {
      if (variant.value == value) return std::string(variant.name);
    }
    // A value that none of the variants lists becomes null.
    return Json();
  }
};

}  // namespace quorvil::core
