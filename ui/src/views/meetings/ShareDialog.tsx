// The dialog of a public link: it publishes the artifact when it opens (or finds the link
// made earlier for the same content), shows the link to copy, tells when the meeting changed
// since the link was made and refreshes it on request. Every failure is shown in the dialog
// and in the error list with the text of the command that failed.
import { useEffect, useRef, useState } from "react";
import { reportFailure } from "../../errors/errors";
import { errorText } from "../../ipc/bridge";
import type { MeetingsText } from "./meetingsText";
import { publish, refresh, type Publication } from "./sharePublish";
import type { ShareArtifact, ShareKind } from "./shareModel";
import { signedInUser } from "./speakerNamesApi";

type State = "working" | "link-ready" | "copied" | "error";
const SIGN_IN = "Sign in to share";

export function ShareDialog({
  kind,
  load,
  t,
  onClose,
}: {
  kind: ShareKind;
  // The artifact to publish for the account signed in; a refusal is thrown as its text.
  load: (user: number) => Promise<ShareArtifact>;
  t: MeetingsText;
  onClose: () => void;
}) {
  const [state, setState] = useState<State>("working");
  const [publication, setPublication] = useState<Publication | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const user = useRef<number | null>(null);
  const live = useRef(true);

  const fail = (error: unknown) => {
    const text = errorText(error);
    if (!live.current) return;
    setFailure(text);
    setState("error");
    reportFailure(text);
  };

  useEffect(() => {
    live.current = true;
    void (async () => {
      try {
        user.current = await signedInUser();
        if (user.current === null) throw SIGN_IN;
        const artifact = await load(user.current);
        const published = await publish(artifact, user.current, Math.floor(Date.now() / 1000));
        if (!live.current) return;
        setPublication(published);
        setState("link-ready");
      } catch (error) {
        fail(error);
      }
    })();
    return () => {
      live.current = false;
    };
    // One publication per opening of the dialog.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const url = publication?.share.publicUrl ?? "";
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(url);
      if (live.current) setState("copied");
    } catch (error) {
      fail(error);
    }
  };
  const update = async () => {
    if (!publication || user.current === null) return;
    setState("working");
    try {
      const refreshed = await refresh(publication, user.current);
      if (!live.current) return;
      setPublication(refreshed);
      setState("link-ready");
    } catch (error) {
      fail(error);
    }
  };

  return (
    <div
      className="share-dialog"
      role="dialog"
      aria-label={t(`sharing.${kind}`)}
      data-share-type={kind}
      data-share-id={publication?.share.id}
      data-share-state={state === "working" ? undefined : state}>
      <h2>{t(`sharing.${kind}`)}</h2>
      {state === "working" ? <p className="share-progress">{t("sharing.publishing")}</p> : null}
      {publication ? (
        <>
          <input className="share-link" readOnly value={url} aria-label={t("sharing.link")} data-testid="share-link" />
          <p className="share-audience">{t("sharing.audience")}</p>
        </>
      ) : null}
      {publication?.outdated ? (
        <p className="share-outdated" data-testid="share-outdated">
          {t("sharing.outdated")}{" "}
          <button type="button" data-testid="share-refresh" onClick={() => void update()} disabled={state === "working"}>
            {t("sharing.refresh")}
          </button>
        </p>
      ) : null}
      {state === "copied" ? <p className="share-copied">{t("sharing.copied")}</p> : null}
      {failure && state === "error" ? (
        <p className="share-failure" data-testid="share-failure">
          {failure}
        </p>
      ) : null}
      <div className="share-buttons">
        <button type="button" data-testid="share-copy" disabled={!publication} onClick={() => void copy()}>
          {t("sharing.copy")}
        </button>
        <button type="button" data-slot="dialog-close" onClick={onClose}>
          {t("sharing.close")}
        </button>
      </div>
    </div>
  );
}
