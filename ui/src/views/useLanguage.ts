// The interface language as the native side holds it, kept current through "language-changed".
import { useEffect, useState } from "react";
import { setWhenCatalogLoaded } from "../i18n/catalogs";
import { listen, type Unlisten } from "../ipc/bridge";
import { getLanguage } from "../ipc/commands";

export function useLanguage(): string | null {
  const [language, setLanguage] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    let stop: Unlisten | null = null;
    const show = setWhenCatalogLoaded(setLanguage);
    listen<string>("language-changed", show)
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)))
      .catch(() => undefined);
    getLanguage()
      .then((value) => !gone && show(value))
      .catch(() => undefined);
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  return language;
}
