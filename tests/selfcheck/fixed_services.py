"""The fixed world a UI self-check case runs in: its own user, network, mount and PID namespace, in
which the build's product host is this machine's loopback, served by the fake product server
with its model and speech relays over TLS from a test authority that the system's bundle
holds, and from which nothing can leave.

The runner starts itself again in such a namespace as its root (`enter`); that process sets
the world up (`FixedServices`) and runs the case in a nested namespace as the invoking user
again, so that the program sees the user's own home.
"""

import ctypes
import errno
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import traceback
import urllib.parse

PEERS = pathlib.Path(__file__).resolve().parent.parent / "peers"
PYTHON = "/usr/bin/python3"
PR_SET_PDEATHSIG = 1
HOSTS = pathlib.Path("/etc/hosts")
CA_BUNDLE = pathlib.Path("/etc/ssl/certs/ca-certificates.crt")
X11_SOCKETS = pathlib.Path("/tmp/.X11-unix")
# What the case's runner is told of its world: the product server's address and the world's folder.
WORLD_VARIABLE = "SELFCHECK_WORLD"
# Paths the real product server relays to the model provider and to the speech service.
MODEL_RELAYS = ("/v1/", "/api/model-job-profiles", "/api/model-jobs", "/api/model-job-relay/",
                "/api/speaker-assignment/")
SPEECH_RELAYS = ("/api/upload-url", "/upload/", "/api/transcribe")
# The world's processes live in a PID namespace of their own: when its root ends, however it
# ends, the kernel ends every process left in it (a sound server started as a daemon among
# them), and the root ends with the runner that started it.
NAMESPACE = ["unshare", "--user", "--map-root-user", "--net", "--mount", "--pid", "--fork", "--kill-child",
             "--mount-proc"]
# The fake model provider's own address, in the world's folder, for the cases that script it.
MODEL_PEER_FILE = "model-peer-url"
SPEECH_PEER_FILE = "speech-peer-url"


class WorldFailed(Exception):
    pass


def product_base(build):
    """The build's product server address, as the program compares it, from its configuration."""
    for line in (pathlib.Path(build) / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("QUORVIL_SERVER_BASE_URL:"):
            base = line.split("=", 1)[1]
            address = urllib.parse.urlsplit(base)
            if address.scheme != "https" or not address.hostname:
                raise WorldFailed(f"the product server {base!r} is not an https address")
            return base
    raise WorldFailed(f"QUORVIL_SERVER_BASE_URL is not in {build}/CMakeCache.txt")


def enter(argv):
    """Runs this runner again with `argv` as the root of a new user, network and mount
    namespace; its exit status. Fails loudly where the system gives no user namespaces."""
    try:
        probe = subprocess.run([*NAMESPACE, "true"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
        refused = probe.stderr.decode().strip() if probe.returncode != 0 else None
    except OSError as error:
        refused = str(error)
    if refused is not None:
        print(f"run_check.py: no user namespace can be made here ({refused or 'unshare failed'}); "
              "the UI self-checks run in one. "
              "Allow unprivileged user namespaces (sysctl kernel.unprivileged_userns_clone=1, "
              "user.max_user_namespaces > 0) or run against the real desktop with --live.", file=sys.stderr)
        return 1
    user = f"{os.getuid()}:{os.getgid()}"
    return subprocess.run([*NAMESPACE, "--", PYTHON, *argv[:1], "--world", user, *argv[1:]],
                          stdin=subprocess.DEVNULL, preexec_fn=end_with_parent(os.getpid())).returncode


def end_with_parent(parent):
    """For a child's start: the kernel kills the child when this process ends."""
    def arrange():
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        if os.getppid() != parent:
            os._exit(1)
    return arrange


def as_user(user, command):
    """The command line that runs `command` in a nested namespace as the invoking user."""
    uid, gid = user.split(":")
    return ["unshare", "--user", f"--map-user={uid}", f"--map-group={gid}", "--", *command]


def run(command, what, **options):
    """The output of a command that must succeed."""
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              **options)
    except OSError as error:
        raise WorldFailed(f"{what}: {error}") from error
    if done.returncode != 0:
        raise WorldFailed(f"{what}: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout.decode()


def issue_certificates(folder, host):
    """A test authority and a certificate for `host` signed by it, made afresh for this case."""
    ca_key, ca, key, request, cert = (folder / name for name in ("ca.key", "ca.pem", "host.key", "host.csr",
                                                                   "host.pem"))
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run(["openssl", "req", "-x509", *curve, "-keyout", ca_key, "-out", ca, "-days", "2", "-subj",
         "/CN=Quorvil self-check authority", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"], "the test authority")
    run(["openssl", "req", *curve, "-keyout", key, "-out", request, "-subj", f"/CN={host}"], "the host's key")
    extensions = folder / "host.ext"
    extensions.write_text(f"subjectAltName=DNS:{host}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run(["openssl", "x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
         "-days", "2", "-extfile", extensions], "the host's certificate")
    return ca, cert, key


def expect_sealed():
    """Nothing but loopback is reachable: a connection to an outside address has no route."""
    with socket.socket() as probe:
        failure = probe.connect_ex(("192.0.2.1", 443))
    if failure != errno.ENETUNREACH:
        raise WorldFailed(f"an outside address answered the world's probe with {os.strerror(failure)!r}")


def bind_over(target, content, folder):
    """Puts `content` in place of the file `target`, for this mount namespace only."""
    replacement = folder / target.name
    replacement.write_bytes(content)
    run(["mount", "--bind", replacement, target], f"mounting over {target}")


class Peer:
    """A peer process of tests/peers, on loopback until the world ends; what it says goes to
    its log in `folder`."""

    def __init__(self, folder, script, *args):
        self.log = folder / f"{script}.log"
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen([PYTHON, PEERS / script, *args], stdin=subprocess.PIPE,
                                            stdout=subprocess.PIPE, stderr=log)
        port = self.process.stdout.readline().decode().strip()
        if not port.isdigit():
            self.process.kill()
            self.process.wait()
            raise WorldFailed(f"{script} did not start: {self.log.read_text(errors='replace')[-2000:]}")
        self.url = f"http://127.0.0.1:{port}"

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)


class FixedServices:
    """The case's world, as the namespace's root: loopback up, the product host on it with a
    certificate the system trusts, and the peers behind it."""

    def __init__(self, build):
        self.base = product_base(build)
        address = urllib.parse.urlsplit(self.base)
        self.host, self.port = address.hostname, address.port or 443
        self.peers = []

    def __enter__(self):
        run(["ip", "link", "set", "lo", "up"], "bringing loopback up")
        expect_sealed()
        # The X servers' socket folder of the world's own: two worlds would otherwise both take
        # display :0 and replace each other's socket there, and the machine's. Only that folder:
        # the rest of /tmp, where the checkout may lie, stays in view.
        if not X11_SOCKETS.exists():
            X11_SOCKETS.mkdir()
            X11_SOCKETS.chmod(0o1777)
        run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", str(X11_SOCKETS)],
            "mounting the world's X socket folder")
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="world-"))
        try:
            ca, cert, key = issue_certificates(self.folder, self.host)
            bind_over(HOSTS, HOSTS.read_bytes() + f"\n127.0.0.1 {self.host}\n".encode(), self.folder)
            bind_over(CA_BUNDLE, CA_BUNDLE.read_bytes() + ca.read_bytes(), self.folder)
            model = self.start("model_peer.py")
            (self.folder / MODEL_PEER_FILE).write_text(model.url)
            # The recording cases' passages, as the whole-meeting transcription of any meeting.
            import recording_world
            recording_world.batch_script(self.folder / "batch.json")
            speech = self.start("batch_stt_peer.py", "--script", str(self.folder / "batch.json"))
            (self.folder / SPEECH_PEER_FILE).write_text(speech.url)
            relays = [f"--relay={prefix}={model.url}" for prefix in MODEL_RELAYS]
            relays += [f"--relay={prefix}={speech.url}" for prefix in SPEECH_RELAYS]
            self.start("product_peer.py", "--port", str(self.port), "--tls-cert", cert, "--tls-key", key,
                       "--public-base", self.base, *relays)
        except BaseException:
            self.__exit__()
            raise
        return self

    def start(self, script, *args):
        self.peers.append(Peer(self.folder, script, *args))
        return self.peers[-1]

    def __exit__(self, *_):
        for peer in reversed(self.peers):
            peer.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def world_main(user, argv):
    """The namespace root's part: the first process of the PID namespace, to which the kernel
    gives every process of the world whose parent has ended (the program's web processes once
    the program has ended, the sound daemon's first process): it reaps them as they end, while
    a child of its own sets the world up and runs the case; a signal to stop goes on to that
    child. The child's exit status."""
    child = os.fork()
    if child == 0:
        code = 1
        try:
            code = run_world(user, argv)
        except SystemExit as ended:
            code = ended.code if isinstance(ended.code, int) else 1
        except BaseException:
            traceback.print_exc()
        finally:
            sys.stdout.flush()
            sys.stderr.flush()
            os._exit(code)
    for signo in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signo, lambda signo, _frame: os.kill(child, signo))
    while True:
        pid, status = os.wait()
        if pid == child:
            return os.waitstatus_to_exitcode(status)


def run_world(user, argv):
    """The world set up, the case run in it as the user."""
    try:
        with FixedServices(argv[1]) as world:
            env = dict(os.environ, **{WORLD_VARIABLE: f"{world.base} {world.folder}"})
            return subprocess.run(as_user(user, [PYTHON, sys.argv[0], *argv]), stdin=subprocess.DEVNULL,
                                  env=env).returncode
    except WorldFailed as failed:
        print(f"run_check.py: the case's world did not start: {failed}", file=sys.stderr)
        return 1


def world():
    """The product server's base address and the world's folder when this runner runs in a
    fixed world, else None."""
    value = os.environ.get(WORLD_VARIABLE)
    if not value:
        return None
    base, folder = value.split(" ", 1)
    return base, pathlib.Path(folder)


def model_peer_url():
    """The fake model provider's address in this runner's world."""
    return (world()[1] / MODEL_PEER_FILE).read_text()


def speech_peer_url():
    """The fake whole-meeting speech service's address in this runner's world."""
    return (world()[1] / SPEECH_PEER_FILE).read_text()


def expect_trusted(base, agent):
    """curl and the agent server's runtime, as the program starts it, reach the product server
    through the system's trusted authorities."""
    page = f"{base}/api/desktop/subscription/plans"
    run(["curl", "--silent", "--show-error", "--fail", "--output", "/dev/null", page], "curl")
    script = f"const answer = await fetch({page!r}); process.stdout.write(String(answer.status));"
    with tempfile.TemporaryDirectory() as home:
        status = run(["env", "-i", f"HOME={home}", "BUN_BE_BUN=1", "NODE_USE_SYSTEM_CA=1", agent, "-e", script],
                     "the agent server's runtime")
    if status != "200":
        raise WorldFailed(f"the agent server's runtime got {status!r} from {page}")
