import { describe, expect, it } from "vitest";
import { CATALOGS, translate } from "./catalogs";
import { INTERFACE_LANGUAGES } from "../languages";

describe("translation catalogs", () => {
  it("has one catalog per interface language with the same menu keys", () => {
    expect(Object.keys(CATALOGS)).toEqual(INTERFACE_LANGUAGES.map((l) => l.code));
    const menuKeys = Object.keys(CATALOGS.en.contextMenu);
    expect(menuKeys).toHaveLength(22);
    for (const catalog of Object.values(CATALOGS)) {
      expect(Object.keys(catalog)).toHaveLength(39);
      expect(Object.keys(catalog.contextMenu)).toEqual(menuKeys);
    }
  });

  it("falls back to English, then to the key, and fills placeholders", () => {
    expect(translate("ja", "contextMenu.finishRecording")).toBe("録音を終了");
    expect(translate("ja", "settings.title")).toBe("Settings");
    expect(translate("xx", "contextMenu.exit")).toBe("Exit");
    expect(translate("en", "settings.nothing.here")).toBe("settings.nothing.here");
    expect(translate("en", "settings.version", { app: "Quorvil", version: "1.0" })).toBe("Quorvil 1.0");
    expect(translate("en", "errors.generic")).toBe("Something went wrong: {{message}}");
  });
});
