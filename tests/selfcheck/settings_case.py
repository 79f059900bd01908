"""The preferences, profile and history case ("settings-recovery") in its world: after the first
run its report and checkpoint are in the root and config.json holds the changed preferences;
a readback after config.json was edited ends with status 1 and "settings_fresh_file_changed"; the
readback of the file as the first run left it finds the meeting reconciled to "error" and puts the
original preferences back into config.json."""

import json
import os

REPORT_KEYS = [
    "passed", "phase", "freshProcessReadback", "privateSettings", "privateProfile", "settingsMounted",
    "settingsReopened", "languageChanged", "hintsChanged", "valuesPersisted", "asrDisplayed", "providerUnchanged",
    "authUnchanged", "reminderSupported", "reminderBlocked", "reminderEnabledSaved", "reminderOptOutSaved",
    "reminderPersisted", "profileVerified", "profileBlocked", "profileClosed", "autosaveOnlySeeded", "historyVisible",
    "transcriptVisible", "autosaveUnchanged", "noFinalTranscript", "startupReconciled", "preferencesRestored",
    "cleanupComplete", "originalCheckpointVerified", "settingsOpens", "settingsCloses", "languageChanges",
    "hintToggles", "reminderEnables", "reminderOptOuts", "profileOpens", "profileCloses", "historySelections",
    "unexpectedActions", "seedWrites"]
CHECKPOINT_KEYS = ["version", "pid", "account", "original", "protected", "asr_language", "settings_hash", "fixture",
                   "report"]


def config_path(root):
    return root / "data" / "Quorvil" / "config.json"


def preferences(config):
    return {"language": config.get("language"), "hints": config.get("showComposerHints"),
            "reminder": config.get("meetingDetection", {}).get("enabled", False)}


def meeting_state(root, session):
    folders = sorted(root.glob(f"sessions/*/{session}/session.json"))
    return json.loads(folders[0].read_bytes()).get("state") if len(folders) == 1 else None


def check_files(root, readback, expect):
    checkpoint_path = root / "settings-recovery-checkpoint.json"
    text = checkpoint_path.read_bytes()
    checkpoint = json.loads(text)
    expect(list(checkpoint) == CHECKPOINT_KEYS and list(checkpoint["report"]) == REPORT_KEYS
           and json.dumps(checkpoint, separators=(",", ":"), ensure_ascii=False).encode() == text
           and os.stat(checkpoint_path).st_mode & 0o777 == 0o600, f"settings-recovery-checkpoint.json {text!r}")
    name = "settings-recovery-readback.json" if readback else "settings-recovery-report.json"
    report = json.loads((root / name).read_bytes())
    expect(list(report) == REPORT_KEYS and report["passed"] is True and report["freshProcessReadback"] is readback,
           f"{name} {report}")
    original = checkpoint["original"]
    config = json.loads(config_path(root).read_bytes())
    held = preferences(config)
    if readback:
        expect(held == {"language": original["language"], "hints": original["hints"],
                        "reminder": original["reminder"]["enabled"]}, f"config.json after the readback {config}")
        expect(meeting_state(root, checkpoint["fixture"]["session"]) == "error", "the meeting after the restart")
        expect(text == check_files.kept, "the readback changed the checkpoint")
    else:
        expect(held["language"] != original["language"] and held["hints"] is not original["hints"]
               and held["reminder"] is False, f"config.json after the first run {config}")
        check_files.kept = text


def edited_config_readback(root, run, expect):
    """config.json edited by hand: the readback refuses it; the file put back as it was."""
    path = config_path(root)
    data = path.read_bytes()
    path.write_bytes(data + b"\n")
    status, report, errors = run(root, "settings-recovery-readback", "capture-readback.json")
    phase = report.get("phase") if isinstance(report, dict) else None
    expect(status == 1 and phase == "settings_fresh_file_changed",
           f"the edited config.json's readback: status {status}, phase {phase!r}, error output {errors.strip()!r}")
    path.write_bytes(data)
