"""What a recording case of the UI self-check meets in its fixed world besides the product
server: a realtime speech service on loopback that answers each further two seconds of audio
it receives with the next sentence of the passages, the product server's token for it, and the
model's summary of the meeting (the world's whole-meeting speech service answers the same
sentences, batch_script). The key file's lines that send the live speech there are
yielded."""

import contextlib
import json
import os
import tempfile
import urllib.parse
import urllib.request

import fixed_services


def write_new_whole(path, body, scratch):
    """`path` created new (0600) and whole when it appears: written and flushed in `scratch`,
    then linked in under its name (which fails when one is there), so a reader that looks for it
    all the while never reads it half-written."""
    descriptor, written = tempfile.mkstemp(dir=scratch, prefix=f".{path.name}-")
    try:
        try:
            os.write(descriptor, body)
            os.fsync(descriptor)
        finally:
            os.close(descriptor)
        os.link(written, path)
    finally:
        os.unlink(written)


def write_playback_marker(path, body=b'{"completed": true}'):
    """The marker that says a passage played, as the program requires it: written beside the
    check root, which the program watches, and linked in."""
    write_new_whole(path, body, path.parent.parent)


SENTENCES = ["This is a synthetic quality assurance meeting.", "Alice will send the project recap tomorrow.",
             "Bob will review the budget on Friday.", "The violet lanterns glow over the harbor."]
# The reliability cases' ten cue words, which the whole-meeting transcription also hears.
CUE_SENTENCE = "Amber birch cedar delta eagle forest garden harbor island juniper."
AUDIO_PER_SENTENCE = 64000
SUMMARY = """<output_locale>en</output_locale>
<title>Synthetic quality assurance meeting</title>
<summary>
## Decisions
- Bob reviews the budget on Friday.
- Alice sends the recap.
{{action_items}}
</summary>
<todos>
```json
{"file_groups":[],"unattached_files":[],"new_files":[],"general":[{"description":"Review the budget","assignee":"Bob","utterances":["U001"]}]}
```
</todos>
<citations>{"items":[]}</citations>"""
PROFILE = {"model": "gpt-4o", "channel_id": 7, "protocol": "chat_completions", "image_input": True,
           "tool_use": False, "context_window": 128000, "output_limit": 8192}


# The realtime service of the world that is up, while one is.
REALTIME = {}


def capture_heard():
    """Whether the program's capture has sent the realtime service a second of audio: it is
    recording what plays. Always true without a world of this module."""
    if "url" not in REALTIME:
        return True
    try:
        with urllib.request.urlopen(REALTIME["url"] + "/__peer/audio/0", timeout=60) as answer:
            return len(answer.read()) >= 32000
    except (OSError, ValueError):
        return False


def say(text):
    """The realtime service commits `text` on the program's connection, as if it had just heard
    it spoken."""
    with urllib.request.urlopen(REALTIME["url"] + "/__peer/say?" + urllib.parse.urlencode({"text": text}),
                                timeout=60) as answer:
        return json.loads(answer.read())["said"]


def batch_answer(text):
    """The speech service's whole-meeting answer that hears `text`: one speaker's words, half a
    second apart."""
    words = []
    for n, word in enumerate(text.split()):
        if words:
            words.append({"text": " ", "type": "spacing"})
        words.append({"text": word, "start": n * 0.5, "end": n * 0.5 + 0.4, "type": "word", "speaker_id": "speaker_0"})
    return {"status": 200, "json": {"language_code": "en", "text": " ".join(text.split()), "words": words}}


def batch_script(path):
    """The speech service's whole-meeting answer, written to `path`: the passages' sentences."""
    path.write_text(json.dumps({"answers": [batch_answer(" ".join([*SENTENCES, CUE_SENTENCE]))]}))


def post(url, body):
    request = urllib.request.Request(url, data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=60) as answer:
        return answer.read()


@contextlib.contextmanager
def recording_world(base, folder, scripted=True):
    """`scripted`: the realtime service speaks the passages' sentences as the audio arrives;
    otherwise it speaks only what the runner has it say."""
    after = [{"bytes": AUDIO_PER_SENTENCE * (n + 1),
              "frames": [{"message_type": "committed_transcript_with_timestamps", "text": sentence}]}
             for n, sentence in enumerate(SENTENCES if scripted else [])]
    script = folder / "realtime.json"
    script.write_text(json.dumps({"after_audio": after}))
    peer = fixed_services.Peer(folder, "realtime_stt_peer.py", "--script", str(script))
    try:
        post(f"{base}/__peer/config",
             {"routes": {"POST /api/elevenlabs/token": {"body": json.dumps({"token": "selfcheck-realtime"})}}})
        model = fixed_services.model_peer_url()
        document = {"schema_version": 1, "version": "a" * 64, "profiles": {"meeting_summary": PROFILE}, "errors": {}}
        post(model + "/__peer/script", {"/api/model-job-profiles": [{"json": document}]})
        post(model + "/__peer/replies", [{"contains": "Bob will review the budget", "text": SUMMARY}])
        address = peer.url.replace("http://", "ws://")
        REALTIME["url"] = peer.url
        yield f"[asr.elevenlabs]\nws_url = \"{address}/v1/speech-to-text/realtime\"\n"
    finally:
        REALTIME.clear()
        peer.stop()
