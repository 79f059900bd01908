/*
 * Keeps the translated summary starters as constant text and finds one by its language code. Each
 * document has the same frame: a heading with the code, then a fenced text block holding the note
 * to the user, the headings and guidance, and the action items line. The names in double braces
 * are returned unfilled, so replacing them is left to the caller, and they have to stay spelled
 * the same in each language. Line breaks and indentation inside the raw strings are part of the
 * document, so reformatting the source changes what is returned. A new language needs an entry and
 * a larger array size.
 */
#include "templates/starter_translations.h"

#include <array>
#include <utility>

namespace quorvil::templates {
namespace {

// The editable starter in the interface languages other than English: the comment to the user
// and the guidance in the language; the headings come from the language table.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kStarterTranslations = {{
    {"zh-CN", R"doc(# Summary starter (zh-CN)

```text
<!-- 这是 {{app_name}} 会议总结模板。
     可以自由编辑下面的标题和说明，保存后新的会议总结将按此结构生成。
     （括号）中的文字是给 AI 的说明：告诉它该写什么，不会被打印出来。
     保留 {{action_items}} 这一行，{{app_name}} 会在此插入行动项；
     移动它可改变行动项的位置，删除它则不显示行动项。 -->

{{meeting_summary_heading}}
{{executive_summary_heading}}
(2-3 句话：主题、结果、下一步。不要使用项目符号。不要重复下面各部分已涵盖的细节。)
{{decisions_heading}}
- (明确达成一致的内容——只写独立的事实，不写理由、行动或风险。决定必须在转写中有明确的一致意见；如果某个话题只是被提出、讨论或搁置，它就不是决定——请放在待决事项下。)
{{outstanding_items_heading}}
- (尚未解决的内容——未决问题、尚未达成一致的提议以及明确搁置的话题。注明状态，例如“已提议”“待定”“未达成结论”。不写决定或任务。如已知，写明负责人。)
{{risks_mitigation_heading}}
- (可能出现的问题以及如何预防——只写尚未作为决定或任务记录的内容)

{{action_items}}
```
)doc"},
    {"es", R"doc(# Summary starter (es)

```text
<!-- Plantilla de resumen de reuniones de {{app_name}}.
     Edita libremente los encabezados y las indicaciones de abajo y guarda: los nuevos
     resúmenes seguirán esta estructura. El texto entre (paréntesis) es una instrucción
     para la IA: dice qué escribir ahí y nunca se imprime.
     Conserva la línea {{action_items}} si quieres que {{app_name}} inserte tus tareas;
     muévela para cambiar dónde aparecen o bórrala para omitirlas. -->

{{meeting_summary_heading}}
{{executive_summary_heading}}
(2-3 frases: tema, resultado, siguiente paso. Sin viñetas. NO repitas detalles que cubren las secciones siguientes.)
{{decisions_heading}}
- (QUÉ se acordó explícitamente: solo hechos independientes, sin justificación, acción ni riesgo. Una decisión requiere un acuerdo claro en la transcripción; si un tema solo se propuso, se debatió o quedó pendiente, NO es una decisión: ponlo en Asuntos pendientes.)
{{outstanding_items_heading}}
- (QUÉ sigue sin resolver: preguntas abiertas, propuestas aún no acordadas y temas que quedaron pendientes de forma explícita. Indica el estado, p. ej. «propuesto», «pendiente», «sin conclusión». No son decisiones ni tareas. Incluye la persona responsable si se conoce.)
{{risks_mitigation_heading}}
- (QUÉ podría salir mal y CÓMO evitarlo: solo lo que no se haya recogido ya como decisión o tarea)

{{action_items}}
```
)doc"},
    {"fr", R"doc(# Summary starter (fr)

```text
<!-- Modèle de compte rendu de réunion {{app_name}}.
     Modifiez librement les titres et les consignes ci-dessous, puis enregistrez : les
     nouveaux comptes rendus suivront cette structure. Le texte entre (parenthèses) est une
     consigne pour l'IA : il indique quoi écrire et n'est jamais imprimé.
     Gardez la ligne {{action_items}} pour que {{app_name}} insère vos actions ;
     déplacez-la pour changer leur place, ou supprimez-la pour les omettre. -->

{{meeting_summary_heading}}
{{executive_summary_heading}}
(2 à 3 phrases : sujet, résultat, prochaine étape. Pas de puces. Ne répétez PAS les détails traités dans les sections suivantes.)
{{decisions_heading}}
- (CE QUI a été explicitement convenu : uniquement des faits autonomes, sans justification, action ni risque. Une décision exige un accord clair dans la transcription ; un sujet seulement proposé, débattu ou laissé en suspens n'est PAS une décision : placez-le dans Points en suspens.)
{{outstanding_items_heading}}
- (CE QUI reste non résolu : questions ouvertes, propositions pas encore acceptées et sujets explicitement laissés en suspens. Indiquez le statut, p. ex. « proposé », « en attente », « aucune conclusion ». Ni décisions ni tâches. Indiquez le responsable s'il est connu.)
{{risks_mitigation_heading}}
- (CE QUI pourrait mal tourner et COMMENT l'éviter : uniquement ce qui n'est pas déjà une décision ou une tâche)

{{action_items}}
```
)doc"},
    {"de", R"doc(# Summary starter (de)

```text
<!-- {{app_name}}-Vorlage für Besprechungszusammenfassungen.
     Bearbeiten Sie die Überschriften und Hinweise unten nach Belieben und speichern Sie:
     neue Zusammenfassungen folgen dieser Struktur. Text in (Klammern) ist eine Anweisung
     an die KI: Er sagt, was dort stehen soll, und wird nie ausgegeben.
     Behalten Sie die Zeile {{action_items}}, damit {{app_name}} Ihre Aufgaben einfügt;
     verschieben Sie sie, um deren Platz zu ändern, oder löschen Sie sie, um sie wegzulassen. -->

{{meeting_summary_heading}}
{{executive_summary_heading}}
(2–3 Sätze: Thema, Ergebnis, nächster Schritt. Keine Aufzählungspunkte. Wiederholen Sie KEINE Details, die in den folgenden Abschnitten stehen.)
{{decisions_heading}}
- (WAS ausdrücklich vereinbart wurde – nur eigenständige Fakten, ohne Begründung, Aufgabe oder Risiko. Eine Entscheidung erfordert eine klare Einigung im Transkript; ein Thema, das nur vorgeschlagen, diskutiert oder offen gelassen wurde, ist KEINE Entscheidung – es gehört zu den offenen Punkten.)
{{outstanding_items_heading}}
- (WAS ungeklärt ist – offene Fragen, noch nicht vereinbarte Vorschläge und ausdrücklich vertagte Themen. Nennen Sie den Stand, z. B. „vorgeschlagen“, „ausstehend“, „kein Ergebnis“. Keine Entscheidungen oder Aufgaben. Nennen Sie die verantwortliche Person, falls bekannt.)
{{risks_mitigation_heading}}
- (WAS schiefgehen könnte und WIE es sich verhindern lässt – nur Punkte, die nicht schon als Entscheidung oder Aufgabe erfasst sind)

{{action_items}}
```
)doc"},
    {"ko", R"doc(# Summary starter (ko)

```text
<!-- {{app_name}} 회의 요약 템플릿입니다.
     아래의 제목과 안내를 자유롭게 편집하고 저장하세요. 새 회의 요약은 이 구조를 따릅니다.
     (괄호) 안의 텍스트는 AI에 대한 지시로, 무엇을 쓸지 알려 주며 출력되지 않습니다.
     {{app_name}}이(가) 실행 항목을 넣도록 하려면 {{action_items}} 줄을 유지하세요.
     줄을 옮기면 위치가 바뀌고, 삭제하면 실행 항목이 빠집니다. -->

{{meeting_summary_heading}}
{{executive_summary_heading}}
(2~3문장: 주제, 결과, 다음 단계. 글머리 기호 없이. 아래 섹션에서 다루는 내용은 반복하지 마세요.)
{{decisions_heading}}
- (명시적으로 합의된 내용 — 근거, 실행, 위험 없이 독립적인 사실만. 결정은 녹취록에 분명한 합의가 있어야 합니다. 제안되거나 논의되거나 보류된 주제는 결정이 아니므로 미결 사항에 넣으세요.)
{{outstanding_items_heading}}
- (해결되지 않은 내용 — 열린 질문, 아직 합의되지 않은 제안, 명시적으로 보류된 주제. '제안됨', '보류', '결론 없음'처럼 상태를 적으세요. 결정이나 작업은 넣지 마세요. 알려진 경우 담당자를 적으세요.)
{{risks_mitigation_heading}}
- (무엇이 잘못될 수 있고 어떻게 막을 수 있는지 — 결정이나 작업으로 이미 다루지 않은 항목만)

{{action_items}}
```
)doc"},
    {"ja", R"doc(# Summary starter (ja)

```text
<!-- {{app_name}} の会議要約テンプレートです。
     下の見出しと指示は自由に編集して保存できます。新しい会議の要約はこの構成に従います。
     （かっこ）内の文は AI への指示で、何を書くかを伝えるものであり、出力されません。
     {{app_name}} にアクションアイテムを挿入させるには {{action_items}} の行を残してください。
     行を移動すると位置が変わり、削除するとアクションアイテムは省かれます。 -->

{{meeting_summary_heading}}
{{executive_summary_heading}}
(2〜3文：話題、結果、次のステップ。箇条書きは使わない。以下のセクションで扱う内容は繰り返さない。)
{{decisions_heading}}
- (明確に合意された内容 — 理由、アクション、リスクを含まない独立した事実のみ。決定には文字起こし上の明確な合意が必要です。提案・議論・保留されただけの話題は決定ではなく、未解決事項に入れてください。)
{{outstanding_items_heading}}
- (未解決の内容 — 未解決の質問、まだ合意されていない提案、明示的に保留された話題。「提案中」「保留」「結論なし」など状態を記す。決定やタスクは含めない。分かれば担当者を記す。)
{{risks_mitigation_heading}}
- (何がうまくいかない可能性があり、どう防ぐか — 決定やタスクとしてまだ記録されていないものだけ)

{{action_items}}
```
)doc"},
    {"ru", R"doc(# Summary starter (ru)

```text
<!-- Шаблон итогов встречи {{app_name}}.
     Свободно меняйте заголовки и указания ниже и сохраняйте: новые итоги встреч будут
     следовать этой структуре. Текст в (скобках) — указание для ИИ: он говорит, что
     писать, и никогда не выводится.
     Оставьте строку {{action_items}}, чтобы {{app_name}} вставлял ваши задачи;
     переместите её, чтобы изменить их место, или удалите, чтобы их не выводить. -->

{{meeting_summary_heading}}
{{executive_summary_heading}}
(2–3 предложения: тема, результат, следующий шаг. Без списков. НЕ повторяйте детали из следующих разделов.)
{{decisions_heading}}
- (О ЧЁМ явно договорились — только самостоятельные факты, без обоснований, задач и рисков. Решение требует ясного согласия в расшифровке; тема, которую лишь предложили, обсудили или отложили, — НЕ решение: отнесите её к открытым вопросам.)
{{outstanding_items_heading}}
- (ЧТО осталось нерешённым — открытые вопросы, ещё не согласованные предложения и явно отложенные темы. Укажите статус, например «предложено», «ожидает», «без решения». Не решения и не задачи. Укажите ответственного, если он известен.)
{{risks_mitigation_heading}}
- (ЧТО может пойти не так и КАК это предотвратить — только то, что ещё не записано как решение или задача)

{{action_items}}
```
)doc"},
    {"pt-BR", R"doc(# Summary starter (pt-BR)

```text
<!-- Modelo de resumo de reunião do {{app_name}}.
     Edite à vontade os títulos e as orientações abaixo e salve: os novos resumos
     seguirão esta estrutura. O texto entre (parênteses) é uma instrução para a IA:
     diz o que escrever ali e nunca é impresso.
     Mantenha a linha {{action_items}} para que o {{app_name}} insira seus itens de ação;
     mova-a para mudar onde aparecem ou apague-a para omiti-los. -->

{{meeting_summary_heading}}
{{executive_summary_heading}}
(2 a 3 frases: tema, resultado, próximo passo. Sem marcadores. NÃO repita detalhes tratados nas seções abaixo.)
{{decisions_heading}}
- (O QUE foi acordado explicitamente: apenas fatos independentes, sem justificativa, ação ou risco. Uma decisão exige acordo claro na transcrição; um tema apenas proposto, debatido ou deixado pendente NÃO é uma decisão: coloque-o em Questões pendentes.)
{{outstanding_items_heading}}
- (O QUE continua sem solução: perguntas em aberto, propostas ainda não acordadas e temas deixados pendentes de forma explícita. Informe a situação, por exemplo "proposto", "pendente", "sem conclusão". Não são decisões nem tarefas. Inclua o responsável, se conhecido.)
{{risks_mitigation_heading}}
- (O QUE pode dar errado e COMO evitar: apenas o que ainda não foi registrado como decisão ou tarefa)

{{action_items}}
```
)doc"},
    {"zh-HK", R"doc(# Summary starter (zh-HK)

```text
<!-- 這是 {{app_name}} 會議摘要範本。
     可以自由編輯下面的標題和說明，儲存後新的會議摘要將按此結構產生。
     （括號）中的文字是給 AI 的說明：告訴它該寫甚麼，不會被列印出來。
     保留 {{action_items}} 這一行，{{app_name}} 會在此插入行動項目；
     移動它可改變行動項目的位置，刪除它則不顯示行動項目。 -->

{{meeting_summary_heading}}
{{executive_summary_heading}}
(2-3 句：主題、結果、下一步。不要使用項目符號。不要重複下面各部分已涵蓋的細節。)
{{decisions_heading}}
- (明確達成共識的內容——只寫獨立的事實，不寫理由、行動或風險。決定必須在逐字稿中有明確的共識；如果某個話題只是被提出、討論或擱置，它就不是決定——請放在待決事項下。)
{{outstanding_items_heading}}
- (尚未解決的內容——未決問題、尚未達成共識的提議以及明確擱置的話題。註明狀態，例如「已提議」「待定」「未有結論」。不寫決定或任務。如已知，寫明負責人。)
{{risks_mitigation_heading}}
- (可能出現的問題以及如何預防——只寫尚未作為決定或任務記錄的內容)

{{action_items}}
```
)doc"},
    {"it", R"doc(# Summary starter (it)

```text
<!-- Modello di riepilogo delle riunioni di {{app_name}}.
     Modifica liberamente i titoli e le indicazioni qui sotto e salva: i nuovi riepiloghi
     seguiranno questa struttura. Il testo tra (parentesi) è un'istruzione per l'IA:
     dice cosa scrivere e non viene mai stampato.
     Mantieni la riga {{action_items}} perché {{app_name}} inserisca le tue azioni;
     spostala per cambiarne la posizione o eliminala per ometterle. -->

{{meeting_summary_heading}}
{{executive_summary_heading}}
(2-3 frasi: argomento, esito, passo successivo. Niente elenchi puntati. NON ripetere i dettagli trattati nelle sezioni seguenti.)
{{decisions_heading}}
- (COSA è stato concordato esplicitamente: solo fatti autonomi, senza motivazioni, azioni o rischi. Una decisione richiede un accordo chiaro nella trascrizione; un argomento solo proposto, discusso o lasciato in sospeso NON è una decisione: mettilo tra le Questioni aperte.)
{{outstanding_items_heading}}
- (COSA resta irrisolto: domande aperte, proposte non ancora concordate e argomenti lasciati esplicitamente in sospeso. Indica lo stato, ad es. «proposto», «in attesa», «nessuna conclusione». Non decisioni né compiti. Indica il responsabile, se noto.)
{{risks_mitigation_heading}}
- (COSA potrebbe andare storto e COME prevenirlo: solo ciò che non è già registrato come decisione o compito)

{{action_items}}
```
)doc"},
    {"id", R"doc(# Summary starter (id)

```text
<!-- Templat ringkasan rapat {{app_name}}.
     Ubah judul dan petunjuk di bawah sesuka Anda, lalu simpan: ringkasan rapat baru
     akan mengikuti struktur ini. Teks di dalam (tanda kurung) adalah instruksi untuk AI:
     isinya memberi tahu apa yang harus ditulis dan tidak pernah dicetak.
     Pertahankan baris {{action_items}} agar {{app_name}} menyisipkan tindak lanjut Anda;
     pindahkan untuk mengubah letaknya, atau hapus untuk menghilangkannya. -->

{{meeting_summary_heading}}
{{executive_summary_heading}}
(2-3 kalimat: topik, hasil, langkah berikutnya. Tanpa poin. JANGAN mengulang rincian yang dibahas di bagian berikut.)
{{decisions_heading}}
- (APA yang disepakati secara eksplisit: hanya fakta yang berdiri sendiri, tanpa alasan, tindakan, atau risiko. Keputusan memerlukan kesepakatan yang jelas dalam transkrip; topik yang hanya diusulkan, dibahas, atau ditunda BUKAN keputusan: letakkan di bagian hal yang belum terselesaikan.)
{{outstanding_items_heading}}
- (APA yang belum terselesaikan: pertanyaan terbuka, usulan yang belum disepakati, dan topik yang secara eksplisit ditunda. Sebutkan statusnya, mis. "diusulkan", "tertunda", "belum ada kesimpulan". Bukan keputusan atau tugas. Sebutkan penanggung jawab jika diketahui.)
{{risks_mitigation_heading}}
- (APA yang bisa salah dan BAGAIMANA mencegahnya: hanya hal yang belum dicatat sebagai keputusan atau tugas)

{{action_items}}
```
)doc"},
}};

}  // namespace

// The code has to match a key exactly, with case and region: "pt-BR" is found, while "pt", "pt-br"
// and "pt_BR" are not. There is no fallback from a regional code to its base language, so "fr-CA"
// does not get the "fr" document, and "zh-CN" and "zh-HK" are separate entries. The result is a
// view of a string literal, which lives as long as the program, so a caller may keep it without
// copying and has nothing to free.
std::string_view starter_translation(std::string_view code) {
  // A linear search in table order, with no need for the entries to be sorted: "es" is compared
  // with "zh-CN" and then found as the second entry. The first match wins, so a second entry with
  // the same code would not be reached. The binding is a reference into the table, but what is
  // returned is a copy of the view, which does not depend on the loop.
  for (const auto& [key, document] : kStarterTranslations)
    if (key == code) return document;
  // No entry is not treated as an error, so the caller has to test the result with empty() before
  // using it. Each stored document has text, so an empty view can only mean that the code was not
  // found. English ends here too, as the table has no "en" key.
  return {};
}

}  // namespace quorvil::templates
