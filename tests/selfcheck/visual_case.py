"""The screen-context case ("capture-visual") in its world: the product server's decision accepts
the one fixture frame with probability 0.9; after each process the checkpoint (compact, for the
user alone, at most 32,768 bytes, its keys in order) names the meeting whose screenshot and
references are stored, and the readback leaves it as it was; with a second monitor set on the
screen a first run ends "visual_single_monitor_required" before any window shows."""

import hashlib
import json
import os

from private_desktop import product_call, second_monitor

DECIDE_ROUTE = "POST /api/screen-context/decide"
CHECKPOINT_KEYS = ["account", "pid", "sessionId", "imageSha256", "reference", "report"]
REPORT_KEYS = [
    "passed", "phase", "fixtureOwned", "fixtureMarkerPresent", "displayPositiveControl", "appExcluded",
    "displayPixelsReleased", "fixturePixelsReleased", "aiRequestCompleted", "aiAccepted", "readerMatchesFixture",
    "referenceReloadMatches", "freshProcessReadback", "captureAttempts", "modelRequests", "referencesSaved",
    "fixtureBytes"]
REFERENCE_KEYS = ["transcriptId", "transcriptText", "speechTimestampMs", "capturedAtMs", "observedUntilMs", "imageFile"]


def accept_fixture(base, expect):
    """The product server's decision: the screen is what was spoken about, the first frame chosen."""
    answer = json.dumps({"visual_reference": 0.9, "change_request": 0, "selected_frame_ids": [0]})
    status, _, _ = product_call(base, "POST", "/__peer/config",
                                {"routes": {DECIDE_ROUTE: {"status": 200, "body": answer}}})
    expect(status == 200, f"the product server took no decision route: {status}")


def check_files(root, readback, expect):
    path = root / "visual-checkpoint.json"
    text = path.read_bytes()
    checkpoint = json.loads(text)
    expect(list(checkpoint) == CHECKPOINT_KEYS and list(checkpoint["report"]) == REPORT_KEYS
           and [k for k in checkpoint["reference"] if k != "placementStartUtf16"] == REFERENCE_KEYS
           and text == json.dumps(checkpoint, separators=(",", ":"), ensure_ascii=False).encode(),
           f"visual-checkpoint.json {text!r}")
    expect(len(text) <= 32768 and os.stat(path).st_mode & 0o777 == 0o600, "the checkpoint's size or mode")
    meetings = sorted(root.glob(f"sessions/*/{checkpoint['sessionId']}"))
    expect(len(meetings) == 1 and checkpoint["sessionId"].endswith("_Standalone_synthetic_visual_QA"),
           f"the check's meeting {checkpoint['sessionId']!r}: {meetings}")
    folder = meetings[0] / "data" / "visual-context"
    image = (folder / f"{checkpoint['imageSha256']}.png").read_bytes()
    expect(hashlib.sha256(image).hexdigest() == checkpoint["imageSha256"]
           and len(image) == checkpoint["report"]["fixtureBytes"], "the stored screenshot")
    references = json.loads((folder / "references.json").read_bytes())
    expect(references == [checkpoint["reference"]], f"references.json {references}")
    report_name = "capture-readback.json" if readback else "capture-report.json"
    result = json.loads((root / report_name).read_bytes())["result"]
    expect(list(result) == sorted(REPORT_KEYS) and result["freshProcessReadback"] is readback
           and result["referencesSaved"] == 1, f"{report_name}'s result {result}")
    kept = (text, (root / "capture-report.json").read_bytes())
    if not readback:
        check_files.kept = kept
    else:
        expect(kept == check_files.kept, "the readback changed the checkpoint or capture-report.json")


def refused_with_two_monitors(program, root, env, ui_run, expect):
    """A first run while the screen is split into two monitors: status 1 at the display check."""
    with second_monitor(env["DISPLAY"]):
        status, report, errors = ui_run(program, root, "capture-visual", env, "capture-report.json")
    phase = report.get("phase") if isinstance(report, dict) else None
    expect(status == 1 and phase == "visual_single_monitor_required",
           f"two monitors: status {status}, phase {phase!r}, error output {errors.strip()!r}")
    left = sorted(str(path.relative_to(root)) for path in root.glob("sessions/*/*"))
    expect(not (root / "visual-checkpoint.json").exists() and not left,
           f"the refused run left a checkpoint or a meeting (in {root}: {left})")
