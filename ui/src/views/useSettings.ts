// The settings record and interface language as the native side holds them, kept current
// through "settings-changed" and "language-changed".
import { useCallback, useEffect, useMemo, useState } from "react";
import { setWhenCatalogLoaded } from "../i18n/catalogs";
import { errorText, listen, type Unlisten } from "../ipc/bridge";
import { getLanguage, getSettings, type Settings } from "../ipc/commands";

export interface SettingsView {
  settings: Settings | null;
  language: string | null;
  loadError: string | null;
  reload: () => void;
}

export function useSettings(): SettingsView {
  const [settings, setSettings] = useState<Settings | null>(null);
  const [language, setLanguage] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const showLanguage = useMemo(() => setWhenCatalogLoaded(setLanguage), []);

  const reload = useCallback(() => {
    getSettings()
      .then((value) => {
        setSettings(value);
        setLoadError(null);
      })
      .catch((error) => setLoadError(errorText(error)));
    getLanguage()
      .then(showLanguage)
      .catch(() => showLanguage(null));
  }, [showLanguage]);

  useEffect(() => {
    reload();
    const stops: Unlisten[] = [];
    let gone = false;
    const keep = (stop: Unlisten) => (gone ? stop() : stops.push(stop));
    listen<Settings>("settings-changed", (value) => {
      setSettings(value);
      showLanguage(value.language);
    })
      .then(keep)
      .catch(() => undefined);
    listen<string>("language-changed", showLanguage)
      .then(keep)
      .catch(() => undefined);
    return () => {
      gone = true;
      stops.forEach((stop) => stop());
    };
  }, [reload]);

  return { settings, language, loadError, reload };
}
