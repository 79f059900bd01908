// A TOML document that is edited in place: each change touches only the lines of the keys
// it sets or removes, so comments, blank lines, key order and spacing elsewhere stay as the
// user wrote them. After every change the new text is parsed again and compared with the
// intended tree; a change that cannot be made that way (inline tables, dotted keys) falls
// back to writing the whole document in the TOML writer's layout.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvil::core {

using TomlPath = std::vector<std::string>;

class TomlDocument {
 public:
  // The parser's description with its position when the text is not TOML.
  static core::Result<TomlDocument> parse(std::string text);
  static TomlDocument empty();

  TomlDocument(TomlDocument&&) noexcept;
  TomlDocument& operator=(TomlDocument&&) noexcept;
  ~TomlDocument();

  // Values at a key path; a value of another type counts as absent.
  std::optional<std::string> get_string(const TomlPath& path) const;
  std::optional<bool> get_bool(const TomlPath& path) const;
  // A float, or an integer taken as the same number.
  std::optional<double> get_number(const TomlPath& path) const;
  bool has(const TomlPath& path) const;
  bool is_table(const TomlPath& path) const;

  // Makes the value at `path` a table: a missing one is created, any other value is
  // dropped and replaced by an empty table (so are the values on the way to it).
  void ensure_table(const TomlPath& path);
  // What set_string does with a key that is present, whatever its type: replaces it, or
  // leaves it alone.
  enum class Existing { Replace, Keep };
  // Sets `key` in the table at `table` (which ensure_table has made a table).
  void set_string(const TomlPath& table, std::string_view key, std::string_view value,
                  Existing existing = Existing::Replace);
  void set_bool(const TomlPath& table, std::string_view key, bool value);
  void set_integer(const TomlPath& table, std::string_view key, std::int64_t value);
  // Drops `key` and its value; a missing key is no error.
  void remove(const TomlPath& table, std::string_view key);

  // The document as text.
  std::string text() const;
  // False once a change had to give up the original layout.
  bool layout_kept() const;

 private:
  struct Impl;
  explicit TomlDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace quorvil::core
