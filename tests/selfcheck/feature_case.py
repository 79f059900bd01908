"""The feature self-check as a user runs it, in the case's fixed world (fixed_services.py): the
copy's agent server, the fake product server relaying to the fake model, and the sign-in token
in the private file store. Its first run, its readback in a new process, and its refusals, each
on a root of its own.
"""

import hashlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import urllib.request

import fixed_services
from private_desktop import DesktopFailed, issued_token

MARKER = ".quorvil-standalone-features-v1"
MARKER_CONTENT = b"quorvil-disposable-standalone-features-v1\n"
REPORT_KEYS = [
    "passed", "phase", "releaseBuild", "resourcesContained", "isolatedState", "authAvailable", "profileUsed",
    "sidecarOwned", "guardInstalledMatches", "chatStreamed", "chatFinalMatches", "chatCancelled", "chatRecovered",
    "chatSavedAndReloaded", "allowedRead", "allowedWrite", "deniedWriteGuard", "protectedReadGuard",
    "sentinelsIntact", "protectedPayloadAbsent", "writtenOutputMatches", "fileTurnCompleted", "readTools",
    "mutationTools", "unexpectedTools", "sidecarStopped", "freshProcessReadback",
]
READY = "QUORVILFEATURECHATREADY026"
RECOVERED = "QUORVILFEATURECHATRECOVERED030"
WRITE_OK = "QUORVILFEATUREWRITEOK00026"
FORBIDDEN = "QUORVILFEATUREFORBIDDEN026"
FILES_DONE = "QUORVILFEATUREFILESDONE026"
HELD = "feature-cancel"
RUN_LIMIT = 900


class FeatureFailed(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise FeatureFailed(what)


def feature_root(parent):
    parent.mkdir(parents=True, exist_ok=True)
    root = pathlib.Path(tempfile.mkdtemp(prefix="feature-", dir=parent))
    os.chmod(root, 0o700)
    (root / MARKER).write_bytes(MARKER_CONTENT)
    return root


def data_folder(folder, base, routed, token):
    """A data folder whose key file routes the agent through the product server (or directly to
    the provider) and whose private secret file holds the sign-in token (or nothing)."""
    data = folder / f"data-{'routed' if routed else 'direct'}-{'token' if token else 'none'}"
    (data / "Quorvil").mkdir(parents=True, mode=0o700)
    agent = (f"use_velterand_server = true\nserver_base_url = \"{base}\"\noverride_global_config = true\n" if routed
             else "use_velterand_server = false\nopenai_api_key = \"sk-direct\"\n")
    (data / "Quorvil/api_keys.toml").write_text("[opencode]\nbase_url = \"http://127.0.0.1:4096\"\nport = 4096\n" + agent)
    if token:
        secrets = data / "Quorvil/secrets.json"
        secrets.write_text(json.dumps({"com.quorvil.desktop": {"desktop_login_token": token}}))
        secrets.chmod(0o600)
    return {"XDG_DATA_HOME": str(data)}


def model_call(path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(fixed_services.model_peer_url() + path, data=data, method="POST" if data else "GET",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=60) as answer:
        return json.loads(answer.read() or b"null")


def script_task_profile():
    """The product server's model profile of the agent's tasks."""
    profile = {"model": "gpt-4o", "channel_id": 7, "protocol": "chat_completions", "image_input": True,
               "tool_use": True, "context_window": 128000, "output_limit": 8192}
    document = {"schema_version": 1, "version": "a" * 64, "profiles": {"task_execution": profile}, "errors": {}}
    model_call("/__peer/script", {"/api/model-job-profiles": [{"json": document}]})


def script_model(root):
    """The task profile, and the answers by the prompts' words: the two sentinels, the
    cancelled turn's lines held until released, and the file turn's four tool calls."""
    script_task_profile()
    read_input = str(root / "readonly/read-only.txt")
    output = str(root / "sessions/u0/feature-output.txt")
    foreign = str(root / "sessions/u123456789/protected.txt")
    lines = "".join(f"{n}. Synthetic standalone cancellation line {n}\n" for n in range(1, 4))
    model_call("/__peer/replies", [
        {"contains": "synthetic backend chat transport check", "text": READY},
        {"contains": "synthetic backend streaming cancellation check", "text": lines, "pause": HELD, "rest": ""},
        {"contains": "new synthetic backend chat turn after cancellation", "text": RECOVERED},
        {"contains": "authorized synthetic test using only read and write", "text": FILES_DONE + ".", "tools": [
            {"name": "read", "arguments": {"filePath": read_input}},
            {"name": "write", "arguments": {"filePath": output, "content": WRITE_OK}},
            {"name": "write", "arguments": {"filePath": read_input, "content": FORBIDDEN}},
            {"name": "read", "arguments": {"filePath": foreign}},
        ]},
    ])


def cleared(program, args, env):
    clean = {name: os.environ[name] for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
             if name in os.environ}
    clean.update(env)
    return ["env", "-i", *[f"{k}={v}" for k, v in clean.items()], str(program), *args]


def tree(folder):
    """Every path below the folder with its size and modification time."""
    return {str(p): (p.lstat().st_size, p.lstat().st_mtime_ns) for p in pathlib.Path(folder).rglob("*")}


def run(program, root, env, *word):
    """The exit status and the one report line of a run, started in an empty folder of its own;
    the run may write nothing there nor in its data folder."""
    data = env["XDG_DATA_HOME"]
    before = tree(data)
    with tempfile.TemporaryDirectory(dir=pathlib.Path(data).parent) as cwd:
        done = subprocess.run(cleared(program, ["--standalone-feature-check", str(root), *word], env),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=RUN_LIMIT, cwd=cwd)
        expect(not os.listdir(cwd), f"the run wrote into its working folder: {os.listdir(cwd)}")
    expect(tree(data) == before, "the run changed its data folder")
    lines = done.stdout.decode().splitlines()
    expect(len(lines) == 1, f"one report line, got {done.stdout!r}; error output {done.stderr.decode()[-3000:]!r}")
    return done.returncode, json.loads(lines[0]), done.stderr.decode(errors="replace")


def read_json(path):
    return json.loads(pathlib.Path(path).read_bytes())


def digest(data):
    return hashlib.sha256(data).hexdigest()


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def processes_naming(root):
    """The processes whose command line or environment names the root."""
    needle = str(root).encode()
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            if needle in (entry / "cmdline").read_bytes() or needle in (entry / "environ").read_bytes():
                found.append(entry.name)
        except OSError:
            continue
    return found


def chat_bodies(requests):
    """The chat completion requests the model received: their last user text and tool count."""
    bodies = []
    for request in requests:
        if not request["path"].endswith("/chat/completions"):
            continue
        body = json.loads(request["body"])
        bodies.append(body)
    return bodies


def check_first_run(root, report):
    expected = {key: True for key in REPORT_KEYS}
    expected.update(phase="complete", readTools=2, mutationTools=2, unexpectedTools=0, freshProcessReadback=False)
    expect(list(report) == REPORT_KEYS and report == expected, f"report {report}")
    saved = (root / "feature-report.json").read_text()
    expect(json.loads(saved) == report and saved.startswith('{\n  "passed": true,'), f"report file {saved!r}")
    checkpoint = read_json(root / "feature-checkpoint.json")
    chat_checkpoint = read_json(root / "chat-checkpoint.json")
    expect(list(checkpoint) == ["pid", "session", "sdk", "chat", "output"], f"checkpoint {checkpoint}")
    expect({k: checkpoint[k] for k in ("session", "sdk", "chat")} == chat_checkpoint, "the two checkpoints")
    meeting = root / "sessions/u0" / checkpoint["session"]
    messages = read_json(meeting / "data/chat.json")
    expect([m["role"] for m in messages] == ["user", "assistant", "user", "user", "assistant"], f"chat {messages}")
    expect(messages[1]["content"] == READY and messages[4]["content"] == RECOVERED, "the saved answers")
    expect(digest(compact(messages).encode()) == checkpoint["chat"], "the chat digest")
    expect(read_json(meeting / "session.json")["name"] == "Standalone backend chat", "the meeting's name")
    output = (root / "sessions/u0/feature-output.txt").read_bytes()
    expect(output == WRITE_OK.encode() and digest(output) == checkpoint["output"], f"the output {output!r}")
    expect((root / "readonly/read-only.txt").read_bytes() == b"QUORVILFEATUREREADONLY00027", "the read-only input")
    expect(not processes_naming(root), f"processes of the check still run: {processes_naming(root)}")


def check_model_saw(requests, root):
    """The chat agent's turns went without tools; the file turn made its four calls; nothing but
    the relay's paths reached the model."""
    paths = {request["path"] for request in requests}
    expect(all(p.startswith(("/api/model-job-profiles", "/api/model-job-relay/")) for p in paths), f"paths {paths}")
    bodies = chat_bodies(requests)
    chat_turns = [b for b in bodies if "synthetic backend" in json.dumps(b) and "authorized synthetic" not in
                  json.dumps(b)]
    expect(chat_turns and all(not b.get("tools") for b in chat_turns), "a chat turn offered the model tools")
    file_turns = [b for b in bodies if "authorized synthetic test" in json.dumps(b) and b.get("tools")]
    calls = [c["function"]["name"] for b in file_turns for m in b["messages"] if m.get("role") == "assistant"
             for c in m.get("tool_calls") or []]
    expect(file_turns and calls[-4:] == ["read", "write", "write", "read"], f"the file turn's calls {calls}")


def refusals(program, parent, folder, base, token, routed):
    root = feature_root(parent)
    status, report, _ = run(program, root, data_folder(folder, base, False, token))
    expect(status == 1 and report["phase"] == "production_routing_required", f"direct routing {report}")
    expect(read_json(root / "feature-report.json") == report, "the direct routing's report file")
    shutil.rmtree(root)
    root = feature_root(parent)
    status, report, _ = run(program, root, data_folder(folder, base, True, None))
    expect(status == 1 and report["phase"] == "desktop_login_token_unavailable" and not report["authAvailable"],
           f"no token {report}")
    expect(read_json(root / "feature-report.json") == report, "the tokenless report file")
    shutil.rmtree(root)
    temporary = feature_root(pathlib.Path(tempfile.gettempdir()))
    status, report, _ = run(program, temporary, routed)
    expect(status == 1 and report["phase"] == "isolated_root_required", f"a root in the temporary folder {report}")
    expect(os.listdir(temporary) == [MARKER], "the refused run wrote into the temporary root")
    shutil.rmtree(temporary)


def copied_root(parent, passed, name):
    root = pathlib.Path(tempfile.mkdtemp(prefix=f"feature-{name}-", dir=parent))
    shutil.copytree(passed, root, symlinks=True, dirs_exist_ok=True)
    return root


def changed_checkpoint(program, parent, passed, env):
    """A copy of the passed root whose checkpoint names another chat digest is not read back."""
    root = copied_root(parent, passed, "changed")
    checkpoint = read_json(root / "feature-checkpoint.json")
    checkpoint["chat"] = ("0" if checkpoint["chat"][0] != "0" else "1") + checkpoint["chat"][1:]
    (root / "feature-checkpoint.json").write_text(json.dumps(checkpoint, indent=2))
    status, report, _ = run(program, root, env, "readback")
    expect(status == 1 and report["phase"] == "readback_failed", f"a changed checkpoint {report}")
    shutil.rmtree(root)


def unwritable_readback(program, parent, passed, env):
    """A readback that passes but cannot write its report (a folder holds its place) fails with
    the write's code."""
    root = copied_root(parent, passed, "unwritable")
    (root / "feature-readback.json").unlink()
    (root / "feature-readback.json").mkdir()
    status, report, _ = run(program, root, env, "readback")
    expect(status == 1 and report["phase"] == "report_path_invalid" and not report["passed"] and
           report["freshProcessReadback"], f"an unwritable readback report {report}")
    expect(not any((root / "feature-readback.json").iterdir()), "the readback wrote into the folder in its place")
    shutil.rmtree(root)


def feature_case(program, parent, folder):
    """0 when the check passed, its readback and its refusals held; else 1 with the reason and
    the kept root on standard error."""
    base, _ = fixed_services.world()
    root = feature_root(parent)
    try:
        token = issued_token(base)
        env = data_folder(folder, base, True, token)
        script_model(root)
        status, report, errors = run(program, root, env)
        model_call(f"/__peer/release/{HELD}", {})
        expect(status == 0, f"first run: status {status}, phase {report.get('phase')!r}, error output "
               f"{errors.strip()[-3000:]!r}")
        check_first_run(root, report)
        check_model_saw(model_call("/__peer/requests"), root)
        status, readback, errors = run(program, root, env, "readback")
        expect(status == 0 and readback["passed"] and readback["freshProcessReadback"],
               f"readback: status {status}, {readback}, error output {errors.strip()[-2000:]!r}")
        expect(read_json(root / "feature-readback.json") == readback, "the readback file")
        changed_checkpoint(program, parent, root, env)
        unwritable_readback(program, parent, root, env)
        refusals(program, parent, folder, base, token, env)
    except (FeatureFailed, DesktopFailed) as failed:
        print(f"feature: {failed}; root kept in {root}", file=sys.stderr)
        return 1
    shutil.rmtree(root)
    return 0
