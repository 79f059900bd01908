#include "session_calendar/speech_times_reader.h"

#include "core/json.h"

namespace quorvil::session_calendar {
namespace {

// The live transcript read as the document parser reads it, keeping only what the calendar
// needs: each element of the top-level array must be an object whose "timestamp" and
// "endTimestamp" (the last of a repeated key counts) are missing, null or numbers. Any other
// shape stops the reading, which then answers no lines.
class SpeechTimesReader : public nlohmann::json_sax<core::Json> {
 public:
  std::vector<SpeechTime> lines;

  bool null() override { return scalar(Field::Null); }
  bool boolean(bool) override { return scalar(Field::Other); }
  bool number_integer(number_integer_t value) override { return number(static_cast<double>(value)); }
  bool number_unsigned(number_unsigned_t value) override { return number(static_cast<double>(value)); }
  bool number_float(number_float_t value, const string_t&) override { return number(value); }
  bool string(string_t&) override { return scalar(Field::Other); }
  bool binary(binary_t&) override { return scalar(Field::Other); }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (m_depth == 2) m_key = name == "timestamp" ? &m_start : name == "endTimestamp" ? &m_end : nullptr;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Field { Absent, Null, Number, Other };
  struct Slot {
    Field field = Field::Absent;
    double value = 0;
  };

  // A value directly inside an element sets the key it follows.
  bool scalar(Field field, double value = 0) {
    if (m_depth < 2) return false;
    if (m_depth == 2 && m_key) *m_key = {field, value};
    return true;
  }
  bool number(double value) { return scalar(Field::Number, value); }
  bool open(bool object) {
    if (m_depth == 0) {
      if (object) return false;
    } else if (m_depth == 1) {
      if (!object) return false;
      m_start = m_end = {};
    } else if (m_depth == 2 && m_key) {
      *m_key = {Field::Other, 0};
    }
    ++m_depth;
    return true;
  }
  bool close() {
    if (--m_depth != 1) return true;
    if (m_start.field == Field::Other || m_end.field == Field::Other) return false;
    lines.push_back({time_of(m_start), time_of(m_end)});
    return true;
  }
  static std::optional<double> time_of(const Slot& slot) {
    return slot.field == Field::Number ? std::optional(slot.value) : std::nullopt;
  }

  int m_depth = 0;
  Slot m_start;
  Slot m_end;
  Slot* m_key = nullptr;
};

}  // namespace

std::vector<SpeechTime> read_speech_times_text(const std::string& text) {
  SpeechTimesReader reader;
  if (!core::Json::sax_parse(text.begin(), text.end(), &reader)) return {};
  return std::move(reader.lines);
}

}  // namespace quorvil::session_calendar
