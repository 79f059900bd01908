/*
 * Judges single words: whether one is ordinary vocabulary, how a text splits into words and how
 * far two spellings lie apart. is_generic_term cuts a word into pieces and asks is_generic_piece,
 * which looks them up in a set built from the word lists here and the stop words of eleven
 * languages. That set and the parsed stop words are built on first use and then shared unchanged
 * by later calls. Letters and digits are told by Unicode properties, capitals in the acronym tests
 * by ASCII range.
 */
#include "memory/vocabulary_words.h"

#include <unicode/uchar.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <unordered_set>

#include "core/code_points.h"
#include "core/json.h"
#include "core/text.h"
#include "core/unicode_case.h"

namespace quorvil::memory {
namespace generated {
extern const std::string_view kStopWordsJson;
}

namespace {

// Lower case, since is_calendar_word lowers its argument before the search. Adjust the size with
// the list: a size too large would leave empty entries, and an empty word would then count as a
// calendar word.
constexpr std::array<std::string_view, 22> kCalendarWords = {
    "monday",  "tuesday",  "wednesday", "thursday", "friday",    "saturday", "sunday",   "january",
    "february", "march",   "april",     "may",      "june",      "july",     "august",   "september",
    "october", "november", "december",  "today",    "tomorrow",  "yesterday"};

// One blank separates entries, and each literal but the last ends in one; without it "uuid" and
// "os" would fuse into "uuidos".
constexpr std::string_view kCommonAcronyms =
    "api http https json yaml xml sql csv pdf url uri html css sdk cli gui cpu gpu ram tcp udp ip dns vpn rpc id uuid "
    "os ai ml llm nlp ui ux qa hr pr ceo cto cfo coo vp it kpi okr faq eta fyi asap todo tbd am pm utc gmt pst est us "
    "usa uk eu un usd eur rmb inr gst vat fy";

// Each word has to be in lower case and free of hyphens, apostrophes and trailing digits, because
// is_generic_piece looks up pieces in just that form. Repeated words do no harm, as they go into a
// set.
constexpr std::array<std::string_view, 26> kBuiltInWords = {
    "hello okay ok please thanks thank welcome goodbye yes no based version",
    "report reports reporting meeting meetings session sessions summary summaries transcript transcripts transcription "
    "recording recordings",
    "project projects product products program programs programme team teams people person business company companies "
    "department departments group groups",
    "customer customers client clients vendor vendors supplier suppliers service services employee employees colleague "
    "colleagues",
    "plan plans planning schedule schedules scheduled scheduling calendar calendars date dates time times day days week "
    "weeks month months year years",
    "work works working task tasks action actions item items decision decisions note notes review reviews reviewed "
    "reviewing update updates updated updating",
    "process processes processing progress milestone milestones deadline deadlines reminder reminders tracking "
    "management manager managers",
    "requirement requirements specification specifications implementation implementing configuration configuring "
    "documentation development developing production deployment deploying",
    "software hardware system systems platform platforms application applications app apps tool tools function "
    "functions feature features test tests testing",
    "file files folder folders document documents text texts image images table tables chart charts slide slides "
    "presentation presentations spreadsheet spreadsheets",
    "message messages chat chats conversation conversations response responses question questions answer answers "
    "request requests instruction instructions correction corrections",
    "information data database databases server servers network networks internet website websites web email emails "
    "account accounts user users password passwords login logout",
    "create created creating change changes changed changing edit edited editing remove removed removing delete deleted "
    "deleting save saved saving search searching filter filters sorting",
    "import imports importing export exports exporting upload uploads uploading download downloads downloading "
    "connection connections support feedback discussion discussions agenda status result results",
    "analysis analytics analyze reportable repository repositories integration integrations environment environments "
    "performance security quality budget budgets cost costs price prices revenue sales finance financial operations "
    "operational marketing strategy strategic organization organisation communication communications communication "
    "collaboration approval approvals confirm confirmation",
    "报告 报表 汇报 会议 总结 项目 工作 任务 进度 计划 系统 信息 数据 文件 文档 测试 开发 更新 日期 報告 報表 會議 總結 專案 "
    "項目 任務 進度 計劃 資訊 數據 檔案 測試 開發 用戶",
    "操作 卡了 卡住 卡住了 内容 內容 问题 問題 情况 情況 事情 东西 東西 连接 連接 部分 方式 方法 功能 页面 頁面 按钮 按鈕",
    "rapport rapports réunion réunions projet projets données documentation compte rendu",
    "informe informes reunión reuniones proyecto proyectos seguimiento datos documentación",
    "bericht berichte besprechung besprechungen projekt projekte berichtswesen anforderung anforderungen "
    "implementierung",
    "rapporto rapporti riunione riunioni progetto progetti documentazione",
    "relatório relatórios reunião reuniões projeto projetos documentação",
    "laporan pelaporan rapat proyek tugas jadwal pengembangan dokumentasi",
    "отчёт отчет отчёты отчеты отчетность встреча встречи проект проекты документация разработка",
    "報告 報告書 会議 議事録 プロジェクト 計画 更新 資料",
    "보고 보고서 보고하기 회의 프로젝트 계획 업데이트 문서 요구사항"};

constexpr std::array<std::string_view, 11> kStopWordLanguages = {"en", "zh", "es", "fr", "de", "ko",
                                                                  "ja", "ru", "pt", "it", "id"};

void insert_words(std::unordered_set<std::string>& set, std::string_view line) {
  for (std::size_t at = 0; at < line.size();) {
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    if (end > at) set.emplace(line.substr(at, end - at));
    at = end + 1;
  }
}

// The lists are parsed on the first call, and the language guarantees that threads arriving
// together wait for that one run. std::less<> lets stop_words search by string_view without
// building a string.
const std::map<std::string, std::vector<std::string>, std::less<>>& stop_word_lists() {
  static const auto lists = [] {
    std::map<std::string, std::vector<std::string>, std::less<>> out;
    // Needs a name of its own, because items() refers to it throughout the loop.
    const core::Json collection = core::Json::parse(generated::kStopWordsJson);
    for (const auto& item : collection.items()) {
      auto& list = out[item.key()];
      for (const auto& word : item.value()) list.push_back(word.get<std::string>());
    }
    return out;
  }();
  return lists;
}

const std::unordered_set<std::string>& generic_word_set() {
  static const auto set = [] {
    std::unordered_set<std::string> out;
    for (auto line : kBuiltInWords) insert_words(out, line);
    // Stop words are lowered on the way in, unlike the built-in lines, which go in as written.
    for (auto code : kStopWordLanguages)
      for (const auto& word : stop_words(code)) out.insert(core::to_lower_unicode(word));
    return out;
  }();
  return set;
}

bool is_piece_char(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
// Hyphen and apostrophe hold a word together for split_words but part it into pieces for
// is_generic_term: "O'Brien" is one word and two pieces.
bool is_word_char(char32_t c) { return c == U'-' || c == U'\'' || is_piece_char(c); }

std::string_view drop_trailing_digits(std::string_view text) {
  while (!text.empty() && text.back() >= '0' && text.back() <= '9') text.remove_suffix(1);
  return text;
}

bool is_listed_acronym(std::string_view lower) {
  for (std::size_t at = 0; at < kCommonAcronyms.size();) {
    std::size_t end = kCommonAcronyms.find(' ', at);
    if (end == std::string_view::npos) end = kCommonAcronyms.size();
    if (kCommonAcronyms.substr(at, end - at) == lower) return true;
    at = end + 1;
  }
  return false;
}

// A piece is generic when fewer than two characters are left after its final digits go, so "Q3"
// and "2024" both are. Otherwise the calendar or the word set decides.
bool is_generic_piece(std::string_view piece) {
  std::string lower = core::to_lower_unicode(drop_trailing_digits(piece));
  if (core::utf8_to_code_points(lower).size() < 2 || is_calendar_word(lower)) return true;
  return generic_word_set().contains(lower);
}

}  // namespace

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0; }
// Other numeric types count besides decimal digits, so "½" is numeric too.
bool is_numeric(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool is_upper_case(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE) != 0; }

// Characters outside words separate and vanish: "Ada's test-run, v2" gives "Ada's", "test-run" and
// "v2". A hyphen standing alone is still a word.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (char32_t c : core::utf8_to_code_points(text)) {
    if (is_word_char(c)) {
      core::append_utf8(current, c);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      // A moved-from string has no promised content, so it is emptied before reuse.
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

bool is_calendar_word(std::string_view word) {
  const std::string lower = core::to_lower_ascii(word);
  return std::ranges::find(kCalendarWords, lower) != kCalendarWords.end();
}

// Length is counted in code points, capitals in bytes; that works because the bytes of a
// multi-byte character never lie in A to Z. "VoIP" has three capitals and passes, "Voice" has one
// and does not.
bool has_two_capitals(std::string_view word) {
  const auto length = core::utf8_to_code_points(word).size();
  if (length < 2 || length > 20) return false;
  return std::ranges::count_if(word, [](char c) { return c >= 'A' && c <= 'Z'; }) >= 2;
}

// Counts inserted, removed and exchanged code points, case included, with a single row instead of
// the full table. For "ab" against "b" the row starts as 0 1, becomes 1 1 after "a" and 2 1 after
// "b", so the distance is 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  const auto x = core::utf8_to_code_points(a);
  const auto y = core::utf8_to_code_points(b);
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    // Holds the cell up and to the left, which row no longer has once it is overwritten; above
    // saves the next one.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// Generic means that each piece is; the first that is not ends the search. "meeting-notes" is
// generic, since both pieces are listed, and so is a word without any letter or digit.
bool is_generic_term(std::string_view word) {
  std::string_view head = word.substr(0, std::min(word.find('-'), word.size()));
  if (head.ends_with('s')) head.remove_suffix(1);
  head = drop_trailing_digits(head);
  // A listed acronym in capitals is never generic, whatever follows its first hyphen: "APIs" loses
  // its s and matches "api". In lower case it is judged by its pieces like other words.
  if (!head.empty() && std::ranges::all_of(head, [](char c) { return c >= 'A' && c <= 'Z'; }) &&
      is_listed_acronym(core::to_lower_ascii(head))) {
    return false;
  }
  std::string piece;
  const auto judge = [&] {
    bool generic = piece.empty() || is_generic_piece(piece);
    piece.clear();
    return generic;
  };
  for (char32_t c : core::utf8_to_code_points(word)) {
    if (is_piece_char(c)) {
      core::append_utf8(piece, c);
    } else if (!piece.empty() && !judge()) {
      return false;
    }
  }
  return piece.empty() || judge();
}

// Both results refer to static data, so the reference stays valid after the call; an unknown code
// gives the empty list.
const std::vector<std::string>& stop_words(std::string_view language) {
  static const std::vector<std::string> none;
  const auto& lists = stop_word_lists();
  auto it = lists.find(language);
  return it == lists.end() ? none : it->second;
}

}  // namespace quorvil::memory
