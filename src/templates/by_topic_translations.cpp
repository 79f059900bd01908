/*
 * Keeps the translated By topic documents in one constant table and looks them up by language
 * code. localized_by_topic_starter() passes the interface language in, takes the fenced body of
 * the document it gets back, and uses the English structure when the answer is empty. The lookup
 * first drops codes of a length no key has, then compares lower-cased codes one entry at a time.
 * upgrade_by_topic_structure() searches for English wording only, so it leaves the texts of this
 * table as they are.
 */
#include "templates/by_topic_translations.h"

#include <array>
#include <utility>

#include "core/text.h"

namespace quorvil::templates {
namespace {

// Each entry pairs a code with a whole document. The heading lies outside the fence and does not
// reach the starting text; inside it, {{participants}} and {{action_items}} stay untranslated,
// once each and on their own lines, as in the English text. A document without a fenced block
// still compiles, but localized_by_topic_starter() aborts the process when that language is asked
// for. The count 11 has to follow the table: a twelfth entry does not compile until it is raised,
// while a removed one leaves an empty pair at the end, whose key no accepted code can equal.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTranslations = {{
    {"de", R"doc(# By topic structure (de)

```text
<!-- Bearbeiten Sie die Struktur und die Hinweise in (Klammern) nach Belieben. Lassen Sie jede Markierung in einer eigenen Zeile: Verschieben Sie eine Markierung, um ihren Abschnitt zu verschieben, oder löschen Sie sie, um den Abschnitt auszublenden. Die Teilnehmenden werden eingefügt, wenn automatische Sprechernamen aktiviert sind und das Transkript bekannte Namen enthält. -->

# Besprechungszusammenfassung

{{participants}}

(Schreiben Sie direkt nach der Teilnehmer-Markierung, oder direkt nach dem Titel, wenn sie fehlt, einen eigenständigen Absatz: eine fett gesetzte Inline-Bezeichnung mit der Bedeutung „Rückblick“, Satzzeichen nach den schließenden Fettmarkierungen, gefolgt von einem Satz über den Zweck der Besprechung und ihr wichtigstes belegtes Ergebnis, oder ihr Hauptthema, wenn es kein Ergebnis gab. Beispiel: „**Rückblick**: Das Team hat den Startplan für Q3 geprüft und beschlossen, die Veröffentlichung auf Oktober zu verschieben.“ Geben Sie danach jedem wesentlichen Thema eine eigene Überschrift zweiter Ebene mit seinem Namen, ordnen Sie die Themen danach, wann ihre inhaltliche Diskussion begann, und führen Sie spätere Rückkehr zum selben Thema zusammen. Schreiben Sie unter jedem Thema einen knappen Aufzählungspunkt pro Hauptpunkt, mit höchstens einer Ebene eingerückter Punkte für Details; Entscheidungen, offene Fragen und Risiken bleiben bei ihrem Thema. Nehmen Sie nur belegte Details auf, kennzeichnen Sie Vorschläge als Vorschläge und wiederholen Sie die Aufgaben nicht.)

{{action_items}}
```
)doc"},
    {"es", R"doc(# By topic structure (es)

```text
<!-- Edita libremente la estructura y las indicaciones entre (paréntesis). Deja cada marcador en su propia línea: mueve un marcador para cambiar dónde aparece su sección o bórralo para ocultarla. Los participantes se añaden cuando los nombres automáticos de los hablantes están activados y la transcripción tiene nombres conocidos. -->

# Resumen de la reunión

{{participants}}

(Justo después del marcador de participantes, o justo después del título si falta, escribe un párrafo independiente: una etiqueta en línea en negrita que signifique «Resumen de la reunión», con la puntuación después de los marcadores de cierre de la negrita, seguida de una frase sobre el propósito de la reunión y su principal resultado respaldado, o su tema principal si no hubo resultado. Ejemplo: «**Resumen de la reunión**: El equipo revisó el plan de lanzamiento del tercer trimestre y acordó trasladar el lanzamiento a octubre.» Después, da a cada tema sustancial su propio encabezado de segundo nivel con su nombre, ordena los temas según cuándo empezó su discusión sustancial y une las vueltas posteriores al mismo tema. Bajo cada tema, escribe una viñeta concisa por punto principal, con como máximo un nivel de viñetas anidadas para los detalles; mantén las decisiones, las preguntas abiertas y los riesgos bajo su tema. Incluye solo detalles respaldados, indica las propuestas como propuestas y no repitas las tareas.)

{{action_items}}
```
)doc"},
    {"fr", R"doc(# By topic structure (fr)

```text
<!-- Modifiez librement la structure et les consignes entre (parenthèses). Gardez chaque marqueur sur sa propre ligne : déplacez un marqueur pour changer l'emplacement de sa section, ou supprimez-le pour la masquer. Les participants sont ajoutés lorsque les noms automatiques des intervenants sont activés et que la transcription contient des noms connus. -->

# Compte rendu de réunion

{{participants}}

(Juste après le marqueur des participants, ou juste après le titre s'il est absent, écrivez un paragraphe autonome : une étiquette en ligne en gras signifiant « Récapitulatif », la ponctuation placée après les marqueurs de fin du gras, suivie d'une phrase sur l'objectif de la réunion et son principal résultat étayé, ou son sujet principal s'il n'y a pas eu de résultat. Exemple : « **Récapitulatif** : L'équipe a examiné le plan de lancement du troisième trimestre et a décidé de repousser la sortie à octobre. » Donnez ensuite à chaque sujet important son propre titre de niveau deux portant son nom, classez les sujets selon le moment où leur discussion de fond a commencé et regroupez les retours ultérieurs au même sujet. Sous chaque sujet, écrivez une puce concise par point principal, avec au plus un niveau de puces imbriquées pour les détails ; gardez les décisions, les questions ouvertes et les risques sous leur sujet. N'incluez que des détails étayés, présentez les propositions comme des propositions et ne répétez pas les actions.)

{{action_items}}
```
)doc"},
    {"id", R"doc(# By topic structure (id)

```text
<!-- Ubah struktur dan petunjuk di dalam (tanda kurung) sesuka Anda. Biarkan setiap penanda berada di barisnya sendiri: pindahkan penanda untuk mengubah letak bagiannya, atau hapus untuk menyembunyikan bagian itu. Peserta diisi ketika nama pembicara otomatis aktif dan transkrip memiliki nama yang dikenal. -->

# Ringkasan rapat

{{participants}}

(Tepat setelah penanda peserta, atau tepat setelah judul jika penanda tidak ada, tulis satu paragraf tersendiri: label sebaris bercetak tebal yang berarti "Rekap rapat", dengan tanda baca setelah penanda tebal penutup, diikuti satu kalimat tentang tujuan rapat dan hasil utamanya yang didukung, atau topik utamanya jika tidak ada hasil. Contoh: "**Rekap rapat**: Tim meninjau rencana peluncuran Q3 dan sepakat memindahkan rilis ke bulan Oktober." Lalu beri setiap topik penting judul tingkat dua sendiri dengan nama topiknya, urutkan topik menurut kapan pembahasan substansialnya dimulai, dan gabungkan pembahasan lanjutan atas topik yang sama. Di bawah setiap topik, tulis satu poin ringkas untuk setiap pokok bahasan, dengan paling banyak satu tingkat sub-poin untuk rinciannya; letakkan keputusan, pertanyaan terbuka, dan risiko di bawah topiknya. Sertakan hanya rincian yang didukung, sebut usulan sebagai usulan, dan jangan mengulang tindak lanjut.)

{{action_items}}
```
)doc"},
    {"it", R"doc(# By topic structure (it)

```text
<!-- Modifica liberamente la struttura e le indicazioni tra (parentesi). Tieni ogni marcatore su una riga a sé: sposta un marcatore per cambiare dove compare la sua sezione, oppure eliminalo per nasconderla. I partecipanti vengono inseriti quando i nomi automatici dei relatori sono attivi e la trascrizione contiene nomi noti. -->

# Riepilogo della riunione

{{participants}}

(Subito dopo il marcatore dei partecipanti, o subito dopo il titolo se manca, scrivi un paragrafo a sé: un'etichetta in linea in grassetto che significhi «Riepilogo», con la punteggiatura dopo i marcatori di chiusura del grassetto, seguita da una frase sullo scopo della riunione e sul suo principale risultato supportato, oppure sul suo argomento principale se non c'è stato un risultato. Esempio: «**Riepilogo**: Il team ha esaminato il piano di lancio del terzo trimestre e ha deciso di spostare il rilascio a ottobre.» Poi dai a ogni argomento sostanziale un proprio titolo di secondo livello con il suo nome, ordina gli argomenti secondo quando è iniziata la loro discussione sostanziale e unisci i ritorni successivi allo stesso argomento. Sotto ogni argomento, scrivi un punto elenco conciso per ciascun punto principale, con al massimo un livello di punti annidati per i dettagli; tieni decisioni, domande aperte e rischi sotto il loro argomento. Includi solo dettagli supportati, indica le proposte come proposte e non ripetere le azioni.)

{{action_items}}
```
)doc"},
    {"ja", R"doc(# By topic structure (ja)

```text
<!-- 構成と（かっこ）内の指示は自由に編集できます。各マーカーはそれぞれ独立した行に置いてください。マーカーを移動するとそのセクションの位置が変わり、削除するとセクションが非表示になります。参加者は、自動話者名が有効で、文字起こしに既知の名前がある場合に挿入されます。 -->

# 会議の要約

{{participants}}

(参加者マーカーの直後（マーカーがない場合はタイトルの直後）に、独立した段落を1つ書いてください。会議の出力言語で「会議の振り返り」を意味する太字のインラインラベルを置き、句読点は太字の閉じ記号の後に付け、続けて会議の目的と裏付けのある主な成果（成果がない場合は主な話題）を1文で書きます。例：「**会議の振り返り**：チームは第3四半期のリリース計画を確認し、リリースを10月に延期することで合意した。」その後、実質的な話題ごとに話題名の見出し（レベル2）を付け、実質的な議論が始まった順に並べ、同じ話題に後で戻った議論はまとめてください。各話題の下には主要な点ごとに簡潔な箇条書きを1つ書き、詳細には入れ子の箇条書きを1段階まで使えます。決定事項、未解決の質問、リスクはその話題の下に置いてください。裏付けのある内容だけを含め、提案は提案と明記し、アクションアイテムを繰り返さないでください。)

{{action_items}}
```
)doc"},
    {"ko", R"doc(# By topic structure (ko)

```text
<!-- 구조와 (괄호) 안의 안내는 자유롭게 편집할 수 있습니다. 각 마커는 별도의 줄에 두세요. 마커를 옮기면 해당 섹션의 위치가 바뀌고, 삭제하면 섹션이 숨겨집니다. 참석자는 자동 화자 이름이 켜져 있고 녹취록에 알려진 이름이 있을 때 채워집니다. -->

# 회의 요약

{{participants}}

(참석자 마커 바로 다음에(마커가 없으면 제목 바로 다음에) 독립된 문단 하나를 쓰세요. 회의 출력 언어로 '회의 요약'을 뜻하는 굵은 인라인 라벨을 두고, 문장 부호는 굵게 표시가 닫힌 뒤에 붙인 다음, 회의의 목적과 근거가 있는 주요 결과(결과가 없으면 주요 주제)를 한 문장으로 쓰세요. 예: "**회의 요약**: 팀은 3분기 출시 계획을 검토하고 출시를 10월로 미루기로 합의했다." 그다음 실질적인 주제마다 주제 이름으로 된 2단계 제목을 붙이고, 실질적인 논의가 처음 시작된 순서대로 정렬하며, 같은 주제로 나중에 돌아온 논의는 합치세요. 각 주제 아래에는 주요 내용마다 간결한 글머리 기호 하나를 쓰고, 세부 사항에는 한 단계까지만 중첩된 글머리 기호를 사용하세요. 결정 사항, 미해결 질문, 위험은 해당 주제 아래에 두세요. 근거가 있는 내용만 포함하고, 제안은 제안이라고 정확히 표시하며, 실행 항목을 반복하지 마세요.)

{{action_items}}
```
)doc"},
    {"pt-BR", R"doc(# By topic structure (pt-BR)

```text
<!-- Edite livremente a estrutura e as orientações entre (parênteses). Mantenha cada marcador em sua própria linha: mova um marcador para mudar onde sua seção aparece ou apague-o para ocultá-la. Os participantes são preenchidos quando os nomes automáticos dos falantes estão ativados e a transcrição tem nomes conhecidos. -->

# Resumo da reunião

{{participants}}

(Logo após o marcador de participantes, ou logo após o título quando ele não existir, escreva um parágrafo independente: um rótulo em linha em negrito que signifique "Resumo da reunião", com a pontuação depois dos marcadores de fechamento do negrito, seguido de uma frase sobre o objetivo da reunião e seu principal resultado comprovado, ou seu tema principal quando não houve resultado. Exemplo: "**Resumo da reunião**: A equipe revisou o plano de lançamento do terceiro trimestre e decidiu adiar o lançamento para outubro." Depois, dê a cada tema relevante seu próprio título de segundo nível com o nome do tema, ordene os temas pelo momento em que sua discussão substancial começou e junte os retornos posteriores ao mesmo tema. Em cada tema, escreva um item conciso por ponto principal, com no máximo um nível de itens aninhados para os detalhes; mantenha decisões, perguntas em aberto e riscos sob o seu tema. Inclua apenas detalhes comprovados, identifique propostas como propostas e não repita os itens de ação.)

{{action_items}}
```
)doc"},
    {"ru", R"doc(# By topic structure (ru)

```text
<!-- Структуру и указания в (скобках) можно свободно менять. Оставляйте каждый маркер на отдельной строке: переместите маркер, чтобы изменить место его раздела, или удалите его, чтобы скрыть раздел. Участники добавляются, когда включены автоматические имена говорящих и в расшифровке есть известные имена. -->

# Итоги встречи

{{participants}}

(Сразу после маркера участников, или сразу после заголовка, если маркера нет, напишите отдельный абзац: встроенную метку жирным шрифтом со значением «Кратко о встрече», знаки препинания после закрывающих маркеров жирного шрифта, и затем одно предложение о цели встречи и её главном подтверждённом результате или о её главной теме, если результата не было. Пример: «**Кратко о встрече**: Команда рассмотрела план запуска на третий квартал и решила перенести релиз на октябрь.» Затем дайте каждой существенной теме собственный заголовок второго уровня с её названием, расположите темы в порядке начала их содержательного обсуждения и объедините последующие возвращения к той же теме. Под каждой темой напишите по одному краткому пункту на каждый главный момент, не более одного уровня вложенных пунктов для деталей; решения, открытые вопросы и риски оставляйте под их темой. Включайте только подтверждённые детали, называйте предложения предложениями и не повторяйте задачи.)

{{action_items}}
```
)doc"},
    {"zh-CN", R"doc(# By topic structure (zh-CN)

```text
<!-- 可以自由编辑结构和（括号）中的说明。每个标记请单独占一行：移动标记可改变其部分出现的位置，删除标记则隐藏该部分。当启用自动说话人姓名且转写中有已知姓名时，会填入参会者。 -->

# 会议总结

{{participants}}

(紧接在参会者标记之后（没有该标记时紧接在标题之后），写一个独立段落：用会议输出语言写一个表示“会议回顾”的加粗行内标签，标点放在加粗结束标记之后，随后用一句话说明会议的目的和有依据的主要结果（没有结果时说明主要话题）。示例：“**会议回顾**：团队审查了第三季度发布计划，并同意将发布推迟到十月。”然后为每个实质性话题设置一个以话题名称命名的二级标题，按实质性讨论首次开始的时间排序，并把之后回到同一话题的讨论合并。在每个话题下，每个要点写一条简洁的项目符号，细节最多使用一层嵌套项目符号；决定、未决问题和风险放在其所属话题下。只写有依据的内容，准确标注提议，不要重复行动项。)

{{action_items}}
```
)doc"},
    {"zh-HK", R"doc(# By topic structure (zh-HK)

```text
<!-- 可以自由編輯結構和（括號）中的說明。每個標記請獨佔一行：移動標記可改變其部分出現的位置，刪除標記則隱藏該部分。當啟用自動講者名稱且逐字稿中有已知姓名時，會填入與會者。 -->

# 會議摘要

{{participants}}

(緊接在與會者標記之後（沒有該標記時緊接在標題之後），寫一個獨立段落：用會議輸出語言寫一個表示「會議回顧」的粗體行內標籤，標點放在粗體結束標記之後，隨後用一句話說明會議的目的和有依據的主要結果（沒有結果時說明主要話題）。示例：「**會議回顧**：團隊審閱了第三季度發佈計劃，並同意將發佈延至十月。」然後為每個實質性話題設置一個以話題名稱命名的二級標題，按實質性討論首次開始的時間排序，並把之後回到同一話題的討論合併。在每個話題下，每個要點寫一條簡潔的項目符號，細節最多使用一層巢狀項目符號；決定、未決問題和風險放在其所屬話題下。只寫有依據的內容，準確標示提議，不要重複行動項目。)

{{action_items}}
```
)doc"},
}};

}  // namespace

// The match is on the whole code, with no step from a region to its base language. Eight keys have
// two bytes and three have five: pt-BR, zh-CN and zh-HK. So "PT-br" finds the pt-BR text, but
// "pt", "zh" and "de-DE" find nothing, and neither does "pt_BR", whose underscore differs from the
// key's hyphen. The returned view points into a string literal, which lives as long as the
// program, so it can be kept without a copy. It covers the whole document, with heading and fence
// still in place.
std::string_view by_topic_translation(std::string_view language_code) {
  // The two lengths are those of the table's keys, counted in bytes. An empty code, or a longer
  // one such as "zh-Hant" with 7 bytes, leaves here before a string is built or the table is
  // walked. The test is tied to the table: a new key of another length, for example a three-letter
  // code, would not be found until its length is let through here as well.
  if (language_code.size() != 2 && language_code.size() != 5) return {};
  // The code is lower-cased once, before the loop, because it is the same for every entry. The
  // parameter is only a view of text that belongs to the caller, so the changed spelling needs a
  // string of its own.
  const std::string code = core::to_lower_ascii(language_code);
  // The keys are lower-cased too, because the table spells regions in capitals: "pt-br" compared
  // with "pt-BR" as written would miss. For "ZH-hk" the code is "zh-hk"; the entries from de to
  // zh-CN differ, and the eleventh, lower-cased from "zh-HK", matches. No two keys are equal once
  // lower-cased, so the order of the entries does not affect the answer and a new one may go
  // anywhere. A key repeated in another case would be hidden behind the earlier entry.
  for (const auto& [key, document] : kTranslations)
    if (core::to_lower_ascii(key) == code) return document;
  // Codes of an accepted length without an entry end here, "en" among them: its text is the
  // built-in structure that localized_by_topic_starter() turns to. The empty view is the only sign
  // for "no translation", so an entry must not carry an empty document: it would be taken for a
  // missing one and give the English text without any error.
  return {};
}

}  // namespace quorvil::templates
