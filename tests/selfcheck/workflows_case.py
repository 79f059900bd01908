"""The calendar and sharing case ("session-workflows") in its world: after the first run the
report and the checkpoint name one meeting, the product server holds no live share of it and
answers each revoked share's public address with 404 or 410; after the readback its report shows
the one load of a fresh process; a further readback after summary.md was edited ends with status
1 and "workflows_readback_changed"."""

import json
import os

from private_desktop import product_call

REPORT_KEYS = [
    "passed", "phase", "uiMounted", "fixtureOwned", "calendarPrivateWebview", "calendarOpened", "weekView",
    "monthView", "timezoneVisible", "calendarRequested", "calendarLoaded", "calendarAcknowledged", "currentMarker",
    "contentMatches", "summaryPublished", "transcriptPublished", "summaryReused", "transcriptReused",
    "copyOrFallback", "publicContentMatches", "sharesRevoked", "revocationDenied", "localUnchanged",
    "freshProcessReadback", "cleanupComplete", "calendarOpens", "calendarRequests", "calendarAcks", "loads",
    "prepares", "shareLists", "shareCreates", "unexpectedActions"]
CHECKPOINT_KEYS = ["version", "account", "pid", "session", "title", "date", "digest", "report"]


def meeting_folder(root, checkpoint):
    folders = sorted(root.glob(f"sessions/*/{checkpoint['session']}"))
    return folders[0] if len(folders) == 1 else None


def revoked_share_ids(base):
    """The shares the program revoked, as the server saw the requests."""
    _, _, answer = product_call(base, "GET", "/__peer/requests")
    requests = answer if isinstance(answer, list) else []
    return sorted({r["path"].rsplit("/", 1)[1] for r in requests
                   if r.get("method") == "DELETE" and r.get("path", "").startswith("/api/shares/")})


def check_files(root, readback, base, expect):
    checkpoint_path = root / "session-workflows-checkpoint.json"
    text = checkpoint_path.read_bytes()
    checkpoint = json.loads(text)
    expect(list(checkpoint) == CHECKPOINT_KEYS and list(checkpoint["report"]) == REPORT_KEYS
           and os.stat(checkpoint_path).st_mode & 0o777 == 0o600, f"session-workflows-checkpoint.json {text!r}")
    expect(meeting_folder(root, checkpoint) is not None, f"the check's meeting {checkpoint['session']!r}")
    name = "session-workflows-readback.json" if readback else "session-workflows-report.json"
    report = json.loads((root / name).read_bytes())
    expect(list(report) == REPORT_KEYS and report["passed"] is True and report["freshProcessReadback"] is readback
           and report["loads"] == 1, f"{name} {report}")
    if not readback:
        ids = revoked_share_ids(base)
        expect(len(ids) == 2, f"the revoked shares {ids}")
        for share in ids:
            status, _, _ = product_call(base, "GET", f"/api/public/shares/{share}")
            expect(status in (404, 410), f"the revoked share {share} answers {status}")
        check_files.kept = text
    else:
        expect(text == check_files.kept, "the readback changed the checkpoint")


def changed_summary_readback(root, run, expect):
    """summary.md edited: a further readback finds the meeting changed."""
    checkpoint = json.loads((root / "session-workflows-checkpoint.json").read_bytes())
    summary = meeting_folder(root, checkpoint) / "summary.md"
    data = summary.read_bytes()
    expect(b"QUORVILPUBLICSUMMARY42" in data, f"the meeting's summary {data!r}")
    summary.write_bytes(data.replace(b"violet", b"orange", 1))
    status, report, errors = run(root, "session-workflows-readback", "capture-readback.json")
    phase = report.get("phase") if isinstance(report, dict) else None
    expect(status == 1 and phase == "workflows_readback_changed",
           f"the edited summary's readback: status {status}, phase {phase!r}, error output {errors.strip()!r}")
