// Reading JSON values into typed values, with the reader's messages that callers pass on
// unchanged ("invalid type: string \"x\", expected u32", "missing field `id`", ...).
//
// Types served: bool, the integer types, float and double, std::string, core::Json (any
// value), std::optional, std::vector, std::array (fixed length), std::map with string keys,
// records and enumerations declared in core/record.h. Another type reads itself by
// specialising `JsonRead<T>` with `static Result<T> read(const Json&)`.
#pragma once

#include <fmt/format.h>

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/record.h"

namespace quorvil::core {

// How a found value is named in a message: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe_json_value(const Json& value);
// A floating point number as those messages write it: "1.0" for a whole number, "inf", "nan".
std::string describe_json_float(double value);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; `none_text` when the list is empty.
std::string expected_one_of(std::span<const std::string_view> names, std::string_view none_text);

// These only build the error; the caller returns it wrapped in std::unexpected. The texts are
// passed on to users of the reader unchanged, so rewording one changes what they see.
Error invalid_type(const Json& found, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error missing_field(std::string_view field);
Error duplicate_field(std::string_view field);
Error unknown_field(std::string_view field, std::span<const std::string_view> expected);
Error unknown_variant(std::string_view value, std::span<const std::string_view> expected);
Error invalid_length(std::size_t length, std::string_view expected);

// Left undefined on purpose of the dispatch: reading a type that has no specialisation fails to
// compile instead of failing at run time.
template <class T>
struct JsonRead;

// The one entry point the specialisations use for their elements and fields, so nested types such
// as a vector of optional records resolve one layer at a time.
template <class T>
Result<T> read_json(const Json& value) {
  return JsonRead<T>::read(value);
}

template <>
struct JsonRead<bool> {
  static Result<bool> read(const Json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
  }
};

// The name comes from width and signedness, not from how the type is spelled: where long and long
// long both have eight bytes, both are "i64".
template <class T>
constexpr std::string_view integer_type_name() {
  constexpr bool is_signed = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return is_signed ? "i8" : "u8";
    case 2: return is_signed ? "i16" : "u16";
    case 4: return is_signed ? "i32" : "u32";
    default: return is_signed ? "i64" : "u64";
  }
}

// Wider integers are excluded because the values pass through 64-bit variables on their way to T.
template <std::integral T>
  requires(!std::same_as<T, bool> && sizeof(T) <= 8)
struct JsonRead<T> {
  static Result<T> read(const Json& value) {
    constexpr auto name = integer_type_name<T>();
    // Must come before the signed test: the library's is_number_integer() is also true for
    // unsigned numbers, and one above the int64 maximum would turn negative when read as int64.
    if (value.is_number_unsigned()) {
      auto n = value.get<std::uint64_t>();
      // The limit is compared as uint64 to avoid mixing signs. For u8, 300 exceeds 255 and gives
      // "invalid value: integer `300`, expected u8".
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return std::unexpected(invalid_value(fmt::format("integer `{}`", n), name));
      }
      return static_cast<T>(n);
    }
    // Reached by negative numbers, and by non-negative ones that the document stores as signed,
    // which is why an unsigned T still needs its upper limit checked here.
    if (value.is_number_integer()) {
      auto n = value.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        // Tested before the cast below, which would turn -1 into the largest uint64 and report it
        // only by way of the upper limit.
        if (n < 0) return std::unexpected(invalid_value(fmt::format("integer `{}`", n), name));
        if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
          return std::unexpected(invalid_value(fmt::format("integer `{}`", n), name));
        }
      } else {
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            n > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
          return std::unexpected(invalid_value(fmt::format("integer `{}`", n), name));
        }
      }
      return static_cast<T>(n);
    }
    // Floating point numbers end here even when whole: 2.0 for a u32 is "invalid type: floating
    // point `2.0`, expected u32".
    return std::unexpected(invalid_type(value, name));
  }
};

template <std::floating_point T>
struct JsonRead<T> {
  static Result<T> read(const Json& value) {
    // Any JSON number will do, so the integer 3 reads as 3.0; a numeric string does not.
    if (!value.is_number()) return std::unexpected(invalid_type(value, sizeof(T) == 4 ? "f32" : "f64"));
    return static_cast<T>(value.get<double>());
  }
};

template <>
struct JsonRead<std::string> {
  static Result<std::string> read(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get_ref<const std::string&>();
  }
};

template <>
struct JsonRead<Json> {
  // Takes any value, null included, so a field of this type can postpone the choice of its real
  // type.
  static Result<Json> read(const Json& value) { return value; }
};

template <class T>
struct JsonRead<std::optional<T>> {
  static Result<std::optional<T>> read(const Json& value) {
    // Null is settled before T's reader sees it, so even an optional Json reads null as empty
    // rather than as a Json holding null.
    if (value.is_null()) return std::optional<T>{};
    auto inner = QV_TRY(read_json<T>(value));
    return std::optional<T>(std::move(inner));
  }
};

template <class T>
struct JsonRead<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    // Elements are read in order and the first failure ends the read with that element's own
    // message; the message does not carry the index.
    for (const auto& element : value) out.push_back(QV_TRY(read_json<T>(element)));
    return out;
  }
};

template <class T, std::size_t N>
struct JsonRead<std::array<T, N>> {
  static Result<std::array<T, N>> read(const Json& value) {
    auto expected = fmt::format("an array of length {}", N);
    if (!value.is_array()) return std::unexpected(invalid_type(value, expected));
    // The length is settled before the loop because indexing a const array past its end is
    // undefined in the library. Two elements for N = 3 give "invalid length 2, expected an array
    // of length 3".
    if (value.size() != N) return std::unexpected(invalid_length(value.size(), expected));
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = QV_TRY(read_json<T>(value[i]));
    return out;
  }
};

// The comparator is part of a map's type, so maps with std::less<> and those with the default
// comparator need separate specialisations; a change to one reader belongs in the other as well.
template <class T>
struct JsonRead<std::map<std::string, T, std::less<>>> {
  using Map = std::map<std::string, T, std::less<>>;
  static Result<Map> read(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
    Map out;
    for (auto it = value.begin(); it != value.end(); ++it) {
      // The result is ordered by the map's comparator, not by the order of the object.
      out.insert_or_assign(it.key(), QV_TRY(read_json<T>(it.value())));
    }
    return out;
  }
};

template <class T>
struct JsonRead<std::map<std::string, T>> {
  using Map = std::map<std::string, T>;
  static Result<Map> read(const Json& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
    Map out;
    for (auto it = value.begin(); it != value.end(); ++it) {
      out.insert_or_assign(it.key(), QV_TRY(read_json<T>(it.value())));
    }
    return out;
  }
};

namespace detail {

// Lets the record readers accept an absent std::optional field without a default being declared
// for it.
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class Spec, class F, std::size_t... I>
constexpr void for_each_field(const Spec& spec, F&& f, std::index_sequence<I...>) {
  (f(std::get<I>(spec.fields), std::integral_constant<std::size_t, I>{}), ...);
}

template <class Spec, class F>
constexpr void for_each_field(const Spec& spec, F&& f) {
  // Spec::size() must be usable without an object, since it is a template argument here. The fold
  // in the overload above calls `f` for each field in declaration order and cannot stop early, so
  // callbacks that are done must return at once by themselves.
  for_each_field(spec, std::forward<F>(f), std::make_index_sequence<Spec::size()>{});
}

template <class Spec>
constexpr auto field_keys(const Spec& spec) {
  // Indexed by declaration position, so unknown_field lists the keys in that order. The entries
  // are views and do not own their text.
  std::array<std::string_view, Spec::size()> keys{};
  for_each_field(spec, [&](const auto& f, auto index) { keys[index] = f.key; });
  return keys;
}

}  // namespace detail

// Reads an object field by field in the order the object gives them, as a derived
// deserialiser does: the first failing entry decides the message. A record that takes the
// array form reads an array's values as its fields in declaration order.
template <Record T>
struct JsonRead<T> {
  static Result<T> read_sequence(const Json& value) {
    static constexpr auto spec = T::fields();
    // Only too many values are refused outright; too few may be fine, depending on the fields left
    // over.
    if (value.size() > spec.size()) return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
    T out{};
    std::optional<Error> error;
    detail::for_each_field(spec, [&](const auto& f, auto index) {
      using Member = typename std::remove_cvref_t<decltype(f)>::member_type;
      // The walk over the fields goes on after a failure, so this keeps the first error from being
      // replaced by a later one.
      if (error) return;
      if (index >= value.size()) {
        // A field past the end of the array keeps its value from T{} if it is optional or has a
        // default. With three required fields and two values, the third reports "invalid length 2"
        // and the expected count of 3.
        if (!detail::kIsOptional<Member> && !f.default_when_missing) {
          error = invalid_length(value.size(), fmt::format("struct {} with {} elements", spec.name, spec.size()));
        }
        return;
      }
      auto read = read_json<Member>(value[index]);
      if (!read) {
        error = std::move(read).error();
        return;
      }
      out.*(f.member) = std::move(*read);
    });
    if (error) return std::unexpected(std::move(*error));
    return out;
  }

  static Result<T> read(const Json& value) {
    static constexpr auto spec = T::fields();
    // Without the sequence form, an array falls through to the next check and is reported as the
    // wrong type.
    if (spec.sequence && value.is_array()) return read_sequence(value);
    if (!value.is_object()) return std::unexpected(invalid_type(value, fmt::format("struct {}", spec.name)));
    // Fields that no entry supplies keep what this value-initialisation gives them, including the
    // member initialisers of T.
    T out{};
    std::array<bool, spec.size()> seen{};
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string& key = it.key();
      bool matched = false;
      std::optional<Error> error;
      detail::for_each_field(spec, [&](const auto& f, auto index) {
        // The first field that matches takes the key; the remaining fields are passed over.
        if (matched || !f.matches(key)) return;
        matched = true;
        // Refused before the second value is read, so its content does not matter. The message
        // names the field by `f.key`, even when the entry's key is written differently.
        if (seen[index]) {
          error = duplicate_field(f.key);
          return;
        }
        seen[index] = true;
        using Member = typename std::remove_cvref_t<decltype(f)>::member_type;
        auto read = read_json<Member>(it.value());
        if (!read) {
          error = std::move(read).error();
          return;
        }
        out.*(f.member) = std::move(*read);
      });
      if (error) return std::unexpected(std::move(*error));
      // Without deny_unknown, an unmatched key is skipped and its value is never read.
      if (!matched && spec.deny_unknown) {
        static constexpr auto keys = detail::field_keys(spec);
        return std::unexpected(unknown_field(key, keys));
      }
    }
    std::optional<Error> missing;
    detail::for_each_field(spec, [&](const auto& f, auto index) {
      using Member = typename std::remove_cvref_t<decltype(f)>::member_type;
      // Checked only after every entry has been read, so a bad value is reported ahead of a
      // missing field. Among several missing fields, the first declared is named.
      if (missing || seen[index] || detail::kIsOptional<Member> || f.default_when_missing) return;
      missing = missing_field(f.key);
    });
    if (missing) return std::unexpected(std::move(*missing));
    return out;
  }
};

// An enumeration is its wire name as a string, or an object with that name as its only key
// and null as the value.
template <WireEnum E>
struct JsonRead<E> {
  static Result<E> read(const Json& value) {
    // The E{} argument serves to pick the json_variants overload for this enumeration by its type.
    static constexpr auto spec = json_variants(E{});
    static constexpr auto names = variant_names<E>();
    // Points into `value`, whichever form is used, so the name is not copied.
    const std::string* name = nullptr;
    if (value.is_string()) {
      name = &value.get_ref<const std::string&>();
    } else if (value.is_object()) {
      // An empty object is refused here too, which makes the begin() calls below valid.
      if (value.size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
      // The value is checked before the name, so an unknown name with the value 1 is reported as
      // "invalid type: integer `1`, expected unit variant".
      if (!value.begin().value().is_null()) {
        return std::unexpected(invalid_type(value.begin().value(), "unit variant"));
      }
      name = &value.begin().key();
    } else {
      return std::unexpected(invalid_type(value, "string or map"));
    }
    for (const auto& variant : spec.variants) {
      // Names are compared exactly, upper and lower case included, and the first match wins.
      if (variant.name == *name) return variant.value;
    }
    return std::unexpected(unknown_variant(*name, names));
  }
};

}  // namespace quorvil::core
