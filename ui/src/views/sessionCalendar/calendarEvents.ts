// The connected calendars' events of a range, for the meeting calendar: each provider's
// connection as the preview tells it, and the events of a connected one read for the range.
import { errorText, invoke } from "../../ipc/bridge";
import { PROVIDERS, calendarPreview, type CalendarEvent, type Provider } from "../calendars/calendarsApi";

export interface ShownEvent {
  provider: Provider;
  event: CalendarEvent;
}

const historyOf = (accountScope: string, provider: Provider, connectionId: string, rangeStart: number, rangeEnd: number) =>
  invoke<CalendarEvent[]>("list_calendar_integration_history", { accountScope, provider, connectionId, rangeStart, rangeEnd });

// The events of every connected calendar; a calendar that cannot be read gives its failure (the
// first one) and the others' events are still shown.
export async function calendarEvents(
  accountScope: string,
  rangeStart: number,
  rangeEnd: number,
): Promise<{ events: ShownEvent[]; failure: string | null }> {
  let failure: string | null = null;
  const read = await Promise.all(
    PROVIDERS.map(async (provider) => {
      try {
        const view = await calendarPreview(accountScope, provider);
        if (view.kind !== "connected") return [];
        const events = await historyOf(accountScope, provider, view.connectionId, rangeStart, rangeEnd);
        return events.map((event) => ({ provider, event }));
      } catch (error) {
        failure ??= errorText(error);
        return [];
      }
    }),
  );
  return { events: read.flat(), failure };
}
