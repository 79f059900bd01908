// Where a remembered name or term came from: who added it, from where and when, and who last
// edited it; an origin in a meeting names the meeting by its current title, or says that the
// meeting is gone.
import type { MemoryEntryDetails, MemoryOriginDetails } from "../ipc/commands";

type Translate = (path: string, values?: Record<string, string>) => string;

function OriginLine(props: { label: string; origin: MemoryOriginDetails; t: Translate; language: string | null }) {
  const { origin, t } = props;
  const time =
    origin.recordedAt === null
      ? t("details.unknownTime")
      : new Date(origin.recordedAt).toLocaleString(props.language ?? undefined);
  return (
    <li data-testid="memory-details-origin">
      <strong>{props.label}</strong> {t(`details.actors.${origin.actor}`)} · {t(`details.sources.${origin.source}`)} ·{" "}
      {time}
      {origin.meeting && (
        <span data-testid="memory-details-meeting"> · {t("details.meeting", { title: origin.meeting.title })}</span>
      )}
      {origin.meetingUnavailable && <span data-testid="memory-details-meeting"> · {t("details.meetingGone")}</span>}
    </li>
  );
}

export function MemoryEntryDetailsView(props: {
  term: string;
  details: MemoryEntryDetails;
  t: Translate;
  language: string | null;
  onClose: () => void;
}) {
  const { details, t } = props;
  return (
    <div className="memory-details" data-testid="memory-details" role="region" aria-label={props.term}>
      <ul>
        <OriginLine label={t("details.added")} origin={details.added} t={t} language={props.language} />
        {details.lastEdited ? (
          <OriginLine label={t("details.edited")} origin={details.lastEdited} t={t} language={props.language} />
        ) : (
          <li data-testid="memory-details-origin">{t("details.neverEdited")}</li>
        )}
      </ul>
      <button type="button" data-testid="memory-details-close" onClick={props.onClose}>
        {t("details.close")}
      </button>
    </div>
  );
}
