// The settings section of the agent's document runtime: whether LibreOffice was found, kept
// up to date by "runtime:status", with a way to look again when it was not.
import { useEffect, useState } from "react";
import { errorText, listen } from "../ipc/bridge";
import { translate } from "../i18n/catalogs";
import { getOfficeRuntimeStatus, retryOfficeRuntimeDownload, type OfficeRuntimeStatus } from "../ipc/commands";

export function DocumentRuntimeSection(props: { language: string | null }) {
  const t = (path: string, values?: Record<string, string>) =>
    translate(props.language, `settings.documents.${path}`, values);
  const [runtime, setRuntime] = useState<OfficeRuntimeStatus | null>(null);
  const [problem, setProblem] = useState<string | null>(null);

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    listen<OfficeRuntimeStatus>("runtime:status", setRuntime)
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch((error) => setProblem(errorText(error)));
    getOfficeRuntimeStatus()
      .then((status) => {
        if (!gone) setRuntime(status);
      })
      .catch((error) => setProblem(errorText(error)));
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  const retry = () => {
    setProblem(null);
    retryOfficeRuntimeDownload().catch((error) => setProblem(errorText(error)));
  };

  const shown = runtime ? t(runtime.status, { reason: runtime.reason ?? "" }) : "";
  return (
    <section>
      <h2>{t("title")}</h2>
      <div className="row">
        <span>
          <span className="row-label">{t("runtime")}</span>
          <span className="row-hint">{t("runtimeHint")}</span>
        </span>
        <span data-testid="office-runtime-status" className={runtime?.status === "failed" ? "error" : "muted"}>
          {shown}
        </span>
      </div>
      {runtime?.status === "failed" && (
        <button type="button" data-testid="office-runtime-retry" onClick={retry}>
          {t("retry")}
        </button>
      )}
      {problem && (
        <p className="error" role="alert">
          {problem}
        </p>
      )}
    </section>
  );
}
