/*
 * Supplies the fixed part of every page's styling as one literal; build_report_page places it at
 * the start of the style element, and the chosen font faces follow it. The selectors rely on the
 * ids and classes that the page builder writes, such as "export-options", "status" and
 * "report-footer", so a name has to change in both places. The two leading font families must also
 * match the names in the embedded font rules, or the text falls back to the system fonts.
 */
#include "templates/report_page_style.h"

namespace quorvil::templates {

// The view refers to a string literal, so it stays valid for the whole run. Everything between the
// raw string's delimiters reaches the page, line breaks included, so a note for maintainers placed
// inside would be shipped with every report.
std::string_view report_page_style() {
  // Sizes follow the window without media queries: at 400px the content is 368px wide, and from
  // 992px on it stays at 960px; h1 is 30px in a 600px window, held between 26px and 43px.
  // "#status:empty" hides the message paragraph, which the builder writes without text. The
  // toolbar hint is clipped, not removed, so it takes no visible room. The print rules drop the
  // toolbar and the frame, and keep rows, list items and the overview from being split between
  // pages.
  return R"css(:root{color-scheme:light;--quorvil-teal:#007b67;--quorvil-blue:#296e9b;--quorvil-tint:#eaf7f3;--brand-green:#22c55e;--brand-blue:#4d93f8;--border:#e1e6e9;color:#191919;background:#f7f8f9;font-size:16px;line-height:1.65;font-family:"Plus Jakarta Sans Variable","Noto Sans SC Variable",system-ui,"PingFang SC","Microsoft YaHei",sans-serif}
*{box-sizing:border-box}
body{margin:0;padding:16px 0 48px}
.toolbar,main{width:min(100% - 32px,960px);margin-left:auto;margin-right:auto}
.toolbar{display:flex;justify-content:flex-end;align-items:center;gap:8px;margin-bottom:12px;position:relative}
.toolbar-action{position:relative;display:inline-flex}
.toolbar summary,.toolbar a{display:inline-flex;align-items:center;justify-content:center;width:36px;height:36px;border:1px solid var(--border);border-radius:8px;background:#fff;color:var(--quorvil-blue);cursor:pointer;list-style:none}
.toolbar summary::-webkit-details-marker{display:none}
.toolbar summary[aria-busy="true"]{opacity:.55;cursor:progress}
.toolbar svg{width:20px;height:20px}
.toolbar-hint{position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0);white-space:nowrap}
.export-options{position:absolute;inset-inline-end:0;top:42px;min-width:92px;display:flex;flex-direction:column;gap:2px;padding:4px;background:#fff;border:1px solid var(--border);border-radius:8px;box-shadow:0 6px 20px rgba(25,25,25,.12);z-index:2}
.export-options button{display:flex;align-items:center;gap:8px;width:100%;padding:6px 10px;border:0;border-radius:6px;background:none;color:#191919;font:inherit;font-size:.9rem;cursor:pointer}
.export-options button:hover,.export-options button:focus-visible{background:var(--quorvil-tint)}
#status{margin:0;color:#943b25;font-size:.85rem}
#status:empty{display:none}
main{background:#fff;border:1px solid var(--border);border-radius:12px;padding:clamp(18px,5vw,48px);overflow-wrap:anywhere;word-break:break-word}
main header{border-bottom:1px solid var(--border);padding-bottom:16px;margin-bottom:24px}
h1{font-size:clamp(26px,5vw,43px);line-height:1.2;margin:0 0 8px}
.report-meeting-time{font-size:.8rem;color:#64748b;margin:0 0 8px}
.meeting-overview{color:#46545b}
section{margin:24px 0}
h2{font-size:21px;line-height:1.35;margin:0 0 10px}
h3{font-size:16px;color:var(--quorvil-teal);margin:16px 0 8px}
h4{font-size:14px;margin:12px 0 6px}
.overview{background:var(--quorvil-tint);border-left:4px solid var(--quorvil-teal);border-radius:8px;padding:14px 18px}
ul{list-style:none;margin:0;padding:0}
.points li,.actions label{display:flex;gap:9px;align-items:flex-start}
li{margin:4px 0}
.assignee-at{color:var(--quorvil-blue)}
table{width:100%;table-layout:fixed;border-collapse:collapse;font-size:.92rem}
th,td{border:1px solid var(--border);padding:6px 10px;text-align:start;vertical-align:top}
th{background:#eef4f8}
input[type="checkbox"]{accent-color:var(--quorvil-teal);margin-top:.35em}
.actions input:checked+span{text-decoration:line-through;color:#516359}
.note{display:block;color:#516359;font-size:.9rem}
.report-footer{border-top:1px solid var(--border);margin-top:32px;padding-top:12px;font-size:.8rem;color:#64748b;text-align:end}
.report-footer a{font-weight:700;text-decoration:none;background:linear-gradient(90deg,var(--brand-green),var(--brand-blue));-webkit-background-clip:text;background-clip:text;color:transparent}
@media print{@page{size:A4;margin:14mm}:root{font-size:10.5pt;line-height:1.5;background:#fff}body{padding:0}.toolbar{display:none}main{border:0;padding:0;width:auto}h1,h2,h3,h4{break-after:avoid}.overview,tr,li,.report-footer{break-inside:avoid}}
)css";
}

}  // namespace quorvil::templates
