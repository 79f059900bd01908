// How a record or an enumeration declares its JSON form once, so that the reader
// (core/json_read.h) and the writer (core/json_write.h) serve it without hand-written code.
//
// A record lists its fields, in the order they are written, with their JSON keys:
//
//   struct AddTodoRequest {
//     std::string session_id;
//     std::string description;
//     std::optional<std::string> priority;   // optional: absent or null gives none
//     static constexpr auto fields() {
//       return core::record<AddTodoRequest>("AddTodoRequest",
//                                           core::field("sessionId", &AddTodoRequest::session_id),
//                                           core::field("description", &AddTodoRequest::description),
//                                           core::field("priority", &AddTodoRequest::priority));
//     }
//   };
//
// A record is default-constructible; the reader starts from its defaults.
//
// Field options: `.or_default()` (a missing key takes the member's default value),
// `.alias("other_key")` (a second accepted key), and what the writer leaves out:
// `.omit_when_none()` (an empty optional, instead of writing null), `.omit_when_false()` (a
// false flag), `.omit_when_empty()` (an empty list, map or string). Leaving a field out when
// written says nothing of reading it: a field that may be missing also says `.or_default()`
// or is optional. Record options: `.deny_unknown_fields()`,
// `.or_sequence()` (a JSON array is also read, its values taken as the fields in declaration
// order; optional and defaulted fields may be left off its end).
//
// An enumeration names its wire spellings through a function found by argument-dependent
// lookup, next to the enumeration:
//
//   enum class CalendarProvider { Google, Outlook };
//   constexpr auto json_variants(CalendarProvider) {
//     return core::variants<CalendarProvider>("CalendarProvider", {{CalendarProvider::Google, "google"},
//                                                                   {CalendarProvider::Outlook, "outlook"}});
//   }
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quorvil::core {

template <class Owner, class Member>
struct FieldSpec {
  using owner_type = Owner;
  using member_type = Member;

  std::string_view key;
  Member Owner::*member;
  std::string_view alias_key{};
  bool default_when_missing = false;
  bool omit_none = false;
  bool omit_false = false;
  bool omit_empty = false;

  constexpr FieldSpec alias(std::string_view other) const {
    auto copy = *this;
    copy.alias_key = other;
    return copy;
  }
  constexpr FieldSpec or_default() const {
    auto copy = *this;
    copy.default_when_missing = true;
    return copy;
  }
  constexpr FieldSpec omit_when_none() const
    requires requires(const Member& m) { m.has_value(); }
  {
    auto copy = *this;
    copy.omit_none = true;
    return copy;
  }
  constexpr FieldSpec omit_when_false() const
    requires std::same_as<Member, bool>
  {
    auto copy = *this;
    copy.omit_false = true;
    return copy;
  }
  constexpr FieldSpec omit_when_empty() const
    requires requires(const Member& m) { m.empty(); }
  {
    auto copy = *this;
    copy.omit_empty = true;
    return copy;
  }
  constexpr bool matches(std::string_view candidate) const {
    return candidate == key || (!alias_key.empty() && candidate == alias_key);
  }
};

template <class Owner, class Member>
constexpr FieldSpec<Owner, Member> field(std::string_view key, Member Owner::*member) {
  return {key, member};
}

template <class Owner, class... Fields>
struct RecordSpec {
  std::string_view name;
  std::tuple<Fields...> fields;
  bool deny_unknown = false;
  bool sequence = false;

  constexpr RecordSpec deny_unknown_fields() const {
    auto copy = *this;
    copy.deny_unknown = true;
    return copy;
  }
  constexpr RecordSpec or_sequence() const {
    auto copy = *this;
    copy.sequence = true;
    return copy;
  }
  static constexpr std::size_t size() { return sizeof...(Fields); }
};

template <class Owner, class... Members>
constexpr auto record(std::string_view name, FieldSpec<Owner, Members>... fields) {
  return RecordSpec<Owner, FieldSpec<Owner, Members>...>{name, std::tuple{fields...}};
}

template <class T>
concept Record = requires { T::fields(); };

template <class E>
struct Variant {
  E value;
  std::string_view name;
};

template <class E, std::size_t N>
struct EnumSpec {
  std::string_view name;
  std::array<Variant<E>, N> variants;
};

template <class E, std::size_t N>
constexpr EnumSpec<E, N> variants(std::string_view name, const Variant<E> (&list)[N]) {
  EnumSpec<E, N> spec{name, {}};
  for (std::size_t i = 0; i < N; ++i) spec.variants[i] = list[i];
  return spec;
}

template <class E>
concept WireEnum = std::is_enum_v<E> && requires(E e) { json_variants(e); };

// The wire spellings of an enumeration, in the order its `json_variants` lists them.
template <WireEnum E>
constexpr auto variant_names() {
  constexpr auto spec = json_variants(E{});
  std::array<std::string_view, spec.variants.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = spec.variants[i].name;
  return names;
}

}  // namespace quorvil::core
