// "Visual report" of an opened meeting: its saved summary made once into a self-contained page
// (the same page again until the summary changes) and opened in the default browser. The
// progress is shown beside the button; a refusal goes to the error dialog with its text.
import { useState } from "react";
import { reportFailure } from "../../errors/errors";
import { errorText } from "../../ipc/bridge";
import { meetingsText } from "./meetingsText";
import { generateStructuredSummary, openStructuredSummary } from "./reportApi";
import { isProfileLookupUnavailable, signedInUser } from "./speakerNamesApi";

export function VisualReport({ sessionId, language }: { sessionId: string; language: string | null }) {
  const t = meetingsText(language);
  const [running, setRunning] = useState(false);
  const run = async () => {
    setRunning(true);
    try {
      // Nobody signed in: -1, an account the native side refuses with its own text.
      const user = (await signedInUser()) ?? -1;
      const reportId = await generateStructuredSummary(sessionId, user);
      // False: the summary changed since the report was made or found.
      if (!(await openStructuredSummary(sessionId, user, reportId))) reportFailure(t("visualReport.changed"));
    } catch (error) {
      reportFailure(isProfileLookupUnavailable(error) ? t("visualReport.profileLookupUnavailable") : errorText(error));
    } finally {
      setRunning(false);
    }
  };
  return (
    <div className="meetings-visual-report">
      <button type="button" data-testid="visual-report-button" disabled={running} onClick={() => void run()}>
        {t("visualReport.button")}
      </button>
      {running ? (
        <span className="muted" role="status" data-testid="visual-report-progress">
          {t("visualReport.running")}
        </span>
      ) : null}
    </div>
  );
}
