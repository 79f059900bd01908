// A picture file's thumbnail, read by the native side (the page reads no local file itself);
// a picture that cannot be shown says why in its place.
import { useEffect, useState } from "react";
import { translate } from "../../i18n/catalogs";
import { errorText, invoke } from "../../ipc/bridge";
import { baseName } from "./attachmentTray";

const PICTURE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "gif", "webp", "bmp"]);

export function isPicturePath(path: string): boolean {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 && PICTURE_EXTENSIONS.has(name.slice(dot + 1).toLowerCase());
}

export function ImagePreview(props: { path: string; language: string | null }) {
  const [shown, setShown] = useState<{ path: string; url?: string; error?: string } | null>(null);
  useEffect(() => {
    let gone = false;
    invoke<string>("read_image_as_data_url", { path: props.path })
      .then((url) => !gone && setShown({ path: props.path, url }))
      .catch((failure) => !gone && setShown({ path: props.path, error: errorText(failure) }));
    return () => {
      gone = true;
    };
  }, [props.path]);
  if (shown?.path !== props.path) return null;
  const name = baseName(props.path);
  if (shown.url) {
    return <img className="file-preview" src={shown.url} alt={translate(props.language, "thread.previewAlt", { name })} />;
  }
  return (
    <span className="error file-preview-error" role="alert" data-testid="file-preview-error">
      {translate(props.language, "thread.previewFailed", { name, error: shown.error ?? "" })}
    </span>
  );
}
