// Handing the picked to-dos to a desktop agent app. The dialog reads the meeting again for
// every choice (attached files, summary, cited excerpts, saved screenshots) and shows the brief
// exactly as it will be written with its warnings per to-do; Prepare writes the package the
// person read, then the dialog offers the agent apps that can take it and the folder itself.
// Every refusal goes to the error dialog with its native text.
import { useEffect, useRef, useState } from "react";
import { reportFailure } from "../../errors/errors";
import { errorText } from "../../ipc/bridge";
import {
  getAgentHandoffAvailability,
  openAgentHandoff,
  prepareAgentHandoff,
  previewAgentHandoff,
  type HandoffDestination,
  type HandoffDestinationId,
  type HandoffPreview,
  type HandoffSelection,
  type PreparedHandoff,
} from "../../ipc/commands";

type Translate = (path: string, values?: Record<string, string>) => string;
type Switch = "includeSummary" | "includeEvidence" | "includeScreenshots";
const SWITCHES: readonly Switch[] = ["includeSummary", "includeEvidence", "includeScreenshots"];

export function HandoffDialog(props: {
  sessionId: string;
  // The picked to-dos in the list's order, with the descriptions their warnings are shown under.
  todos: Array<{ id: string; description: string }>;
  t: Translate;
  onClose: () => void;
}) {
  const { t } = props;
  const [selection, setSelection] = useState<HandoffSelection>(() => ({
    sessionId: props.sessionId,
    includeSummary: true,
    todoIds: props.todos.map((todo) => todo.id),
    includeEvidence: true,
    fileIds: [],
    includeScreenshots: false,
  }));
  const [preview, setPreview] = useState<HandoffPreview | null>(null);
  const [reading, setReading] = useState(true);
  const [preparing, setPreparing] = useState(false);
  const [prepared, setPrepared] = useState<PreparedHandoff | null>(null);
  const [destinations, setDestinations] = useState<HandoffDestination[] | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // Each change of the choices is read again; only the latest reading is shown.
  useEffect(() => {
    let current = true;
    setPreview(null);
    setReading(true);
    previewAgentHandoff(selection)
      .then(
        (answer) => current && setPreview(answer),
        (error) => current && reportFailure(errorText(error)),
      )
      .finally(() => current && setReading(false));
    return () => {
      current = false;
    };
  }, [selection]);

  const toggleFile = (id: string, on: boolean) =>
    setSelection((current) => ({
      ...current,
      fileIds: on ? [...current.fileIds, id] : current.fileIds.filter((picked) => picked !== id),
    }));

  const prepare = async () => {
    if (!preview) return;
    setPreparing(true);
    try {
      const answer = await prepareAgentHandoff(selection, preview.reviewToken);
      if (!live.current) return;
      setPrepared(answer);
      const found = await getAgentHandoffAvailability().catch((error) => {
        reportFailure(errorText(error));
        return [];
      });
      if (live.current) setDestinations(found);
    } catch (error) {
      reportFailure(errorText(error));
      // What changed is read again, for the person to review before another try.
      if (live.current) setSelection((current) => ({ ...current }));
    } finally {
      if (live.current) setPreparing(false);
    }
  };
  const open = (destination: HandoffDestinationId | "folder") => {
    if (!prepared) return;
    openAgentHandoff(props.sessionId, prepared.handoffId, destination).catch((error) => reportFailure(errorText(error)));
  };

  const warned = props.todos.filter((todo) => (preview?.taskWarnings[todo.id]?.length ?? 0) > 0);
  return (
    <div className="handoff-dialog" role="dialog" aria-label={t("handoff.title")} data-testid="handoff-dialog">
      <h2>{t("handoff.title")}</h2>
      {prepared ? null : (
        <>
          <fieldset className="handoff-switches" disabled={preparing}>
            {SWITCHES.map((key) => (
              <label key={key}>
                <input
                  type="checkbox"
                  data-testid={`handoff-${key}`}
                  checked={selection[key]}
                  onChange={(event) => setSelection((current) => ({ ...current, [key]: event.target.checked }))}
                />
                {t(`handoff.${key}`)}
              </label>
            ))}
          </fieldset>
          {preview ? (
            <>
              <p className="handoff-screenshot-count" data-testid="handoff-screenshot-count">
                {t("handoff.screenshotCount", { count: String(preview.screenshotCount) })}
              </p>
              <fieldset className="handoff-files" disabled={preparing}>
                <legend>{t("handoff.files")}</legend>
                {preview.files.length === 0 ? <span className="muted">{t("handoff.noFiles")}</span> : null}
                {preview.files.map((file) => (
                  <label key={file.id} title={file.sourcePath}>
                    <input
                      type="checkbox"
                      data-testid={`handoff-file-${file.id}`}
                      disabled={!file.available}
                      checked={selection.fileIds.includes(file.id)}
                      onChange={(event) => toggleFile(file.id, event.target.checked)}
                    />
                    {file.available ? file.name : t("handoff.missingFile", { name: file.name })}
                  </label>
                ))}
              </fieldset>
              {warned.length > 0 ? (
                <ul className="handoff-warnings" data-testid="handoff-warnings">
                  {warned.map((todo) => (
                    <li key={todo.id} data-todo-id={todo.id}>
                      <span className="handoff-warned-todo">{todo.description}</span>
                      <ul>
                        {preview.taskWarnings[todo.id].map((warning) => (
                          <li key={warning}>{warning}</li>
                        ))}
                      </ul>
                    </li>
                  ))}
                </ul>
              ) : null}
              <pre className="handoff-brief" aria-label={t("handoff.brief")} data-testid="handoff-brief">
                {preview.brief}
              </pre>
            </>
          ) : reading ? (
            <p className="muted" role="status">
              {t("handoff.reading")}
            </p>
          ) : null}
        </>
      )}
      {preparing ? (
        <p role="status" data-testid="handoff-progress">
          {t("handoff.preparing")}
        </p>
      ) : null}
      {prepared ? (
        <div className="handoff-prepared" data-testid="handoff-prepared" data-handoff-id={prepared.handoffId}>
          <p>{t("handoff.prepared", { directory: prepared.directory })}</p>
          <ul className="handoff-destinations">
            {(destinations ?? []).map((destination) => (
              <li key={destination.id} data-testid={`handoff-destination-${destination.id}`}>
                <span>{t(`handoff.destinations.${destination.id}`)}</span>
                {destination.available ? (
                  <button type="button" data-testid={`handoff-open-${destination.id}`} onClick={() => open(destination.id)}>
                    {t("handoff.open")}
                  </button>
                ) : (
                  <span className="muted handoff-reason">{t(`handoff.reasons.${destination.reason}`)}</span>
                )}
              </li>
            ))}
          </ul>
          <button type="button" data-testid="handoff-show-folder" onClick={() => open("folder")}>
            {t("handoff.showFolder")}
          </button>
        </div>
      ) : null}
      <div className="handoff-buttons">
        {prepared ? null : (
          <button type="button" data-testid="handoff-prepare" disabled={!preview || preparing} onClick={() => void prepare()}>
            {t("handoff.prepare")}
          </button>
        )}
        <button type="button" data-testid="handoff-close" onClick={props.onClose}>
          {t("handoff.close")}
        </button>
      </div>
    </div>
  );
}
