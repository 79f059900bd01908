/*
 * Holds the page's wording as a fixed table and looks it up by language code with a linear search.
 * The strings go into markup and attribute values without escaping, so a new one must not contain
 * a double quote, an ampersand or an angle bracket.
 */
#include "templates/report_page_labels.h"

#include <utility>

namespace quorvil::templates {
namespace {

// English is kept outside the table because it is the fallback: "en", an empty code and "zh-cn"
// all end here.
constexpr ReportPageLabels kEnglish{"Download", "Save as PDF in the print dialog", "Could not export the file.",
                                    "Meeting: ", "Created by {brand}", "Share visual report"};

// The strings fill the fields by position and all have the same type, so two swapped ones would
// still compile. The meeting label brings its own colon and spacing, since the time follows it
// directly. A code that is neither two nor five characters long would not be reached from
// add_share_button, which checks the length first.
constexpr std::pair<std::string_view, ReportPageLabels> kLabels[] = {
    {"es",
     {"Descargar", "Guardar PDF desde el cuadro de impresión", "No se pudo exportar el archivo.", "Reunión: ",
      "Creado con {brand}", "Compartir informe visual"}},
    {"fr",
     {"Télécharger", "Enregistrer le PDF depuis la boîte de dialogue d’impression",
      "Impossible d’exporter le fichier.", "Réunion : ", "Créé avec {brand}", "Partager le rapport visuel"}},
    {"de",
     {"Herunterladen", "PDF im Druckdialog speichern", "Die Datei konnte nicht exportiert werden.",
      "Besprechung: ", "Mit {brand} erstellt", "Visuellen Bericht teilen"}},
    {"ko",
     {"다운로드", "인쇄 대화 상자에서 PDF 저장", "파일을 내보낼 수 없습니다.", "회의: ", "{brand}로 생성됨",
      "시각화 보고서 공유"}},
    {"ja",
     {"ダウンロード", "印刷ダイアログで PDF を保存", "ファイルをエクスポートできませんでした。", "会議: ",
      "{brand}で作成", "ビジュアルレポートを共有"}},
    {"ru",
     {"Скачать", "Сохранить PDF в окне печати", "Не удалось экспортировать файл.", "Встреча: ",
      "Создано в {brand}", "Поделиться визуальным отчётом"}},
    {"it",
     {"Scarica", "Salva il PDF dalla finestra di stampa", "Impossibile esportare il file.", "Riunione: ",
      "Creato con {brand}", "Condividi report visivo"}},
    {"id",
     {"Unduh", "Simpan PDF dari dialog cetak", "File tidak dapat diekspor.", "Rapat: ", "Dibuat dengan {brand}",
      "Bagikan laporan visual"}},
    {"zh-CN", {"下载", "在打印对话框中保存 PDF", "无法导出文件。", "会议：", "由 {brand} 创建", "分享图文总结"}},
    {"zh-HK", {"下載", "在列印對話框中儲存 PDF", "無法匯出檔案。", "會議：", "由 {brand} 建立", "分享圖文總結"}},
    {"pt-BR",
     {"Baixar", "Salvar PDF na caixa de diálogo de impressão", "Não foi possível exportar o arquivo.",
      "Reunião: ", "Criado com o {brand}", "Compartilhar relatório visual"}},
};

}  // namespace

const ReportPageLabels& report_page_labels(std::string_view language) {
  // Binding by reference matters: the function returns a reference into the static table, while a
  // copied entry would be gone after the loop.
  for (const auto& [code, labels] : kLabels) {
    if (code == language) return labels;
  }
  return kEnglish;
}

}  // namespace quorvil::templates
