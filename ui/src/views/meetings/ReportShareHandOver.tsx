// A visual report whose page asked to be shared: the share link reached the program, which
// keeps the report and says "share:visual-report". The report is taken (also one that arrived
// before this view was shown), its meeting opened and the share dialog made for it; a refusal
// of the report's preparation is the dialog's failure text.
import { useCallback, useEffect, useState } from "react";
import { errorText } from "../../ipc/bridge";
import { useEvent } from "../useRecordingMeeting";
import type { MeetingsText } from "./meetingsText";
import { prepareVisualReportShare, takePendingVisualReportShare, type PendingVisualReport } from "./reportApi";
import { ShareDialog } from "./ShareDialog";
import { visualReportArtifact } from "./shareModel";

function isPendingReport(value: unknown): value is PendingVisualReport {
  const report = value as PendingVisualReport | null;
  return typeof report?.sessionId === "string" && typeof report.reportId === "string";
}

export function ReportShareHandOver({ t, onOpen }: { t: MeetingsText; onOpen: (sessionId: string) => void }) {
  const [pending, setPending] = useState<PendingVisualReport | null>(null);
  const take = useCallback(async () => {
    try {
      const taken = await takePendingVisualReportShare();
      if (!isPendingReport(taken)) return;
      onOpen(taken.sessionId);
      setPending(taken);
    } catch (error) {
      console.warn("pending visual report unavailable", errorText(error));
    }
  }, [onOpen]);
  useEffect(() => {
    void take();
    // Once, for a link that came before the view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEvent("share:visual-report", () => void take(), "visual report share events");
  if (!pending) return null;
  const load = async (user: number) =>
    visualReportArtifact(await prepareVisualReportShare(pending.sessionId, user, pending.reportId));
  return (
    <ShareDialog
      key={pending.reportId}
      kind="meeting_visual_report"
      load={load}
      t={t}
      onClose={() => setPending(null)}
    />
  );
}
