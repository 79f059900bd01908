// The translation catalogs, one JSON document per interface language in ui/src/i18n/locales.
// The native side embeds the same files for the menus it builds itself. English is the
// fallback of every lookup; a text missing everywhere shows its key.
import en from "./locales/en.json";

type Catalog = { [key: string]: string | string[] | Catalog };

// English is in every page's script; another language's catalog is a script of its own that a
// page loads once that language is chosen, so that no page parses and keeps twelve catalogs.
const LOADERS: Readonly<Record<string, () => Promise<{ default: Catalog }>>> = {
  "zh-CN": () => import("./locales/zh-CN.json"),
  es: () => import("./locales/es.json"),
  fr: () => import("./locales/fr.json"),
  de: () => import("./locales/de.json"),
  ko: () => import("./locales/ko.json"),
  ja: () => import("./locales/ja.json"),
  ru: () => import("./locales/ru.json"),
  "pt-BR": () => import("./locales/pt-BR.json"),
  "zh-HK": () => import("./locales/zh-HK.json"),
  it: () => import("./locales/it.json"),
  id: () => import("./locales/id.json"),
};

// Every interface language, in the order of the languages' list.
export const CATALOG_LANGUAGES: readonly string[] = ["en", ...Object.keys(LOADERS)];

const loaded = new Map<string, Catalog>([["en", en]]);
const loading = new Map<string, Promise<void>>();

// Resolves once the language's catalog can be read (at once for English, for an unknown
// language and for none); a catalog that fails to load leaves that language's texts in English.
export function loadCatalog(language: string | null | undefined): Promise<void> {
  if (!language || loaded.has(language) || !Object.hasOwn(LOADERS, language)) return Promise.resolve();
  let pending = loading.get(language);
  if (!pending) {
    pending = LOADERS[language]()
      .then((module) => void loaded.set(language, module.default))
      .catch((error: unknown) => {
        loading.delete(language);
        console.warn(`the ${language} texts could not be loaded; English is shown`, String(error));
      });
    loading.set(language, pending);
  }
  return pending;
}

// A setter of the shown language that applies each language once its catalog is loaded, and
// only the latest one asked for.
export function setWhenCatalogLoaded(set: (language: string | null) => void): (language: string | null) => void {
  let latest = 0;
  return (language) => {
    const request = ++latest;
    void loadCatalog(language).then(() => {
      if (request === latest) set(language);
    });
  };
}

// The catalogs loaded so far, English always among them.
export function loadedCatalog(language: string): Catalog | undefined {
  return loaded.get(language);
}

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
  const text = lookup(loaded.get(language ?? "en"), path) ?? lookup(en, path) ?? path;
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
