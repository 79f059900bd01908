// The interface languages, in the order the settings list them, with their own names.
export const INTERFACE_LANGUAGES: ReadonlyArray<{ code: string; nativeName: string }> = [
  { code: "en", nativeName: "English" },
  { code: "zh-CN", nativeName: "简体中文" },
  { code: "es", nativeName: "Español" },
  { code: "fr", nativeName: "Français" },
  { code: "de", nativeName: "Deutsch" },
  { code: "ko", nativeName: "한국어" },
  { code: "ja", nativeName: "日本語" },
  { code: "ru", nativeName: "Русский" },
  { code: "pt-BR", nativeName: "Português (Brasil)" },
  { code: "zh-HK", nativeName: "繁體中文" },
  { code: "it", nativeName: "Italiano" },
  { code: "id", nativeName: "Bahasa Indonesia" },
];
