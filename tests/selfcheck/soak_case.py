"""The reliability soak cases under the runner: the outside player of the stage cues, and the
files a soak leaves after its first run and after its readback."""

import json
import os
import signal
import time

import recording_world

SOAK_WORDS = ("recording-soak", "recording-soak-system", "recording-soak-long")
STAGES = 10


def is_soak(word):
    return word in SOAK_WORDS


def marker_name(index):
    return f"reliability-playback-{index:02}-done.json"


def write_marker(root, index, body):
    """The marker created new (0600), as the program requires."""
    marker = os.open(root / marker_name(index), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        os.write(marker, body)
    finally:
        os.close(marker)


def stage_player(index, play_raw, marker_body=None):
    """At the stage's ready phase: its cue's PCM into the speakers' sink, the realtime service
    saying the cue's passage, then the marker {"complete": true, "index": N}."""
    def action(root, env):
        play_raw(env, "meet_sink", root / f"reliability-speech-{index:02}.pcm")
        recording_world.say((root / f"reliability-speech-{index:02}.txt").read_text())
        write_marker(root, index, marker_body or json.dumps({"complete": True, "index": index}).encode())
    return action


def soak_stimuli(play_raw):
    return {f"reliability_stage_{n:02}_ready": stage_player(n, play_raw) for n in range(STAGES)}


def check_soak_files(root, readback, expect, read):
    """The result pretty with ten stage proofs on the timetable; the checkpoint, compact, left
    by the first run only and kept as it was by the readback."""
    text = read(root / "reliability-result.json").decode()
    result = json.loads(text)
    expect(text.startswith('{\n  "') and result["passed"] is True and result["phase"] == "complete",
           f"reliability-result.json {text[:300]!r}")
    proofs = result["stageProofs"]
    expect([proof["index"] for proof in proofs] == list(range(STAGES)), f"stage proofs {proofs}")
    expect(result["freshProcessReadback"] is readback, f"freshProcessReadback {result['freshProcessReadback']}")
    checkpoint_text = read(root / "reliability-checkpoint.json")
    checkpoint = json.loads(checkpoint_text)
    expect(list(checkpoint) == ["version", "pid", "account", "kind", "manifest", "artifacts", "recovery", "report"]
           and b"\n" not in checkpoint_text and len(checkpoint["artifacts"]) == 1
           and checkpoint["artifacts"][0]["cue_mask"] == 1023, f"reliability-checkpoint.json {checkpoint_text[:300]!r}")
    if not readback:
        check_soak_files.checkpoint = checkpoint_text
    else:
        expect(checkpoint_text == check_soak_files.checkpoint, "the readback changed reliability-checkpoint.json")


def changed_stage_readback(root, readback_word, run, expect):
    """One byte of a stage's PCM changed: a further readback finds the manifest changed."""
    pcm = root / "reliability-speech-04.pcm"
    data = bytearray(pcm.read_bytes())
    data[len(data) // 2] ^= 0x01
    pcm.write_bytes(bytes(data))
    status, report, errors = run(root, readback_word, "capture-readback.json")
    phase = report.get("phase") if isinstance(report, dict) else None
    expect(status == 1 and phase == "reliability_manifest_changed",
           f"the changed stage's readback: status {status}, phase {phase!r}, error output {errors.strip()[-2000:]!r}")


def extra_member_run(root, word, play_raw, run, expect):
    """A first run whose stage 0 marker carries a member more ends there, without a checkpoint."""
    stimuli = {"reliability_stage_00_ready":
               stage_player(0, play_raw, json.dumps({"complete": True, "index": 0, "extra": 1}).encode())}
    status, report, errors = run(root, word, "capture-report.json", stimuli)
    phase = report.get("phase") if isinstance(report, dict) else None
    expect(status == 1 and phase == "reliability_playback_marker_invalid",
           f"the run with an extra marker member: status {status}, phase {phase!r}, error output "
           f"{errors.strip()[-2000:]!r}")
    expect(not (root / "reliability-checkpoint.json").exists(), "the failed run left a checkpoint")


def killed_fixture_run(root, word, launch, refused, expect):
    """A first run killed (SIGKILL) while it makes its speech: nothing it left is taken for
    valid. A new first run in that root is refused, and its readback finds no checkpoint."""
    check = launch(root, word)
    try:
        while check.poll() is None and report_phase(root / "capture-report.json") != "reliability_generating_speech":
            time.sleep(0.02)
    finally:
        if check.poll() is None:
            os.killpg(check.pid, signal.SIGKILL)
        check.wait()
    expect(check.returncode == -signal.SIGKILL, f"the run ended by itself ({check.returncode}) before its speech")
    expect(not (root / "reliability-checkpoint.json").exists(), "the killed run left a checkpoint")
    status, out, errors = refused(root, [word])
    expect(status == 1 and errors.startswith("standalone-ui: "), f"a new first run: {status} {out!r} {errors!r}")
    status, out, errors = refused(root, [f"{word}-readback"])
    expect(status == 1, f"the readback of a killed run: {status} {out!r} {errors[-2000:]!r}")
    expect(not (root / "reliability-checkpoint.json").exists(), "the readback made a checkpoint")


def report_phase(path):
    try:
        return json.loads(path.read_bytes()).get("phase")
    except (OSError, ValueError):
        return None
