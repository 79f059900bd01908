// The meeting's share buttons: its summary or its transcript as a public link, and "Send to…"
// for the whole meeting; each opens its dialog, one at a time.
import { useState } from "react";
import { SendMeeting } from "./SendMeeting";
import { ShareDialog } from "./ShareDialog";
import { summaryArtifact, transcriptArtifact, type ShareKind } from "./shareModel";
import { publishable } from "./sharePublish";
import { prepareSessionShare } from "./sharingApi";
import type { MeetingsText } from "./meetingsText";

type Open = ShareKind | "send" | null;

export function ShareControls({ sessionId, summaryNoteId, t }: { sessionId: string; summaryNoteId?: string; t: MeetingsText }) {
  const [open, setOpen] = useState<Open>(null);
  const load = (kind: ShareKind) => async (user: number) => {
    const pkg = await prepareSessionShare(sessionId, user);
    const artifact = kind === "meeting_summary" ? summaryArtifact(pkg, sessionId, summaryNoteId) : transcriptArtifact(pkg, sessionId);
    return publishable(pkg, artifact, t);
  };
  const close = () => setOpen(null);
  return (
    <>
      {(["meeting_summary", "meeting_transcript"] as const).map((kind) => (
        <button key={kind} type="button" data-testid={`share-artifact-${kind}`} onClick={() => setOpen(kind)}>
          {t(`sharing.${kind}`)}
        </button>
      ))}
      <button type="button" data-testid="share-send-meeting" onClick={() => setOpen("send")}>
        {t("sharing.sendTo")}
      </button>
      {open === "meeting_summary" || open === "meeting_transcript" ? (
        <ShareDialog key={open} kind={open} load={load(open)} t={t} onClose={close} />
      ) : null}
      {open === "send" ? <SendMeeting sessionId={sessionId} t={t} onClose={close} /> : null}
    </>
  );
}
