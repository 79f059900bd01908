"""The reliability cases under the runner (the soaks and the interruption): the outside player
of the stage cues, and the files a run leaves after its first run and after its readback."""

import json
import os
import pathlib
import signal
import tempfile
import time

import recording_world

SOAK_WORDS = ("recording-soak", "recording-soak-system", "recording-soak-long")
INTERRUPTION_WORD = "recording-interruption"
STAGES = 10


def is_soak(word):
    return word in SOAK_WORDS


def is_reliability(word):
    return is_soak(word) or word == INTERRUPTION_WORD


def stage_count(word):
    """The interruption records stage 0 in the interrupted meeting and stage 1 in the next."""
    return 2 if word == INTERRUPTION_WORD else STAGES


def marker_name(index):
    return f"reliability-playback-{index:02}-done.json"


def write_marker(root, index, body):
    recording_world.write_playback_marker(root / marker_name(index), body)


# The interruption's windows are judged as soon as the marker is there, so its speech is
# followed by silence long enough for the capture to have taken in the speech's end.
SILENT_TAIL = bytes(3 * 16000 * 2)


def capture_flowing(root, limit=30):
    """Waits until the newest meeting's kept capture grows: a window that opens right after its
    recording started may otherwise play its speech before the capture stream hears anything."""
    deadline = time.monotonic() + limit
    first = None
    while time.monotonic() < deadline:
        try:
            kept = sorted(root.glob("sessions/*/*/audio/capture.pcm"), key=lambda path: path.stat().st_mtime_ns)
            size = kept[-1].stat().st_size if kept else 0
        except FileNotFoundError:
            # A folder went while it was listed (the program's probe of its sessions folder
            # comes and goes): listed again at the next poll.
            time.sleep(0.05)
            continue
        if first is None and size > 0:
            first = (kept[-1], size)
        elif first is not None and kept[-1] == first[0] and size > first[1]:
            return
        time.sleep(0.05)


def stage_player(index, play_raw, marker_body=None, tail=False):
    """At the stage's ready phase: its cue's PCM into the speakers' sink (with the silent tail
    when asked), the realtime service saying the cue's passage, then the marker
    {"complete": true, "index": N}."""
    def action(root, env):
        if tail:
            capture_flowing(root)
        play_raw(env, "meet_sink", root / f"reliability-speech-{index:02}.pcm")
        if tail:
            with tempfile.NamedTemporaryFile(suffix=".pcm") as silence:
                silence.write(SILENT_TAIL)
                silence.flush()
                play_raw(env, "meet_sink", pathlib.Path(silence.name))
        recording_world.say((root / f"reliability-speech-{index:02}.txt").read_text())
        write_marker(root, index, marker_body or json.dumps({"complete": True, "index": index}).encode())
    return action


def soak_stimuli(play_raw, word=SOAK_WORDS[0]):
    tail = word == INTERRUPTION_WORD
    return {f"reliability_stage_{n:02}_ready": stage_player(n, play_raw, tail=tail) for n in range(stage_count(word))}


def check_soak_files(root, readback, expect, read, word=SOAK_WORDS[0]):
    """The result pretty with a proof of every stage; the checkpoint, compact, left by the first
    run only and kept as it was by the readback. An interruption's checkpoint holds its two
    meetings (the interrupted one with its prefix) and the recovery history, and its probe and
    readback lie beside it."""
    text = read(root / "reliability-result.json").decode()
    result = json.loads(text)
    expect(text.startswith('{\n  "') and result["passed"] is True and result["phase"] == "complete",
           f"reliability-result.json {text[:300]!r}")
    proofs = result["stageProofs"]
    expect([proof["index"] for proof in proofs] == list(range(stage_count(word))), f"stage proofs {proofs}")
    expect(result["freshProcessReadback"] is readback, f"freshProcessReadback {result['freshProcessReadback']}")
    checkpoint_text = read(root / "reliability-checkpoint.json")
    checkpoint = json.loads(checkpoint_text)
    if word == INTERRUPTION_WORD:
        artifacts = [(a["cue_mask"], a["interrupted_prefix"] is not None) for a in checkpoint.get("artifacts", [])]
        expected, recovery = [(1, True), (2, False)], isinstance(checkpoint.get("recovery"), str)
        for name in ("reliability-recovery-probe.json", "reliability-recovery-readback.json"):
            expect((root / name).is_file(), f"{name} missing")
    else:
        artifacts = [a["cue_mask"] for a in checkpoint.get("artifacts", [])]
        expected, recovery = [1023], checkpoint.get("recovery") is None
    expect(list(checkpoint) == ["version", "pid", "account", "kind", "manifest", "artifacts", "recovery", "report"]
           and b"\n" not in checkpoint_text and artifacts == expected and recovery,
           f"reliability-checkpoint.json {checkpoint_text[:300]!r}")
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


def reindented_probe_readback(root, readback_word, run, expect):
    """The probe written again with its keys indented: its bytes no longer make the recovery
    history the checkpoint holds, and a further readback says so."""
    probe = root / "reliability-recovery-probe.json"
    text = json.dumps(json.loads(probe.read_bytes()), indent=2).encode()
    descriptor = os.open(probe, os.O_WRONLY | os.O_TRUNC)
    try:
        os.write(descriptor, text)
    finally:
        os.close(descriptor)
    status, report, errors = run(root, readback_word, "capture-readback.json")
    phase = report.get("phase") if isinstance(report, dict) else None
    expect(status == 1 and phase == "reliability_recovery_history_invalid",
           f"the re-indented probe's readback: status {status}, phase {phase!r}, error output {errors.strip()[-2000:]!r}")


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
