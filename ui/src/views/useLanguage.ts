// The interface language as the native side holds it, kept current through "language-changed".
import { useEffect, useState } from "react";
import { listen, type Unlisten } from "../ipc/bridge";
import { getLanguage } from "../ipc/commands";

export function useLanguage(): string | null {
  const [language, setLanguage] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    let stop: Unlisten | null = null;
    listen<string>("language-changed", setLanguage)
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)))
      .catch(() => undefined);
    getLanguage()
      .then((value) => !gone && setLanguage(value))
      .catch(() => undefined);
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  return language;
}
