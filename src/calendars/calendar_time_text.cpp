/*
 * Reads dates and times from fixed positions in the text, building up from digits to a date to a
 * full local time. Each reader checks the length before it indexes and gives nothing on bad input.
 * read_date and read_local_date_time accept trailing text, so a caller that wants an exact match
 * has to compare lengths itself.
 */
#include "calendars/calendar_time_text.h"

namespace quorvil::calendars {

// Only A to Z are folded; every other byte, including those of UTF-8 sequences, must match
// exactly.
bool equal_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

std::optional<int> read_digits(std::string_view text) {
  // Nine digits reach at most 999,999,999, which fits an int, so the loop cannot overflow.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<std::chrono::year_month_day> read_date(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto year = read_digits(text.substr(0, 4));
  auto month = read_digits(text.substr(5, 2));
  auto day = read_digits(text.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                   std::chrono::day(static_cast<unsigned>(*day))};
  // The digits alone would allow 2023-02-29 or month 13; ok() refuses days the calendar does not
  // have.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<LocalDateTimeText> read_local_date_time(std::string_view text, TimeSeparators separators) {
  auto date = read_date(text);
  if (!date || text.size() < 19) return std::nullopt;
  // The clock counts nanoseconds: its instants span the years 1678 to 2261.
  if (date->year() < std::chrono::year(1678) || date->year() > std::chrono::year(2261)) return std::nullopt;
  char separator = text[10];
  bool separator_ok = separator == 'T' || (separators == TimeSeparators::Rfc3339 && (separator == 't' || separator == ' '));
  if (!separator_ok || text[13] != ':' || text[16] != ':') return std::nullopt;
  auto hour = read_digits(text.substr(11, 2));
  auto minute = read_digits(text.substr(14, 2));
  auto second = read_digits(text.substr(17, 2));
  // A leap second written as 60 is refused too.
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::size_t length = 19;
  std::chrono::nanoseconds fraction{0};
  if (length < text.size() && text[length] == '.') {
    std::size_t digits = 0;
    while (length + 1 + digits < text.size() && text[length + 1 + digits] >= '0' && text[length + 1 + digits] <= '9') {
      ++digits;
    }
    if (digits == 0 || digits > 9) return std::nullopt;
    long long value = *read_digits(text.substr(length + 1, digits));
    // Pads the fraction to nanoseconds: ".25" reads as 25 and is multiplied by ten seven times,
    // giving 250,000,000.
    for (std::size_t i = digits; i < 9; ++i) value *= 10;
    fraction = std::chrono::nanoseconds(value);
    length += 1 + digits;
  }
  auto day_start = std::chrono::sys_days(*date);
  auto time = day_start + std::chrono::hours(*hour) + std::chrono::minutes(*minute) + std::chrono::seconds(*second) +
              fraction;
  // The length tells the caller where the rest, such as an offset, begins: 22 for
  // "2024-05-01T10:00:00.25Z".
  return LocalDateTimeText{std::chrono::time_point_cast<core::SystemTime::duration>(time), length};
}

}  // namespace quorvil::calendars
