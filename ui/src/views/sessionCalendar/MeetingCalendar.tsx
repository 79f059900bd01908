// The meeting calendar window: a week or the weeks of a month with the account's recorded
// meetings (the chat window's meeting marked, estimated times marked "≈", done and all to-dos)
// beside the connected calendars' events. A meeting clicked opens in the chat window, which
// then takes this window away; while it opens, the request can be given up. Opened to connect
// a calendar, it shows the calendar connections. Every failure stays on screen as a sentence.
import { useCallback, useEffect, useRef, useState } from "react";
import { translate } from "../../i18n/catalogs";
import { errorText, listen, type Unlisten } from "../../ipc/bridge";
import { openUrl } from "../../ipc/commands";
import { CalendarConnections } from "../calendars/CalendarConnections";
import { PROVIDERS, calendarFailure, type Provider } from "../calendars/calendarsApi";
import { useLanguage } from "../useLanguage";
import { calendarEvents, type ShownEvent } from "./calendarEvents";
import { dayKey, itemsByDay, meetingStart, shiftAnchor, visibleDays, type CalendarMode, type DayItem } from "./calendarGrid";
import {
  CURRENT_SESSION_EVENT,
  HIDDEN_EVENT,
  REFRESH_EVENT,
  cancelOpenSession,
  hideSessionCalendar,
  listCalendarMeetings,
  onOpenResult,
  requestOpenSession,
  sessionCalendarFailure,
  takeConnectionSetup,
  type CalendarListing,
  type CalendarMeeting,
} from "./sessionCalendarApi";
import "./meetingCalendar.css";

type Failures = { listing?: string; events?: string; open?: string };

const time = (at: number, language: string | null) =>
  new Date(at).toLocaleTimeString(language ?? undefined, { hour: "2-digit", minute: "2-digit" });

function meetingTime(meeting: CalendarMeeting, language: string | null): string {
  const start = time(meetingStart(meeting), language);
  const end = meeting.endedAt ? Date.parse(meeting.endedAt) : NaN;
  const span = Number.isFinite(end) ? `${start}–${time(end, language)}` : start;
  return meeting.timeEstimated ? `≈ ${span}` : span;
}

function MeetingTile({
  meeting,
  current,
  language,
  onOpen,
}: {
  meeting: CalendarMeeting;
  current: boolean;
  language: string | null;
  onOpen: (id: string) => void;
}) {
  const total = meeting.totalTodoCount ?? 0;
  return (
    <button
      type="button"
      className="meeting-calendar-tile meeting-calendar-meeting"
      data-testid={`calendar-meeting-${meeting.id}`}
      aria-current={current ? "true" : undefined}
      title={meeting.title}
      onClick={() => onOpen(meeting.id)}>
      {current ? <span className="calendar-current-session-dot" data-testid="calendar-current-session-dot" /> : null}
      <span className="meeting-calendar-tile-time">{meetingTime(meeting, language)}</span>
      <span className="meeting-calendar-tile-title">{meeting.title}</span>
      {total > 0 ? (
        <span
          className="meeting-calendar-tile-todos"
          title={translate(language, "calendar.todos", { done: String(meeting.completedTodoCount ?? 0), total: String(total) })}>
          {`${meeting.completedTodoCount ?? 0}/${total}`}
        </span>
      ) : null}
    </button>
  );
}

function EventTile({ shown, language, onFailure }: { shown: ShownEvent; language: string | null; onFailure: (text: string) => void }) {
  const { provider, event } = shown;
  const url = event.outlookWebUrl;
  const when =
    event.timing.kind === "timed"
      ? `${time(Date.parse(event.timing.start), language)}–${time(Date.parse(event.timing.end), language)}`
      : translate(language, "calendar.allDay");
  return (
    <div className="meeting-calendar-tile meeting-calendar-event" data-testid={`calendar-event-${provider}-${event.id}`} data-provider={provider}>
      <span className="meeting-calendar-tile-time">{when}</span>
      <span className="meeting-calendar-tile-title">{event.title ?? translate(language, "calendar.untitledEvent")}</span>
      {url ? (
        <button
          type="button"
          className="meeting-calendar-event-link"
          onClick={() => openUrl(url).catch((error) => onFailure(translate(language, "calendar.failure.other", { message: errorText(error) })))}>
          {translate(language, "calendar.openInOutlook")}
        </button>
      ) : null}
    </div>
  );
}

function Day({
  day,
  items,
  inMonth,
  currentId,
  language,
  onOpen,
  onFailure,
}: {
  day: Date;
  items: DayItem[];
  inMonth: boolean;
  currentId: string | null;
  language: string | null;
  onOpen: (id: string) => void;
  onFailure: (text: string) => void;
}) {
  const today = dayKey(day) === dayKey(new Date());
  const classes = ["meeting-calendar-day", today ? "today" : "", inMonth ? "" : "outside"].filter(Boolean).join(" ");
  return (
    <section className={classes} data-day={dayKey(day)}>
      <h2 className="meeting-calendar-day-name">
        {day.toLocaleDateString(language ?? undefined, { weekday: "short", day: "numeric" })}
      </h2>
      <ul>
        {items.map((item) => (
          <li key={item.kind === "meeting" ? `m:${item.meeting.id}` : `e:${item.provider}:${item.event.id}`}>
            {item.kind === "meeting" ? (
              <MeetingTile meeting={item.meeting} current={item.meeting.id === currentId} language={language} onOpen={onOpen} />
            ) : (
              <EventTile shown={item} language={language} onFailure={onFailure} />
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}

function periodText(mode: CalendarMode, anchor: Date, days: Date[], language: string | null): string {
  const locale = language ?? undefined;
  if (mode === "month") return anchor.toLocaleDateString(locale, { month: "long", year: "numeric" });
  const first = days[0].toLocaleDateString(locale, { day: "numeric", month: "short" });
  const last = days[days.length - 1].toLocaleDateString(locale, { day: "numeric", month: "short", year: "numeric" });
  return `${first} – ${last}`;
}

export function MeetingCalendarView() {
  const language = useLanguage();
  const [mode, setMode] = useState<CalendarMode>("week");
  const [anchor, setAnchor] = useState(() => new Date());
  const [listing, setListing] = useState<CalendarListing | null>(null);
  const [events, setEvents] = useState<ShownEvent[]>([]);
  const [failures, setFailures] = useState<Failures>({});
  const [opening, setOpening] = useState<string | null>(null);
  const [connecting, setConnecting] = useState(false);
  // Bumped by every event that says the shown data may have changed.
  const [revision, setRevision] = useState(0);
  const openRequest = useRef<string | null>(null);
  const visible = visibleDays(mode, anchor);
  const rangeStart = visible.start.getTime();
  const rangeEnd = visible.end.getTime();
  const fail = useCallback((slot: keyof Failures, text: string | undefined) => setFailures((was) => ({ ...was, [slot]: text })), []);

  useEffect(() => {
    let live = true;
    listCalendarMeetings(rangeStart, rangeEnd).then(
      (answer) => {
        if (!live) return;
        setListing(answer);
        fail("listing", undefined);
      },
      (error) => live && fail("listing", sessionCalendarFailure(language, error)),
    );
    return () => {
      live = false;
    };
  }, [rangeStart, rangeEnd, revision, language, fail]);

  const scope = listing?.accountScope ?? null;
  useEffect(() => {
    if (scope === null) return;
    let live = true;
    calendarEvents(scope, rangeStart, rangeEnd).then(
      (found) => {
        if (!live) return;
        setEvents(found.events);
        fail("events", found.failure === null ? undefined : calendarFailure(language, found.failure));
      },
      (error) => live && fail("events", calendarFailure(language, error)),
    );
    return () => {
      live = false;
    };
  }, [scope, rangeStart, rangeEnd, revision, language, fail]);

  // Opened to connect a calendar: the wish is taken once for the account shown.
  useEffect(() => {
    if (scope === null) return;
    takeConnectionSetup(scope).then(
      (wanted) => wanted && setConnecting(true),
      (error) => console.warn("calendar connection wish unread", errorText(error)),
    );
  }, [scope, revision]);

  useEffect(() => {
    const stops: Promise<Unlisten>[] = [
      listen(CURRENT_SESSION_EVENT, () => setRevision((n) => n + 1)),
      listen(REFRESH_EVENT, () => setRevision((n) => n + 1)),
      ...PROVIDERS.map((provider: Provider) => listen(`${provider}-calendar:changed`, () => setRevision((n) => n + 1))),
      listen(HIDDEN_EVENT, () => {
        openRequest.current = null;
        setOpening(null);
        setFailures({});
        setConnecting(false);
      }),
      onOpenResult((result) => {
        if (result.requestId !== openRequest.current) return;
        openRequest.current = null;
        setOpening(null);
        if (result.error !== null) fail("open", sessionCalendarFailure(language, result.error));
      }),
    ];
    stops.forEach((stop) => stop.catch((error) => console.warn("calendar events unavailable", errorText(error))));
    return () => stops.forEach((stop) => stop.then((unlisten) => unlisten()).catch(() => {}));
  }, [language, fail]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const open = (sessionId: string) => {
    if (scope === null || openRequest.current !== null) return;
    const requestId = crypto.randomUUID();
    openRequest.current = requestId;
    setOpening(sessionId);
    fail("open", undefined);
    requestOpenSession({ requestId, sessionId, accountScope: scope }).catch((error) => {
      if (openRequest.current !== requestId) return;
      openRequest.current = null;
      setOpening(null);
      fail("open", sessionCalendarFailure(language, error));
    });
  };
  const cancel = () => {
    const requestId = openRequest.current;
    if (requestId === null) return;
    openRequest.current = null;
    setOpening(null);
    cancelOpenSession(requestId).catch((error) => fail("open", sessionCalendarFailure(language, error)));
  };
  const close = () => {
    hideSessionCalendar().catch((error) => fail("open", sessionCalendarFailure(language, error)));
  };

  const byDay = itemsByDay(visible.days, listing?.meetings ?? [], events);
  const currentId = listing?.currentSessionId ?? null;
  // The tiles' "done/all" counts are explained once, while a meeting shown has to-dos.
  const countsShown = Array.from(byDay.values()).some((items) =>
    items.some((item) => item.kind === "meeting" && (item.meeting.totalTodoCount ?? 0) > 0),
  );
  const shown = Object.values(failures).filter((text): text is string => typeof text === "string");
  const t = (path: string) => translate(language, `calendar.${path}`);
  const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
  return (
    <main className="meeting-calendar" data-testid="meeting-calendar">
      <header className="meeting-calendar-header">
        <h1>{t("title")}</h1>
        <div className="meeting-calendar-nav">
          <button type="button" aria-label={t("previous")} onClick={() => setAnchor(shiftAnchor(mode, anchor, -1))}>
            ‹
          </button>
          <button type="button" onClick={() => setAnchor(new Date())}>
            {t("today")}
          </button>
          <button type="button" aria-label={t("next")} onClick={() => setAnchor(shiftAnchor(mode, anchor, 1))}>
            ›
          </button>
        </div>
        <span className="meeting-calendar-period">{periodText(mode, anchor, visible.days, language)}</span>
        <div className="meeting-calendar-view" role="group" aria-label={t("view")}>
          {(["week", "month"] as const).map((view) => (
            <button key={view} type="button" aria-pressed={mode === view} onClick={() => setMode(view)}>
              {t(view)}
            </button>
          ))}
        </div>
        <span className="meeting-calendar-timezone" title={t("timezone")}>
          {zone}
        </span>
        <button type="button" className="meeting-calendar-close" aria-label={t("close")} onClick={close}>
          ×
        </button>
      </header>
      {shown.map((text) => (
        <p key={text} className="meeting-calendar-error" role="alert">
          {text}
        </p>
      ))}
      {opening !== null ? (
        <p className="meeting-calendar-opening" role="status">
          {t("opening")}{" "}
          <button type="button" onClick={cancel}>
            {t("cancelOpening")}
          </button>
        </p>
      ) : null}
      {listing === null && failures.listing === undefined ? <p className="muted">{t("loading")}</p> : null}
      {countsShown ? (
        <p className="meeting-calendar-legend" data-testid="calendar-todos-legend">
          {t("todosLegend")}
        </p>
      ) : null}
      <div className={mode === "week" ? "meeting-calendar-week" : "meeting-calendar-month"}>
        {visible.days.map((day) => (
          <Day
            key={dayKey(day)}
            day={day}
            items={byDay.get(dayKey(day)) ?? []}
            inMonth={mode === "week" || day.getMonth() === anchor.getMonth()}
            currentId={currentId}
            language={language}
            onOpen={open}
            onFailure={(text) => fail("events", text)}
          />
        ))}
      </div>
      {listing !== null && listing.meetings.length === 0 && events.length === 0 ? <p className="muted">{t("empty")}</p> : null}
      <CalendarConnections key={connecting ? "connect" : "shown"} language={language} initiallyOpen={connecting} />
    </main>
  );
}
