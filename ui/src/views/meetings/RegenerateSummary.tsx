// "Regenerate" of an opened meeting's summary: the summary written again for the speakers'
// current names, with the meeting's template or another one chosen from the account's list.
// It names the account, the names' revision and the summary as shown, so a change made
// meanwhile is refused; the answer's note, sources and lines replace the shown ones, and a
// refusal goes to the meeting's error line.
import { useEffect, useState } from "react";
import { errorText } from "../../ipc/bridge";
import { getSummaryTemplates } from "../templates/templatesApi";
import { templateChoices, type TemplateChoice } from "../templates/templatesModel";
import { summaryOfNotes, type MeetingNote } from "./meetingsApi";
import type { MeetingsAction } from "./meetingsModel";
import { meetingsText } from "./meetingsText";
import { isProfileLookupUnavailable, regenerateSpeakerSummary, signedInUser } from "./speakerNamesApi";

// The choice that keeps the meeting's own template (no template sent).
const KEEP = "";

export function RegenerateSummary({
  sessionId,
  notes,
  revision,
  language,
  dispatch,
}: {
  sessionId: string;
  notes: MeetingNote[];
  // Unknown until the meeting's speaker names are read: nothing can be written again before.
  revision: number | null;
  language: string | null;
  dispatch: (action: MeetingsAction) => void;
}) {
  const t = meetingsText(language);
  const [choices, setChoices] = useState<TemplateChoice[]>([]);
  const [template, setTemplate] = useState(KEEP);
  const [running, setRunning] = useState(false);

  useEffect(() => {
    let live = true;
    getSummaryTemplates()
      .then((templates) => {
        if (live) setChoices(templateChoices(language, templates.custom));
      })
      .catch((error) => console.warn("summary templates not read", errorText(error)));
    return () => {
      live = false;
    };
  }, [language]);

  const run = async () => {
    if (revision === null) return;
    setRunning(true);
    dispatch({ type: "actionFailed", error: null });
    try {
      const answer = await regenerateSpeakerSummary({
        sessionId,
        // Nobody signed in: -1, an account the native side refuses with its own text.
        expectedUserId: (await signedInUser()) ?? -1,
        expectedRevision: revision,
        expectedSummary: summaryOfNotes(notes),
        ...(template === KEEP ? {} : { templateId: template }),
      });
      dispatch({ type: "summaryRegenerated", answer });
    } catch (error) {
      const text = isProfileLookupUnavailable(error) ? t("regenerate.profileLookupUnavailable") : errorText(error);
      dispatch({ type: "actionFailed", error: text });
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="meetings-regenerate">
      <select
        data-testid="regenerate-summary-template"
        aria-label={t("regenerate.template")}
        value={template}
        disabled={running}
        onChange={(event) => setTemplate(event.target.value)}>
        <option value={KEEP}>{t("regenerate.keepTemplate")}</option>
        {choices.map((choice) => (
          <option key={choice.id} value={choice.id}>
            {choice.label}
          </option>
        ))}
      </select>
      <button
        type="button"
        data-testid="regenerate-summary-button"
        disabled={running || revision === null}
        onClick={() => void run()}>
        {t("regenerate.button")}
      </button>
      {running ? (
        <span className="muted" role="status" data-testid="regenerate-summary-progress">
          {t("regenerate.running")}
        </span>
      ) : null}
    </div>
  );
}
