// The chat window's Calendars panel: each provider's connection with its state, its events
// of the coming days and the last update, Connect (through the browser), Refresh and
// Disconnect (asked first; while connecting it cancels). Failures go to the error dialog.
import { useCallback, useEffect, useRef, useState } from "react";
import { reportFailure } from "../../errors/errors";
import { translate } from "../../i18n/catalogs";
import { errorText, listen } from "../../ipc/bridge";
import { authStatus, getServerBaseUrl } from "../../ipc/commands";
import {
  PROVIDERS,
  calendarFailure,
  calendarPreview,
  calendarScope,
  connectCalendar,
  disconnectCalendar,
  eventTime,
  eventsByStart,
  refreshCalendar,
  type CalendarView,
  type Provider,
} from "./calendarsApi";

type Scope = { kind: "loading" } | { kind: "signedOut" } | { kind: "signedIn"; scope: string };

async function accountScope(): Promise<Scope> {
  const status = await authStatus(await getServerBaseUrl());
  if (!status.authenticated || typeof status.userId !== "number") return { kind: "signedOut" };
  return { kind: "signedIn", scope: await calendarScope(status.userId) };
}

function stateText(view: CalendarView | null, language: string | null): string {
  if (!view) return "";
  switch (view.kind) {
    case "disabled": return translate(language, "calendars.stateDisabled");
    case "invalidConfiguration": return translate(language, "calendars.stateInvalidConfiguration");
    case "storageUnavailable": return translate(language, "calendars.stateStorageUnavailable");
    case "connecting": return translate(language, "calendars.stateConnecting");
    case "reconnectRequired": return translate(language, "calendars.stateReconnectRequired");
    case "connected": return translate(language, "calendars.stateConnected");
    default: return translate(language, "calendars.stateDisconnected");
  }
}

function ProviderRow({ provider, scope, language }: { provider: Provider; scope: string; language: string | null }) {
  const [view, setView] = useState<CalendarView | null>(null);
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState(false);
  // A connect the person cancelled answers "cancelled", which is no failure to show.
  const cancelled = useRef(false);

  const load = useCallback(() => {
    calendarPreview(scope, provider).then(setView, (error) => reportFailure(calendarFailure(language, error)));
  }, [scope, provider, language]);

  useEffect(() => {
    load();
    const stop = listen(`${provider}-calendar:changed`, load);
    stop.catch((error) => console.warn("calendar events unavailable", errorText(error)));
    return () => {
      stop.then((unlisten) => unlisten()).catch(() => {});
    };
  }, [load, provider]);

  const act = (action: () => Promise<CalendarView>, during?: CalendarView) => {
    setBusy(true);
    cancelled.current = false;
    if (during) setView(during);
    action()
      .then(setView, (error) => {
        if (!(cancelled.current && errorText(error) === "cancelled")) reportFailure(calendarFailure(language, error));
        load();
      })
      .finally(() => setBusy(false));
  };
  const connect = () => act(() => connectCalendar(scope, provider), { kind: "connecting" });
  const refresh = () => act(() => refreshCalendar(scope, provider));
  const disconnect = () => {
    setAsking(false);
    cancelled.current = true;
    disconnectCalendar(scope, provider).then(setView, (error) => reportFailure(calendarFailure(language, error)));
  };

  const kind = view?.kind ?? null;
  const connected = view?.kind === "connected" ? view : null;
  const canConnect = kind === "disconnected" || kind === "reconnectRequired";
  return (
    <li className="calendar-provider" data-testid={`calendar-provider-${provider}`} data-state={kind ?? "loading"}>
      <h3>{translate(language, `calendars.${provider}`)}</h3>
      <p className="calendar-state">{stateText(view, language)}</p>
      {connected ? (
        <p className="calendar-sync">
          {connected.syncing
            ? translate(language, "calendars.syncing")
            : connected.lastSyncedAt
              ? translate(language, "calendars.lastSynced", { time: new Date(connected.lastSyncedAt).toLocaleString(language ?? undefined) })
              : translate(language, "calendars.neverSynced")}
          {connected.syncError ? (
            <span className="error"> {translate(language, "calendars.syncError", { reason: calendarFailure(language, connected.syncError) })}</span>
          ) : null}
        </p>
      ) : null}
      <div className="calendar-actions">
        {canConnect ? (
          <button type="button" data-testid={`calendar-connect-${provider}`} disabled={busy} onClick={connect}>
            {translate(language, "calendars.connect")}
          </button>
        ) : null}
        {connected ? (
          <button type="button" data-testid={`calendar-refresh-${provider}`} disabled={busy || connected.syncing} onClick={refresh}>
            {translate(language, "calendars.refresh")}
          </button>
        ) : null}
        {kind === "connecting" ? (
          <button type="button" data-testid={`calendar-disconnect-${provider}`} onClick={disconnect}>
            {translate(language, "calendars.cancelConnect")}
          </button>
        ) : null}
        {connected && !asking ? (
          <button type="button" data-testid={`calendar-disconnect-${provider}`} onClick={() => setAsking(true)}>
            {translate(language, "calendars.disconnect")}
          </button>
        ) : null}
      </div>
      {asking ? (
        <div className="calendar-confirm" role="alertdialog" data-testid={`calendar-disconnect-confirm-${provider}`}>
          <p>{translate(language, "calendars.confirmDisconnect")}</p>
          <button type="button" data-testid={`calendar-disconnect-yes-${provider}`} onClick={disconnect}>
            {translate(language, "calendars.confirm")}
          </button>
          <button type="button" onClick={() => setAsking(false)}>
            {translate(language, "calendars.keep")}
          </button>
        </div>
      ) : null}
      {connected ? (
        <ul className="calendar-events" data-testid={`calendar-events-${provider}`}>
          {connected.events.length === 0 ? <li className="calendar-empty">{translate(language, "calendars.noEvents")}</li> : null}
          {eventsByStart(connected.events).map((event) => (
            <li key={event.id} className="calendar-event">
              <span className="calendar-event-time">{eventTime(event, language)}</span>{" "}
              <span className="calendar-event-title">{event.title ?? ""}</span>
              {event.participantNames.length > 0 ? (
                <span className="calendar-event-people"> · {event.participantNames.join(", ")}</span>
              ) : null}
            </li>
          ))}
        </ul>
      ) : null}
    </li>
  );
}

// `initiallyOpen`: shown open, as when the meeting calendar was opened to connect a calendar.
export function CalendarConnections({ language, initiallyOpen = false }: { language: string | null; initiallyOpen?: boolean }) {
  const [open, setOpen] = useState(initiallyOpen);
  const [scope, setScope] = useState<Scope>({ kind: "loading" });

  useEffect(() => {
    if (!open) return;
    let live = true;
    setScope({ kind: "loading" });
    accountScope().then(
      (found) => live && setScope(found),
      (error) => {
        if (!live) return;
        setScope({ kind: "signedOut" });
        reportFailure(calendarFailure(language, error));
      },
    );
    return () => {
      live = false;
    };
  }, [open, language]);

  return (
    <div className="calendar-connections-bar">
      <button type="button" data-testid="calendar-connections-button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {translate(language, "calendars.open")}
      </button>
      {open ? (
        <section className="calendar-connections" data-testid="calendar-connections">
          <h2>{translate(language, "calendars.title")}</h2>
          {scope.kind === "signedOut" ? <p>{translate(language, "calendars.signedOut")}</p> : null}
          {scope.kind === "signedIn" ? (
            <ul className="calendar-providers">
              {PROVIDERS.map((provider) => (
                <ProviderRow key={provider} provider={provider} scope={scope.scope} language={language} />
              ))}
            </ul>
          ) : null}
          <button type="button" onClick={() => setOpen(false)}>
            {translate(language, "calendars.close")}
          </button>
        </section>
      ) : null}
    </div>
  );
}
