/*
 * Parses the JSON language table compiled into the program and answers lookups against it. The
 * table is read once, on the first call of built_in_languages, and the other lookups go through
 * that function, so the pointers they return lead into one vector that is not changed afterwards.
 * Ties between entries are settled by table order, which makes the order of the definitions part
 * of the behaviour. Heading tests compare whole trimmed lines with the stored texts, Markdown
 * markers included, so after a heading text is changed, summaries that carry the former text no
 * longer match it.
 */
#include "summary/languages.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/code_points.h"
#include "core/json_tree.h"
#include "core/text.h"

namespace quorvil::summary {
namespace {

// The table as the program carries it; "nativeName" is part of the text but not of an entry.
constexpr std::string_view kLanguageDefinitions = R"json([
  {"code": "en", "meetingCode": "en", "asrCode": "eng", "sidecarName": "english", "name": "English", "nativeName": "English",
   "headings": {"meeting_summary": "# Meeting Summary", "executive_summary": "## Executive Summary", "decisions": "## Decisions", "outstanding_items": "## Outstanding Items", "risks_mitigation": "## Risks & Mitigation", "participants": "## Participants", "action_items": "## Action Items", "unassigned": "Unassigned", "none_bullet": "- None."}},
  {"code": "zh-CN", "meetingCode": "zh-cn", "asrCode": "zho", "sidecarName": "chinese", "name": "Chinese (Simplified)", "nativeName": "简体中文",
   "headings": {"meeting_summary": "# 会议总结", "executive_summary": "## 执行摘要", "decisions": "## 决策", "outstanding_items": "## 待决事项", "risks_mitigation": "## 风险与缓解", "participants": "## 参会者", "action_items": "## 行动事项", "unassigned": "未分配", "none_bullet": "- 无。"}},
  {"code": "es", "meetingCode": "es", "asrCode": "spa", "sidecarName": "spanish", "name": "Spanish", "nativeName": "Español",
   "headings": {"meeting_summary": "# Resumen de la reunión", "executive_summary": "## Resumen ejecutivo", "decisions": "## Decisiones", "outstanding_items": "## Asuntos pendientes", "risks_mitigation": "## Riesgos y mitigación", "participants": "## Participantes", "action_items": "## Acciones pendientes", "unassigned": "Sin asignar", "none_bullet": "- No hay elementos."}},
  {"code": "fr", "meetingCode": "fr", "asrCode": "fra", "sidecarName": "french", "name": "French", "nativeName": "Français",
   "headings": {"meeting_summary": "# Compte rendu de réunion", "executive_summary": "## Synthèse", "decisions": "## Décisions", "outstanding_items": "## Points en suspens", "risks_mitigation": "## Risques et mesures d’atténuation", "participants": "## Participants", "action_items": "## Actions à réaliser", "unassigned": "Non attribué", "none_bullet": "- Aucun élément."}},
  {"code": "de", "meetingCode": "de", "asrCode": "deu", "sidecarName": "german", "name": "German", "nativeName": "Deutsch",
   "headings": {"meeting_summary": "# Besprechungszusammenfassung", "executive_summary": "## Kurzfassung", "decisions": "## Entscheidungen", "outstanding_items": "## Offene Punkte", "risks_mitigation": "## Risiken und Gegenmaßnahmen", "participants": "## Teilnehmende", "action_items": "## Aufgaben", "unassigned": "Nicht zugewiesen", "none_bullet": "- Keine."}},
  {"code": "ko", "meetingCode": "ko", "asrCode": "kor", "sidecarName": "korean", "name": "Korean", "nativeName": "한국어",
   "headings": {"meeting_summary": "# 회의 요약", "executive_summary": "## 핵심 요약", "decisions": "## 결정 사항", "outstanding_items": "## 미결 사항", "risks_mitigation": "## 위험 및 대응 방안", "participants": "## 참가자", "action_items": "## 실행 항목", "unassigned": "미지정", "none_bullet": "- 없음."}},
  {"code": "ja", "meetingCode": "ja", "asrCode": "jpn", "sidecarName": "japanese", "name": "Japanese", "nativeName": "日本語",
   "headings": {"meeting_summary": "# 会議の要約", "executive_summary": "## 概要", "decisions": "## 決定事項", "outstanding_items": "## 未解決事項", "risks_mitigation": "## リスクと対策", "participants": "## 参加者", "action_items": "## アクション項目", "unassigned": "担当者未定", "none_bullet": "- なし。"}},
  {"code": "ru", "meetingCode": "ru", "asrCode": "rus", "sidecarName": "russian", "name": "Russian", "nativeName": "Русский",
   "headings": {"meeting_summary": "# Итоги встречи", "executive_summary": "## Краткое резюме", "decisions": "## Решения", "outstanding_items": "## Открытые вопросы", "risks_mitigation": "## Риски и меры по их снижению", "participants": "## Участники", "action_items": "## Задачи", "unassigned": "Не назначено", "none_bullet": "- Нет."}},
  {"code": "pt-BR", "meetingCode": "pt-br", "asrCode": "por", "sidecarName": "portuguese", "name": "Portuguese (Brazil)", "nativeName": "Português",
   "headings": {"meeting_summary": "# Resumo da reunião", "executive_summary": "## Resumo executivo", "decisions": "## Decisões", "outstanding_items": "## Questões pendentes", "risks_mitigation": "## Riscos e mitigação", "participants": "## Participantes", "action_items": "## Ações pendentes", "unassigned": "Sem responsável", "none_bullet": "- Nenhum item."}},
  {"code": "zh-HK", "meetingCode": "zh-hk", "asrCode": "zho", "sidecarName": "chinese", "name": "Chinese (Traditional, Hong Kong)", "nativeName": "繁體中文",
   "headings": {"meeting_summary": "# 會議摘要", "executive_summary": "## 行政摘要", "decisions": "## 決定", "outstanding_items": "## 待決事項", "risks_mitigation": "## 風險及應對措施", "participants": "## 與會者", "action_items": "## 跟進事項", "unassigned": "未分配", "none_bullet": "- 無。"}},
  {"code": "it", "meetingCode": "it", "asrCode": "ita", "sidecarName": "italian", "name": "Italian", "nativeName": "Italiano",
   "headings": {"meeting_summary": "# Riepilogo della riunione", "executive_summary": "## Sintesi", "decisions": "## Decisioni", "outstanding_items": "## Questioni aperte", "risks_mitigation": "## Rischi e mitigazione", "participants": "## Partecipanti", "action_items": "## Azioni da intraprendere", "unassigned": "Non assegnato", "none_bullet": "- Nessun elemento."}},
  {"code": "id", "meetingCode": "id", "asrCode": "ind", "sidecarName": "indonesian", "name": "Indonesian", "nativeName": "Bahasa Indonesia",
   "headings": {"meeting_summary": "# Ringkasan rapat", "executive_summary": "## Ringkasan eksekutif", "decisions": "## Keputusan", "outstanding_items": "## Hal yang belum terselesaikan", "risks_mitigation": "## Risiko dan mitigasi", "participants": "## Peserta", "action_items": "## Tindak lanjut", "unassigned": "Belum ditugaskan", "none_bullet": "- Tidak ada."}}
])json";

// Reads the members named in `keys` as strings, in the order of `keys` and not of the JSON. Each
// key is required, and the first one that is missing or not a string fails the whole read.
template <std::size_t N>
core::Result<std::array<std::string, N>> read_strings(const core::JsonNode& node, std::string_view record,
                                                      const std::array<std::string_view, N>& keys) {
  auto found = QV_TRY(core::record_members(node, record, keys, core::UnknownMembers::Skipped));
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    if (!found[i]) return core::fail("missing field `" + std::string(keys[i]) + "`");
    out[i] = QV_TRY(core::node_string(*found[i]));
  }
  return out;
}

// Reads one entry in two passes over the same object: the first only fetches the nested
// `headings`, the second the plain texts, for which `headings` is an unknown member and skipped.
core::Result<Language> read_language(const core::JsonNode& node) {
  static constexpr std::array<std::string_view, 6> kKeys = {"code", "meetingCode", "asrCode", "sidecarName", "name",
                                                            "headings"};
  static constexpr std::array<std::string_view, 5> kTexts = {"code", "meetingCode", "asrCode", "sidecarName", "name"};
  // The order must match the members of SummaryHeadings, as the values are placed by position
  // below.
  static constexpr std::array<std::string_view, 9> kHeadings = {
      "meeting_summary", "executive_summary", "decisions", "outstanding_items", "risks_mitigation",
      "participants",    "action_items",      "unassigned", "none_bullet"};
  auto found = QV_TRY(core::record_members(node, "Language", kKeys, core::UnknownMembers::Skipped));
  if (!found[5]) return core::fail("missing field `headings`");
  auto texts = QV_TRY(read_strings(node, "Language", kTexts));
  auto h = QV_TRY(read_strings(*found[5], "SummaryHeadings", kHeadings));
  // Filled by position from members that are all strings: swapping two keys in an array or two
  // members in a struct still compiles and puts texts in the wrong fields.
  return Language{texts[0], texts[1], texts[2], texts[3], texts[4],
                  SummaryHeadings{h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8]}};
}

// Keeps the entries in the order of the text; one bad entry fails the whole table.
core::Result<std::vector<Language>> read_table(std::string_view text) {
  auto root = QV_TRY(core::parse_json_tree(text));
  std::vector<Language> table;
  for (const auto& entry : QV_TRY(core::node_array(root))) table.push_back(QV_TRY(read_language(entry)));
  return table;
}

// Maps some extra spellings to a code of the table and returns other text as it came. Some of them
// match nothing in the table themselves: `cmn` is no entry's code, and `Chinese` is not a full
// name there, since both Chinese entries add a variant in brackets. The result may be a view of
// the argument, which must stay alive while it is used.
std::string_view alias_target(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
      {"zh", "zh-CN"},  {"zho", "zh-CN"},   {"cmn", "zh-CN"},     {"Chinese", "zh-CN"}, {"pt", "pt-BR"},
      {"Portuguese", "pt-BR"}, {"English", "en"}, {"French", "fr"}, {"German", "de"}, {"Spanish", "es"},
      {"Russian", "ru"}, {"Italian", "it"},  {"Japanese", "ja"},   {"Korean", "ko"},   {"Indonesian", "id"}};
  for (const auto& [alias, code] : kAliases)
    if (alias == text) return code;
  return text;
}

}  // namespace

std::span<const Language> built_in_languages() {
  // Initialisation of a local static runs once even when several threads arrive together; the
  // others wait for it. The vector is constant from then on, so reading it needs no lock.
  static const std::vector<Language> table = [] {
    auto read = read_table(kLanguageDefinitions);
    if (!read) {
      // The definitions are compiled in: a failure is a defect of the build.
      std::fputs("Invalid bundled language definitions\n", stderr);
      std::abort();
    }
    // The vector sits inside a Result, so returning `*read` without the move would copy the table.
    return std::move(*read);
  }();
  return table;
}

const Language* normalize_language_code(std::string_view text) {
  // The alias step comes before the lower-casing because it compares the aliases as written. ` zh
  // ` is trimmed to `zh`, becomes `zh-CN`, then `zh-cn`, which equals the lower-cased code of the
  // second entry.
  const std::string wanted = core::to_lower_ascii(alias_target(core::trim(text)));
  // Walking entry by entry lets the earlier entry win: `ZHO` is no alias, lowers to `zho` and
  // equals the speech code of both zh-CN and zh-HK, and zh-CN comes first.
  for (const Language& language : built_in_languages()) {
    for (const std::string* id : {&language.code, &language.meeting_code, &language.asr_code, &language.name})
      if (core::to_lower_ascii(*id) == wanted) return &language;
  }
  return nullptr;
}

bool is_section_heading(std::string_view line, SectionHeading heading) {
  const std::string trimmed = core::trim_unicode_whitespace(line);
  for (const Language& language : built_in_languages()) {
    // Whatever is neither of the first two kinds is compared with the action items heading, so a
    // new SectionHeading value needs its own branch here.
    const std::string& text = heading == SectionHeading::ExecutiveSummary ? language.headings.executive_summary
                              : heading == SectionHeading::Participants   ? language.headings.participants
                                                                          : language.headings.action_items;
    // `  ## Participants ` is a match; `## participants` and `## Participants:` are not.
    if (trimmed == text) return true;
  }
  return false;
}

const Language* detect_summary_language(std::string_view summary) {
  std::vector<std::string> lines;
  // Runs while `at` is at most the size, so what follows the last line feed counts as a line,
  // empty or not. For `a\nb` the lines end at 1 and 3, then `at` becomes 4 and the loop stops; an
  // empty summary gives one empty line.
  for (std::size_t at = 0; at <= summary.size();) {
    const std::size_t end = std::min(summary.find('\n', at), summary.size());
    lines.push_back(core::trim_unicode_whitespace(summary.substr(at, end - at)));
    at = end + 1;
  }
  auto has_line = [&lines](const std::string& heading) {
    return std::find(lines.begin(), lines.end(), heading) != lines.end();
  };
  // The heading kind is the outer loop, so a stronger heading in a later entry outranks a weaker
  // one in an earlier entry: with `# 회의 요약` and `## Executive Summary` both present the answer is
  // Korean. The participants heading would not tell all languages apart, as English and French
  // share it.
  for (auto kind : {&SummaryHeadings::meeting_summary, &SummaryHeadings::executive_summary,
                    &SummaryHeadings::action_items}) {
    for (const Language& language : built_in_languages()) {
      if (has_line(language.headings.*kind)) return &language;
    }
  }
  return nullptr;
}

}  // namespace quorvil::summary
