"""The recording UI case ("recording-ui", "recording-ui-system") in its fixed world: the realtime
speech service hears each stimulus the runner plays as that stimulus's text, so audio of the
paused stimulus that leaked into the recording would put its words in the transcript; the
whole-meeting speech service hears the stimuli played while recording; the product server's
decision keeps a screenshot for what is said; the model's summary of a transcript that
names Project Atlas speaks of it."""

import contextlib
import json
import os
import urllib.parse
import urllib.request

import fixed_services
import recording_world
import visual_case

WORDS = ("recording-ui", "recording-ui-system")
STIMULI = ("before", "paused", "after")
PHASES = {f"recording_ui_{name}_speech_ready": name for name in STIMULI}
SUMMARY = """<output_locale>en</output_locale>
<title>Synthetic recording UI meeting</title>
<summary>
## Decisions
- The team approved the Project Atlas plan with forty-two completed tasks.
- Bob reviews the launch checklist on Monday.
</summary>
<todos>
```json
{"file_groups":[],"unattached_files":[],"new_files":[],"general":[{"description":"Send the Project Atlas recap","assignee":"Alice","utterances":["U001"]}]}
```
</todos>
<citations>{"items":[]}</citations>"""


def is_case(word):
    return word in WORDS


def hear(text):
    """From now on the realtime service hears the next burst of speech on each connection as `text`."""
    query = urllib.parse.urlencode({"text": text})
    with urllib.request.urlopen(recording_world.REALTIME["url"] + "/__peer/hear?" + query, timeout=60) as answer:
        return json.loads(answer.read())["hearing"]


@contextlib.contextmanager
def world(base, folder, expect):
    """The recording world with a speech service that speaks only what it is told to hear;
    yields the key file's lines for it."""
    with recording_world.recording_world(base, folder, scripted=False) as speech_keys:
        recording_world.post(fixed_services.model_peer_url() + "/__peer/replies",
                             [{"contains": "Project Atlas", "text": SUMMARY}])
        visual_case.accept_fixture(base, expect)
        yield speech_keys


def stimuli(play, write_marker, phases=PHASES):
    """What the runner does at each of the case's phases (`phases`: the stimulus each phase
    plays): tells the speech service the stimulus's text, plays it into the default sink and
    leaves its playback marker. The whole-meeting answer is the texts played while recording,
    the paused one left out."""
    recorded = []

    def played(name):
        def action(root, env):
            text = (root / f"recording-ui-{name}.txt").read_text()
            hear(text)
            if name != "paused":
                recorded.append(text)
                recording_world.post(fixed_services.speech_peer_url() + "/__peer/answers",
                                     [recording_world.batch_answer(" ".join(recorded))])
            play(env, "@DEFAULT_SINK@", root / f"recording-ui-{name}.aiff")
            write_marker(root / f"recording-ui-{name}-playback.json")
        return action
    return {phase: played(name) for phase, name in phases.items()}


SPOKEN_WORDS = ("cobalt", "meadow", "crimson", "valley")
PAUSED_WORDS = ("tangerine", "octopus", "copper", "orchard")
PROGRESS_KEYS = ["step", "report", "lease", "sessionBound", "readback", "lastSamplePresent", "after",
                 "latestSnapshot"]


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()


def check_transcript(root, session, expect):
    """The stored meeting's transcript (the final one, else the live one) holds the words said
    while recording and none of the paused stimulus's."""
    folders = sorted(root.glob(f"sessions/*/{session}/data"))
    expect(len(folders) == 1, f"the check's meeting {session!r}: {folders}")
    stored = next((folders[0] / name for name in ("transcript.json", "realtime_transcript.json")
                   if (folders[0] / name).is_file()), None)
    expect(stored is not None, f"the check's meeting {session!r} has no transcript")
    said = " ".join(str(line.get("text") or "") for line in json.loads(stored.read_bytes())).lower()
    expect(all(word in said for word in SPOKEN_WORDS) and not any(word in said for word in PAUSED_WORDS),
           f"the stored transcript {said[:400]!r}")


def check_files(root, readback, expect):
    """The stimuli's manifest (compact, "after" first), the progress file (pretty, its keys in
    order, the report of this process), the checkpoint (compact, for the user alone), which
    the readback leaves as it was, and the stored meeting's transcript."""
    manifest = (root / "recording-ui-stimuli.json").read_bytes()
    expect(list(json.loads(manifest)) == sorted(STIMULI) and manifest == compact(json.loads(manifest)),
           f"recording-ui-stimuli.json {manifest!r}")
    progress_text = (root / "recording-ui-progress.json").read_text()
    progress = json.loads(progress_text)
    expect(list(progress) == PROGRESS_KEYS and progress_text.startswith("{\n")
           and progress["readback"] is readback and progress["report"]["freshProcessReadback"] is readback,
           f"recording-ui-progress.json {progress_text[:400]!r}")
    path = root / "recording-ui-checkpoint.json"
    text = path.read_bytes()
    checkpoint = json.loads(text)
    expect([k for k in checkpoint if k != "capture_source"] == ["pid", "account", "proof"] and text == compact(checkpoint)
           and os.stat(path).st_mode & 0o777 == 0o600, f"recording-ui-checkpoint.json {text[:400]!r}")
    check_transcript(root, checkpoint["proof"]["session"], expect)
    if not readback:
        check_files.kept = text
    else:
        expect(text == check_files.kept, "the readback changed the checkpoint")
