// Whether the program runs in developer mode (recording with the person's own keys), read once
// when the view mounts; null until it is known. A failed read counts as no developer mode.
import { useEffect, useState } from "react";
import { errorText } from "../../ipc/bridge";
import { getDevMode } from "../../ipc/commands";

export function useDevMode(): boolean | null {
  const [devMode, setDevMode] = useState<boolean | null>(null);
  useEffect(() => {
    let gone = false;
    getDevMode()
      .then((on) => !gone && setDevMode(on === true))
      .catch((error) => {
        console.warn("developer mode unknown", errorText(error));
        if (!gone) setDevMode(false);
      });
    return () => {
      gone = true;
    };
  }, []);
  return devMode;
}
