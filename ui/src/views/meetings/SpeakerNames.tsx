// The opened meeting's Speakers panel: each speaker of its lines with the name the lines show,
// a field for a new name, Save and Unknown; shown once the names are read, for the account
// signed in. Naming needs one: while nobody is signed in, or the account cannot be checked,
// the panel says so under its title instead. The panel keeps the revision of the names it read
// and sends it back with a rename; the answer's lines, notes and sources replace the shown
// ones. A refusal is shown above the meeting with its text; one saying the names changed
// meanwhile reads them again.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../ipc/bridge";
import type { MeetingsAction } from "./meetingsModel";
import { meetingsText } from "./meetingsText";
import {
  assignSpeakerNames,
  getSpeakerNames,
  IDENTITIES_CHANGED,
  meetingAccount,
  type SpeakerNamesView,
} from "./speakerNamesApi";
import { speakerRows, type SpeakerRow } from "./speakerNamesModel";

type Panel =
  | { status: "loading" }
  | { status: "unavailable" }
  | { status: "signedOut" }
  | { status: "unchecked"; error: string }
  | { status: "ready"; user: number; revision: number; rows: SpeakerRow[] };

export function SpeakerNames({
  sessionId,
  language,
  dispatch,
}: {
  sessionId: string;
  language: string | null;
  dispatch: (action: MeetingsAction) => void;
}) {
  const t = meetingsText(language);
  const [panel, setPanel] = useState<Panel>({ status: "loading" });
  const [drafts, setDrafts] = useState<Record<string, string>>({});
  const [saving, setSaving] = useState<string | null>(null);
  const live = useRef(true);

  const shown = useCallback(
    (user: number, view: SpeakerNamesView) => {
      setPanel({ status: "ready", user, revision: view.revision, rows: speakerRows(view.transcript) });
      dispatch({ type: "speakerNamesApplied", view });
    },
    [dispatch],
  );

  const load = useCallback(async () => {
    // Names read again keep the rows shown until the answer replaces them.
    setPanel((current) => (current.status === "ready" ? current : { status: "loading" }));
    try {
      const account = await meetingAccount();
      if (account.status !== "signedIn") {
        if (live.current) setPanel(account);
        return;
      }
      const user = account.user;
      const view = await getSpeakerNames(sessionId, user);
      if (!live.current) return;
      setDrafts({});
      shown(user, view);
    } catch (error) {
      if (!live.current) return;
      setPanel({ status: "unavailable" });
      dispatch({ type: "actionFailed", error: errorText(error) });
    }
  }, [sessionId, dispatch, shown]);

  useEffect(() => {
    live.current = true;
    void load();
    return () => {
      live.current = false;
    };
  }, [load]);

  const save = async (row: SpeakerRow, name: string | null) => {
    if (panel.status !== "ready") return;
    setSaving(row.key);
    try {
      const view = await assignSpeakerNames(sessionId, panel.user, panel.revision, [{ identity: row.identity, name }]);
      if (!live.current) return;
      setDrafts((current) => {
        const rest = { ...current };
        delete rest[row.key];
        return rest;
      });
      shown(panel.user, view);
      dispatch({ type: "actionFailed", error: null });
    } catch (error) {
      if (!live.current) return;
      const text = errorText(error);
      dispatch({ type: "actionFailed", error: text });
      if (text.includes(IDENTITIES_CHANGED)) await load();
    } finally {
      if (live.current) setSaving(null);
    }
  };

  if (panel.status === "signedOut" || panel.status === "unchecked") {
    return (
      <section className="speaker-names" data-testid="speaker-names-panel" aria-label={t("speakers.title")}>
        <h2>{t("speakers.title")}</h2>
        {panel.status === "signedOut" ? (
          <p className="muted" data-testid="speaker-names-unavailable">
            {t("speakers.signedOut")}
          </p>
        ) : (
          <p className="error" role="alert" data-testid="speaker-names-unavailable">
            {t("speakers.unchecked", { error: panel.error })}
          </p>
        )}
      </section>
    );
  }
  if (panel.status !== "ready") return null;
  return (
    <section className="speaker-names" data-testid="speaker-names-panel" aria-label={t("speakers.title")}>
      <h2>{t("speakers.title")}</h2>
      <ul className="speaker-names-rows">
        {panel.rows.map((row) => (
          <li key={row.key} className="speaker-name-row" data-speaker-id={row.identity.providerSpeakerId}>
            <span className="speaker-name-shown">{row.shown || t("unknownSpeaker")}</span>
            <input
              data-testid="speaker-name-input"
              className="speaker-name-input"
              aria-label={t("speakers.nameLabel", { name: row.shown || t("unknownSpeaker") })}
              value={drafts[row.key] ?? row.shown}
              disabled={saving !== null}
              onChange={(event) => {
                const value = event.target.value;
                setDrafts((current) => ({ ...current, [row.key]: value }));
              }}
            />
            <button
              type="button"
              data-testid="speaker-name-save"
              disabled={saving !== null || (drafts[row.key] ?? row.shown) === row.shown}
              onClick={() => void save(row, drafts[row.key] ?? row.shown)}>
              {t("save")}
            </button>
            <button
              type="button"
              data-testid="speaker-name-unknown"
              disabled={saving !== null}
              onClick={() => void save(row, null)}>
              {t("speakers.unknown")}
            </button>
            {saving === row.key ? (
              <span className="muted speaker-name-saving" role="status">
                {t("speakers.saving")}
              </span>
            ) : null}
          </li>
        ))}
      </ul>
    </section>
  );
}
