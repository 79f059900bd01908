// "Rebuild sources" of an opened meeting's summary: the model is asked which transcript
// passages support each bullet again; the new sources replace the shown ones, or the
// failure's own text is shown beside the control.
import { useState } from "react";
import { errorText } from "../../ipc/bridge";
import { rebuildSummaryCitations, type SummaryCitation } from "./meetingsApi";
import { meetingsText } from "./meetingsText";

type RebuildStatus = { status: "idle" } | { status: "running" } | { status: "done" } | { status: "failed"; error: string };

export function RebuildCitations({
  sessionId,
  onRebuilt,
  language = null,
}: {
  sessionId: string;
  onRebuilt: (citations: SummaryCitation[]) => void;
  language?: string | null;
}) {
  const t = meetingsText(language);
  const [state, setState] = useState<RebuildStatus>({ status: "idle" });
  const run = async () => {
    setState({ status: "running" });
    try {
      const citations = await rebuildSummaryCitations(sessionId);
      onRebuilt(citations);
      setState({ status: "done" });
    } catch (error) {
      setState({ status: "failed", error: errorText(error) });
    }
  };
  return (
    <div className="meetings-rebuild-citations">
      <button
        type="button"
        className="meetings-rebuild-button"
        disabled={state.status === "running"}
        onClick={() => void run()}>
        {t("rebuild.button")}
      </button>
      {state.status === "running" ? (
        <span className="muted meetings-rebuild-progress" role="status">
          {t("rebuild.running")}
        </span>
      ) : null}
      {state.status === "done" ? (
        <span className="meetings-rebuild-result" role="status">
          {t("rebuild.done")}
        </span>
      ) : null}
      {state.status === "failed" ? (
        <span className="error meetings-rebuild-error" role="alert">
          {state.error}
        </span>
      ) : null}
    </div>
  );
}
