#include "summary/languages.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "core/text.h"

namespace quorvil::summary {
namespace {

// Kept as JSON so that the front end's copy and this one can be compared by eye.
constexpr std::string_view kLanguageDefinitions = R"json([
  {"code": "en", "meetingCode": "en", "asrCode": "en", "sidecarName": "english", "name": "English", "nativeName": "English",
   "headings": {"meeting_summary": "# Meeting Summary", "executive_summary": "## Executive Summary", "decisions": "## Decisions",
                "outstanding_items": "## Outstanding Items", "risks_mitigation": "## Risks & Mitigation", "participants": "## Participants",
                "action_items": "## Action Items", "unassigned": "Unassigned", "none_bullet": "- None"}},
  {"code": "zh-CN", "meetingCode": "zh-cn", "asrCode": "zh", "sidecarName": "chinese", "name": "Chinese (Simplified)", "nativeName": "简体中文",
   "headings": {"meeting_summary": "# 会议总结", "executive_summary": "## 执行摘要", "decisions": "## 决策",
                "outstanding_items": "## 待决事项", "risks_mitigation": "## 风险与缓解", "participants": "## 参会人员",
                "action_items": "## 行动项", "unassigned": "未分配", "none_bullet": "- 无"}},
  {"code": "es", "meetingCode": "es", "asrCode": "es", "sidecarName": "spanish", "name": "Spanish", "nativeName": "Español",
   "headings": {"meeting_summary": "# Resumen de la reunión", "executive_summary": "## Resumen ejecutivo", "decisions": "## Decisiones",
                "outstanding_items": "## Asuntos pendientes", "risks_mitigation": "## Riesgos y mitigación", "participants": "## Participantes",
                "action_items": "## Acciones", "unassigned": "Sin asignar", "none_bullet": "- Ninguno"}},
  {"code": "fr", "meetingCode": "fr", "asrCode": "fr", "sidecarName": "french", "name": "French", "nativeName": "Français",
   "headings": {"meeting_summary": "# Compte rendu de réunion", "executive_summary": "## Synthèse", "decisions": "## Décisions",
                "outstanding_items": "## Points en suspens", "risks_mitigation": "## Risques et atténuation", "participants": "## Participants",
                "action_items": "## Actions", "unassigned": "Non attribué", "none_bullet": "- Aucun"}},
  {"code": "de", "meetingCode": "de", "asrCode": "de", "sidecarName": "german", "name": "German", "nativeName": "Deutsch",
   "headings": {"meeting_summary": "# Besprechungszusammenfassung", "executive_summary": "## Kurzfassung", "decisions": "## Entscheidungen",
                "outstanding_items": "## Offene Punkte", "risks_mitigation": "## Risiken & Gegenmaßnahmen", "participants": "## Teilnehmende",
                "action_items": "## Aufgaben", "unassigned": "Nicht zugewiesen", "none_bullet": "- Keine"}},
  {"code": "ko", "meetingCode": "ko", "asrCode": "ko", "sidecarName": "korean", "name": "Korean", "nativeName": "한국어",
   "headings": {"meeting_summary": "# 회의 요약", "executive_summary": "## 핵심 요약", "decisions": "## 결정 사항",
                "outstanding_items": "## 미결 사항", "risks_mitigation": "## 위험 및 완화 방안", "participants": "## 참석자",
                "action_items": "## 실행 항목", "unassigned": "미지정", "none_bullet": "- 없음"}},
  {"code": "ja", "meetingCode": "ja", "asrCode": "ja", "sidecarName": "japanese", "name": "Japanese", "nativeName": "日本語",
   "headings": {"meeting_summary": "# 会議サマリー", "executive_summary": "## エグゼクティブサマリー", "decisions": "## 決定事項",
                "outstanding_items": "## 未解決事項", "risks_mitigation": "## リスクと対策", "participants": "## 参加者",
                "action_items": "## アクションアイテム", "unassigned": "未割り当て", "none_bullet": "- なし"}},
  {"code": "ru", "meetingCode": "ru", "asrCode": "ru", "sidecarName": "russian", "name": "Russian", "nativeName": "Русский",
   "headings": {"meeting_summary": "# Итоги встречи", "executive_summary": "## Краткое резюме", "decisions": "## Решения",
                "outstanding_items": "## Открытые вопросы", "risks_mitigation": "## Риски и меры по снижению", "participants": "## Участники",
                "action_items": "## Задачи", "unassigned": "Не назначено", "none_bullet": "- Нет"}},
  {"code": "pt-BR", "meetingCode": "pt-br", "asrCode": "pt", "sidecarName": "portuguese", "name": "Portuguese (Brazil)", "nativeName": "Português (Brasil)",
   "headings": {"meeting_summary": "# Resumo da reunião", "executive_summary": "## Resumo executivo", "decisions": "## Decisões",
                "outstanding_items": "## Pendências", "risks_mitigation": "## Riscos e mitigação", "participants": "## Participantes",
                "action_items": "## Itens de ação", "unassigned": "Não atribuído", "none_bullet": "- Nenhum"}},
  {"code": "zh-HK", "meetingCode": "zh-hk", "asrCode": "yue", "sidecarName": "chinese", "name": "Chinese (Traditional)", "nativeName": "繁體中文",
   "headings": {"meeting_summary": "# 會議總結", "executive_summary": "## 執行摘要", "decisions": "## 決策",
                "outstanding_items": "## 待決事項", "risks_mitigation": "## 風險與緩解", "participants": "## 參與者",
                "action_items": "## 行動項目", "unassigned": "未分配", "none_bullet": "- 無"}},
  {"code": "it", "meetingCode": "it", "asrCode": "it", "sidecarName": "italian", "name": "Italian", "nativeName": "Italiano",
   "headings": {"meeting_summary": "# Riepilogo della riunione", "executive_summary": "## Sintesi", "decisions": "## Decisioni",
                "outstanding_items": "## Punti aperti", "risks_mitigation": "## Rischi e mitigazione", "participants": "## Partecipanti",
                "action_items": "## Azioni", "unassigned": "Non assegnato", "none_bullet": "- Nessuno"}},
  {"code": "id", "meetingCode": "id", "asrCode": "id", "sidecarName": "indonesian", "name": "Indonesian", "nativeName": "Bahasa Indonesia",
   "headings": {"meeting_summary": "# Ringkasan Rapat", "executive_summary": "## Ringkasan Eksekutif", "decisions": "## Keputusan",
                "outstanding_items": "## Hal yang Belum Selesai", "risks_mitigation": "## Risiko & Mitigasi", "participants": "## Peserta",
                "action_items": "## Item Tindakan", "unassigned": "Belum ditugaskan", "none_bullet": "- Tidak ada"}}
])json";

std::vector<Language> parse_definitions() {
  std::vector<Language> table;
  try {
    const auto list = nlohmann::json::parse(kLanguageDefinitions);
    for (const auto& entry : list) {
      const auto& h = entry.at("headings");
      table.push_back(Language{
          entry.at("code").get<std::string>(), entry.at("meetingCode").get<std::string>(),
          entry.at("asrCode").get<std::string>(), entry.at("sidecarName").get<std::string>(),
          entry.at("name").get<std::string>(), entry.at("nativeName").get<std::string>(),
          SummaryHeadings{h.at("meeting_summary").get<std::string>(), h.at("executive_summary").get<std::string>(),
                          h.at("decisions").get<std::string>(), h.at("outstanding_items").get<std::string>(),
                          h.at("risks_mitigation").get<std::string>(), h.at("participants").get<std::string>(),
                          h.at("action_items").get<std::string>(), h.at("unassigned").get<std::string>(),
                          h.at("none_bullet").get<std::string>()}});
    }
  } catch (const std::exception&) {
    // The definitions are compiled in: a parse failure is a defect of the build.
    std::fputs("Invalid bundled language definitions\n", stderr);
    std::abort();
  }
  return table;
}

std::string_view alias_target(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
      {"zh", "zh-CN"},      {"zho", "zh-CN"},     {"cmn", "zh-CN"},       {"Chinese", "zh-CN"},   {"pt", "pt-BR"},
      {"Portuguese", "pt-BR"}, {"English", "en"}, {"French", "fr"},        {"German", "de"},       {"Spanish", "es"},
      {"Italian", "it"},    {"Russian", "ru"},    {"Korean", "ko"},        {"Japanese", "ja"},     {"Indonesian", "id"}};
  for (const auto& [alias, code] : kAliases)
    if (alias == text) return code;
  return text;
}

}  // namespace

std::span<const Language> language_table() {
  static const std::vector<Language> table = parse_definitions();
  return table;
}

const Language* find_language(std::string_view text) {
  const std::string wanted = core::to_lower_ascii(alias_target(core::trim(text)));
  for (const Language& language : language_table()) {
    for (const std::string* id : {&language.code, &language.meeting_code, &language.name})
      if (core::to_lower_ascii(*id) == wanted) return &language;
  }
  return nullptr;
}

}  // namespace quorvil::summary
