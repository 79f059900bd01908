// The opened meeting's context files: each with its thumbnail when it is a picture, whether
// the transcript was corrected with them, and a Remove button. Files dropped on the window,
// files copied in a file manager and pictures pasted here (saved as screenshot files) are
// attached to the meeting; a failed paste or attachment is said here.
import { useState, type ClipboardEvent, type ReactNode } from "react";
import { errorText } from "../../ipc/bridge";
import { addContextFiles, succeeded } from "./meetingsApi";
import { fileName } from "./meetingsModel";
import { meetingsText } from "./meetingsText";
import { ImagePreview, isPicturePath } from "./ImagePreview";
import { readPaste } from "./pastedFiles";

export function ContextFiles(props: {
  files: string[];
  applied: boolean;
  remove: (path: string) => void;
  language: string | null;
  headAction?: ReactNode; // shown beside the heading
}) {
  const { files, applied, language } = props;
  const t = meetingsText(language);
  const [error, setError] = useState<string | null>(null);

  const attach = async (paths: string[], others: File[], errors: string[]) => {
    for (const file of others) errors.push(t("pasteUnsupported", { name: file.name }));
    if (paths.length > 0) {
      try {
        succeeded(await addContextFiles(paths));
      } catch (failure) {
        errors.push(errorText(failure));
      }
    }
    setError(errors.length > 0 ? errors.join("\n") : null);
  };

  const onPaste = (event: ClipboardEvent<HTMLElement>) => {
    event.preventDefault();
    setError(null);
    void readPaste(event.clipboardData, language, "saved").then(({ paths, others, errors }) => attach(paths, others, errors));
  };

  return (
    <section className="meetings-context" aria-label={t("contextFiles")} tabIndex={0} onPaste={onPaste}>
      <div className="meetings-context-head">
        <h2>{t("contextFiles")}</h2>
        {props.headAction}
      </div>
      {files.length === 0 ? <p className="muted">{t("dropHint")}</p> : null}
      {files.length === 0 ? <p className="muted meetings-context-paste">{t("pasteHint")}</p> : null}
      {files.length > 0 ? (
        <p className={applied ? "meetings-context-state applied" : "meetings-context-state muted"}>
          {applied ? t("contextApplied") : t("contextNotApplied")}
        </p>
      ) : null}
      <ul className="meetings-context-files">
        {files.map((path) => (
          <li key={path} className={applied ? "meetings-context-file applied" : "meetings-context-file"} title={path}>
            {applied ? (
              <span className="meetings-context-mark" aria-hidden="true">
                ✓
              </span>
            ) : null}
            {isPicturePath(path) ? <ImagePreview path={path} language={language} /> : null}
            <span className="meetings-context-name">{fileName(path)}</span>
            <button
              type="button"
              className="meetings-context-remove"
              aria-label={t("removeFile", { name: fileName(path) })}
              onClick={() => props.remove(path)}>
              {t("remove")}
            </button>
          </li>
        ))}
      </ul>
      {error ? (
        <p className="error meetings-context-error" role="alert" data-testid="context-files-error">
          {error}
        </p>
      ) : null}
    </section>
  );
}
