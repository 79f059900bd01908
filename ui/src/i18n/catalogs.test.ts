import { describe, expect, it, vi } from "vitest";
import { CATALOG_LANGUAGES, loadedCatalog, translate } from "./catalogs";
import { INTERFACE_LANGUAGES } from "../languages";

type Node = string | string[] | { [key: string]: Node };

// Every text of a catalog by its dotted path.
function leaves(node: Node, prefix = ""): Map<string, string> {
  const found = new Map<string, string>();
  if (typeof node === "string" || Array.isArray(node)) {
    found.set(prefix, Array.isArray(node) ? node.join("\n") : node);
    return found;
  }
  for (const [key, child] of Object.entries(node)) {
    for (const [path, text] of leaves(child, prefix ? `${prefix}.${key}` : key)) found.set(path, text);
  }
  return found;
}

const placeholders = (text: string) => [...text.matchAll(/\{\{\w+\}\}/g)].map((m) => m[0]).sort();

// The test set-up loads every catalog.
const CATALOGS = Object.fromEntries(CATALOG_LANGUAGES.map((code) => [code, loadedCatalog(code)!]));

describe("translation catalogs", () => {
  it("has one catalog per interface language with the same menu keys", () => {
    expect(CATALOG_LANGUAGES).toEqual(INTERFACE_LANGUAGES.map((l) => l.code));
    const menuKeys = Object.keys(CATALOGS.en.contextMenu);
    expect(menuKeys).toHaveLength(22);
    for (const catalog of Object.values(CATALOGS)) {
      expect(Object.keys(catalog)).toHaveLength(40);
      expect(Object.keys(catalog.contextMenu)).toEqual(menuKeys);
    }
  });

  it("has every front-end text in every interface language, translated, with the English placeholders", () => {
    const english = leaves(CATALOGS.en);
    for (const [code, catalog] of Object.entries(CATALOGS)) {
      const texts = leaves(catalog);
      const missing = [...english.keys()].filter((path) => !texts.has(path));
      expect(missing, `${code} lacks`).toEqual([]);
      const extra = [...texts.keys()].filter((path) => !english.has(path));
      expect(extra, `${code} has texts English does not`).toEqual([]);
      for (const [path, text] of texts) {
        expect(text.trim(), `${code} ${path}`).not.toBe("");
        expect(placeholders(text), `${code} ${path}`).toEqual(placeholders(english.get(path) ?? ""));
      }
      if (code === "en") continue;
      // Names, commands and formats read the same everywhere; a catalog that is mostly
      // English was copied, not translated.
      const untranslated = [...texts].filter(([path, text]) => english.get(path) === text).map(([path]) => path);
      expect(untranslated.length, `${code} left in English: ${untranslated.join(", ")}`).toBeLessThanOrEqual(english.size / 10);
    }
  });

  it("falls back to English, then to the key, and fills placeholders", () => {
    expect(translate("ja", "contextMenu.finishRecording")).toBe("録音を終了");
    expect(translate("ja", "settings.title")).toBe("設定");
    expect(translate("xx", "contextMenu.exit")).toBe("Exit");
    expect(translate("en", "settings.nothing.here")).toBe("settings.nothing.here");
    expect(translate("en", "settings.version", { app: "Quorvil", version: "1.0" })).toBe("Quorvil 1.0");
    expect(translate("en", "errors.generic")).toBe("Something went wrong: {{message}}");
  });

  it("shows a language once its texts are loaded, and only the last one asked for", async () => {
    vi.resetModules();
    const fresh = await import("./catalogs");
    expect(fresh.translate("de", "settings.title")).toBe("Settings");
    const shown: Array<[string | null, string]> = [];
    const show = fresh.setWhenCatalogLoaded((language) => shown.push([language, fresh.translate(language, "settings.title")]));
    show("de");
    show("ja");
    show(null);
    show("ja");
    await vi.waitFor(() => expect(shown).toHaveLength(1));
    await fresh.loadCatalog("de");
    expect(shown).toEqual([["ja", "設定"]]);
    expect(fresh.translate("de", "settings.title")).toBe(translate("de", "settings.title"));
    // A language of no catalog, whatever its name, is shown in English.
    for (const unknown of ["xx", "constructor", "toString", "__proto__"]) {
      await fresh.loadCatalog(unknown);
      expect(fresh.translate(unknown, "settings.title")).toBe("Settings");
    }
  });
});
