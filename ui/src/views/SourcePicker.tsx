// The choice of what the screenshots capture: the automatic choice with the window it would
// take now, the capturable windows with their programs' icons (meeting windows first, as the
// native side lists them) and the displays. A list that cannot be read says why in its place.
import { useEffect, useState } from "react";
import { translate } from "../i18n/catalogs";
import { errorText } from "../ipc/bridge";
import {
  AUTOMATIC_SOURCE_ID,
  getVisualContextSourcePreview,
  listVisualContextMonitors,
  listVisualContextWindows,
  type VisualMonitor,
  type VisualSourceOption,
} from "../ipc/visualContext";

type Loaded<T> = { value: T } | { error: string } | null;

function useLoaded<T>(load: () => Promise<T>, key: string): Loaded<T> {
  const [loaded, setLoaded] = useState<{ key: string; state: Loaded<T> } | null>(null);
  useEffect(() => {
    let gone = false;
    load()
      .then((value) => !gone && setLoaded({ key, state: { value } }))
      .catch((error) => !gone && setLoaded({ key, state: { error: errorText(error) } }));
    return () => {
      gone = true;
    };
    // `load` is made anew by each render; the key says when it asks something else.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return loaded?.key === key ? loaded.state : null;
}

export function SourcePicker(props: {
  sessionId: string;
  language: string | null;
  choose: (sourceId: string) => void;
  cancel: () => void;
}) {
  const t = (path: string, values?: Record<string, string>) => translate(props.language, `visualCapture.${path}`, values);
  const windows = useLoaded(() => listVisualContextWindows(props.sessionId), props.sessionId);
  const monitors = useLoaded<VisualMonitor[]>(listVisualContextMonitors, props.sessionId);
  const automatic = useLoaded(() => getVisualContextSourcePreview(AUTOMATIC_SOURCE_ID), props.sessionId);
  const automaticLabel =
    automatic && "value" in automatic
      ? automatic.value
        ? t("automaticFinds", { label: automatic.value.label })
        : t("automaticNone")
      : t("automatic");
  const option = (source: VisualSourceOption, testId: string) => (
    <li key={source.id}>
      <button type="button" className="source-picker-option" data-testid={testId} data-source-id={source.id}
        onClick={() => props.choose(source.id)}>
        {source.icon ? <img className="source-picker-icon" src={source.icon} alt="" width={32} height={32} /> : null}
        <span className="source-picker-label">{source.label}</span>
      </button>
    </li>
  );
  const failure = (loaded: Loaded<unknown>) =>
    loaded && "error" in loaded ? (
      <p className="error source-picker-error" role="alert">
        {loaded.error}
      </p>
    ) : null;
  return (
    <div className="source-picker" role="dialog" aria-label={t("pickerTitle")} data-testid="screenshot-source-picker">
      <h3>{t("pickerTitle")}</h3>
      <ul className="source-picker-list">
        {option({ id: AUTOMATIC_SOURCE_ID, label: automaticLabel }, "screenshot-source-automatic")}
      </ul>
      <h4>{t("windows")}</h4>
      {windows === null ? <p className="muted">{t("loading")}</p> : null}
      {failure(windows)}
      {windows && "value" in windows ? (
        windows.value.length === 0 ? (
          <p className="muted">{t("noWindows")}</p>
        ) : (
          <ul className="source-picker-list">{windows.value.map((w) => option(w, "screenshot-source-window"))}</ul>
        )
      ) : null}
      <h4>{t("displays")}</h4>
      {failure(monitors)}
      {monitors && "value" in monitors ? (
        <ul className="source-picker-list">
          {monitors.value.map((m) => option({ id: m.id, label: m.label }, "screenshot-source-display"))}
        </ul>
      ) : null}
      <button type="button" className="source-picker-cancel" onClick={props.cancel}>
        {t("cancel")}
      </button>
    </div>
  );
}
