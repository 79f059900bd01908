// Meetings that other people shared with this person, offered above the meetings: the first
// delivery sent to this account (asked for when the window gains focus or is shown, and every
// minute, at most once in five seconds; once one is accepted or discarded the next of the same
// answer is offered) with its title and sender, to accept or discard, and a
// share link opened on this machine, to import or leave. Nothing is fetched or written for a
// link until the person chooses Import. Accepting waits for a recording, a chat answer or
// the opened meeting's processing or to-do run to end.
import { useCallback, useEffect, useRef, useState } from "react";
import { reportFailure } from "../../errors/errors";
import { errorText } from "../../ipc/bridge";
import { useEvent, useRecordingMeeting } from "../useRecordingMeeting";
import { useChatRunning } from "./chatActivity";
import type { MeetingsText } from "./meetingsText";
import {
  dismissSharedArtifact,
  importPublicArtifact,
  importSessionDelivery,
  offeredDeliveries,
  pendingSharedArtifact,
  senderName,
  sharingRequest,
  type DeliveryRecord,
} from "./sharingApi";
import { signedInUser } from "./speakerNamesApi";

const POLL_MS = 60_000;
const MIN_GAP_MS = 5_000;

type Work = "accepting" | "discarding" | "importing" | null;

// `meetingBusy`: the opened meeting is processed or runs its to-dos.
export function IncomingShares({
  t,
  onImported,
  meetingBusy = false,
}: {
  t: MeetingsText;
  onImported: (id: string) => void;
  meetingBusy?: boolean;
}) {
  const [deliveries, setDeliveries] = useState<DeliveryRecord[]>([]);
  const [link, setLink] = useState<string | null>(null);
  const [work, setWork] = useState<Work>(null);
  const recording = useRecordingMeeting() !== null;
  const chatting = useChatRunning();
  const lastPoll = useRef(0);
  const live = useRef(true);

  const poll = useCallback(async (force = false) => {
    const now = Date.now();
    if (!force && now - lastPoll.current < MIN_GAP_MS) return;
    lastPoll.current = now;
    const user = await signedInUser();
    if (user === null) {
      if (live.current) setDeliveries([]);
      return;
    }
    try {
      const list = await sharingRequest("pendingDeliveries", user);
      if (live.current) setDeliveries(offeredDeliveries(list, user, Math.floor(Date.now() / 1000)));
    } catch (error) {
      console.warn("pending deliveries unavailable", errorText(error));
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void poll(true);
    pendingSharedArtifact()
      .then((id) => {
        if (live.current && typeof id === "string") setLink(id);
      })
      .catch((error) => console.warn("pending share link unavailable", errorText(error)));
    const timer = setInterval(() => void poll(), POLL_MS);
    const onFocus = () => void poll();
    const onVisible = () => {
      if (document.visibilityState === "visible") void poll();
    };
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      live.current = false;
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [poll]);

  useEvent("share:open", (payload) => {
    if (typeof payload === "string") setLink(payload);
  }, "share link events");
  useEvent("auth:changed", () => void poll(true), "account events");

  const run = async (kind: Exclude<Work, null>, step: (user: number) => Promise<void>) => {
    setWork(kind);
    try {
      await step((await signedInUser()) ?? -1);
    } catch (error) {
      reportFailure(errorText(error));
    } finally {
      if (live.current) setWork(null);
    }
  };

  const done = (offer: DeliveryRecord) => setDeliveries((kept) => kept.filter((entry) => entry.id !== offer.id));
  const accept = (offer: DeliveryRecord) =>
    run("accepting", async (user) => {
      const id = await importSessionDelivery(offer.id, user);
      done(offer);
      onImported(id);
      await sharingRequest("acceptDelivery", user, offer.id);
    });
  const discard = (offer: DeliveryRecord) =>
    run("discarding", async (user) => {
      await sharingRequest("discardDelivery", user, offer.id);
      done(offer);
    });
  const importLink = (id: string) =>
    run("importing", async (user) => {
      const meeting = await importPublicArtifact(id, user);
      setLink(null);
      await dismissSharedArtifact(id);
      onImported(meeting);
    });
  const leaveLink = (id: string) => {
    setLink(null);
    dismissSharedArtifact(id).catch((error) => reportFailure(errorText(error)));
  };

  const delivery = deliveries[0] ?? null;
  if (!delivery && !link) return null;
  const busy = recording || chatting || meetingBusy;
  return (
    <section className="meetings-incoming" aria-label={t("shares.heading")}>
      {work ? (
        <p className="muted" role="status" data-testid="shared-import-progress">
          <progress /> {t(work === "discarding" ? "shares.discarding" : "shares.importing")}
        </p>
      ) : null}
      {link ? (
        <div className="meetings-incoming-offer" data-testid="shared-link-offer">
          <p>{t("shares.linkOffer")}</p>
          <button type="button" data-testid="shared-link-import" disabled={work !== null} onClick={() => void importLink(link)}>
            {t("shares.import")}
          </button>
          <button type="button" data-testid="shared-link-dismiss" disabled={work !== null} onClick={() => leaveLink(link)}>
            {t("shares.notNow")}
          </button>
        </div>
      ) : null}
      {delivery ? (
        <div className="meetings-incoming-offer" data-testid="incoming-delivery">
          <p>{t("shares.deliveryOffer", { sender: senderName(delivery), title: delivery.title })}</p>
          <button
            type="button"
            data-testid="incoming-delivery-accept"
            disabled={busy || work !== null}
            title={busy ? t("shares.busy") : undefined}
            onClick={() => void accept(delivery)}>
            {t("shares.accept")}
          </button>
          <button
            type="button"
            data-testid="incoming-delivery-discard"
            disabled={work !== null}
            onClick={() => void discard(delivery)}>
            {t("shares.discard")}
          </button>
        </div>
      ) : null}
    </section>
  );
}
