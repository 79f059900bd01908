// Beside the version in the settings header: whether this copy can update in place, must hand
// over to the installed copy (a button starts it) or must be installed first.
import { useEffect, useState } from "react";
import { attempt } from "../errors/errors";
import { translate } from "../i18n/catalogs";
import { getUpdateInstallLocation, openInstalledQuorvil, type UpdateInstallLocation } from "../ipc/commands";

export function InstallLocation(props: { language: string | null }) {
  const t = (path: string) => translate(props.language, `settings.installLocation.${path}`);
  const [location, setLocation] = useState<UpdateInstallLocation | null>(null);

  useEffect(() => {
    let gone = false;
    void attempt(getUpdateInstallLocation).then((read) => {
      if (!gone && read) setLocation(read);
    });
    return () => {
      gone = true;
    };
  }, []);

  if (!location) return null;
  return (
    <span className="install-location" data-testid="settings-install-location">
      <span className="muted" data-testid="settings-install-location-text">
        {t(location)}
      </span>
      {location === "installedCopy" && (
        <button type="button" data-testid="settings-open-installed" onClick={() => void attempt(openInstalledQuorvil)}>
          {t("openInstalled")}
        </button>
      )}
    </span>
  );
}
