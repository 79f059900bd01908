// The summary template of the meeting being recorded, shown in the chat window and changeable
// until its summary starts ("meeting:summary-template-locked" closes the choice). A choice
// that cannot be read says so in a sentence with the command's text.
import { useCallback, useEffect, useState } from "react";
import { errorText, listen } from "../../ipc/bridge";
import { translate } from "../../i18n/catalogs";
import {
  getRecordingSummaryTemplates,
  setRecordingSummaryTemplate,
  SUMMARY_TEMPLATE_LOCKED_EVENT,
  type RecordingSummaryTemplates,
} from "./templatesApi";
import { templateChoices } from "./templatesModel";

export function MeetingTemplatePicker(props: { sessionId: string; language: string | null }) {
  const { sessionId, language } = props;
  const [view, setView] = useState<RecordingSummaryTemplates | null>(null);
  const [problem, setProblem] = useState<string | null>(null);

  const reload = useCallback(() => {
    getRecordingSummaryTemplates(sessionId)
      .then(setView)
      .catch((error) => setProblem(errorText(error)));
  }, [sessionId]);
  useEffect(reload, [reload]);

  useEffect(() => {
    const stop = listen(SUMMARY_TEMPLATE_LOCKED_EVENT, (payload) => {
      if (payload === sessionId) setView((current) => current && { ...current, canSelectBeforeSummary: false });
    });
    stop.catch((error) => console.warn("template lock events unavailable", errorText(error)));
    return () => {
      stop.then((unlisten) => unlisten()).catch(() => {});
    };
  }, [sessionId]);

  if (!view)
    return problem ? (
      <p className="error" role="alert">
        {translate(language, "settings.templates.meetingTemplateUnreadable", { reason: problem })}
      </p>
    ) : null;
  const choices = templateChoices(language, view.custom, view.selected, view.selectedName);
  return (
    <label className="row meeting-template" data-testid="meeting-template">
      <span className="row-label">{translate(language, "settings.templates.meetingTemplate")}</span>
      <select
        data-testid="meeting-template-select"
        value={view.selected}
        disabled={!view.canSelectBeforeSummary}
        onChange={(e) => {
          setProblem(null);
          setRecordingSummaryTemplate(sessionId, e.target.value)
            .catch((error) => setProblem(errorText(error)))
            .finally(reload);
        }}
      >
        {choices.map((choice) => (
          <option key={choice.id} value={choice.id}>
            {choice.label}
          </option>
        ))}
      </select>
      {problem && (
        <span className="error" role="alert">
          {problem}
        </span>
      )}
    </label>
  );
}
