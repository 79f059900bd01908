// The translation catalogs, one JSON document per interface language in ui/src/i18n/locales.
// The native side embeds the same files for the menus it builds itself. English is the
// fallback of every lookup; a text missing everywhere shows its key.
import de from "./locales/de.json";
import en from "./locales/en.json";
import es from "./locales/es.json";
import fr from "./locales/fr.json";
import id from "./locales/id.json";
import it from "./locales/it.json";
import ja from "./locales/ja.json";
import ko from "./locales/ko.json";
import ptBR from "./locales/pt-BR.json";
import ru from "./locales/ru.json";
import zhCN from "./locales/zh-CN.json";
import zhHK from "./locales/zh-HK.json";

type Catalog = { [key: string]: string | string[] | Catalog };

export const CATALOGS: Readonly<Record<string, Catalog>> = {
  en,
  "zh-CN": zhCN,
  es,
  fr,
  de,
  ko,
  ja,
  ru,
  "pt-BR": ptBR,
  "zh-HK": zhHK,
  it,
  id,
};

function lookup(catalog: Catalog | undefined, path: string): string | undefined {
  let node: Catalog | string | string[] | undefined = catalog;
  for (const part of path.split(".")) {
    if (node === undefined || typeof node === "string" || Array.isArray(node)) return undefined;
    node = node[part];
  }
  return typeof node === "string" ? node : undefined;
}

// `path` is "section.key.subkey"; "{{name}}" placeholders are filled from `values`.
export function translate(language: string | null | undefined, path: string, values: Record<string, string> = {}): string {
  const text = lookup(CATALOGS[language ?? "en"], path) ?? lookup(CATALOGS.en, path) ?? path;
  return text.replace(/\{\{(\w+)\}\}/g, (whole, name: string) => values[name] ?? whole);
}

// A count in a sentence: the text at "path.one" when the language says the count as one of a
// thing (1 in English, 0 and 1 in French), else the text at "path.other"; "{{count}}" in it
// is the number.
export function countText(language: string | null | undefined, path: string, count: number): string {
  let form = "other";
  try {
    form = new Intl.PluralRules(language ?? "en").select(count) === "one" ? "one" : "other";
  } catch {
    form = count === 1 ? "one" : "other";
  }
  return translate(language, `${path}.${form}`, { count: String(count) });
}
