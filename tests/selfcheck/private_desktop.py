"""The desktop a UI self-check case runs on inside its fixed world: an X server with a window
manager, a PulseAudio server and a session bus with an unlocked Secret Service (and, for a case
that needs one, a status area that shows tray icons), all the invoking user's and all gone when
the case ends; and the sign-in of the check's account.
"""

import contextlib
import http.client
import json
import os
import pathlib
import shutil
import ssl
import subprocess
import time
import urllib.parse

PULSE_SCRIPT = """.fail
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=meet_sink rate=48000 channels=2
load-module module-null-sink sink_name=mic_feed rate=16000 channels=1
set-default-sink meet_sink
set-default-source mic_feed.monitor
"""
STATUS_AREA = pathlib.Path(__file__).resolve().parent.parent / "peers/status_notifier_host.py"
# Where the program keeps its sign-in token in the Secret Service.
TOKEN_ATTRIBUTES = ["service", "com.quorvil.desktop", "account", "desktop_login_token"]


class DesktopFailed(Exception):
    pass


@contextlib.contextmanager
def second_monitor(display):
    """The screen of `display` split into two monitors for as long as the block runs."""
    tools = {"PATH": "/usr/bin:/bin", "DISPLAY": display}
    subprocess.run(["xrandr", "--setmonitor", "quorvil-second", "640/170x800/270+640+0", "none"], env=tools,
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    try:
        yield
    finally:
        subprocess.run(["xrandr", "--delmonitor", "quorvil-second"], env=tools, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


class PrivateDisplay:
    """An X server of its own, for as long as the block runs: one screen of `size`; `noreset`
    keeps the server as it is when its last client leaves."""

    def __init__(self, size="1280x800", noreset=False):
        self.arguments = ["-screen", "0", f"{size}x24", "-nolisten", "tcp", *(["-noreset"] if noreset else [])]

    def __enter__(self):
        self.server = subprocess.Popen(["Xvfb", "-displayfd", "1", *self.arguments],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        number = self.server.stdout.readline().decode().strip()
        if not number.isdigit():
            raise DesktopFailed("the private X server did not start")
        self.display = f":{number}"
        return self

    def __exit__(self, *_):
        self.server.terminate()
        self.server.wait(timeout=60)


class PrivateBus:
    """A session bus of its own with an unlocked Secret Service on it, for as long as the block
    runs; `home` holds the keyring."""

    def __init__(self, home):
        self.home = pathlib.Path(home)

    def __enter__(self):
        (self.home / "run").mkdir(parents=True, exist_ok=True)
        os.chmod(self.home / "run", 0o700)
        script = ("printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 && "
                  "gdbus wait --session org.freedesktop.secrets && echo \"$DBUS_SESSION_BUS_ADDRESS\" && exec cat")
        env = {"HOME": str(self.home), "XDG_RUNTIME_DIR": str(self.home / "run"), "PATH": "/usr/bin:/bin"}
        self.session = subprocess.Popen(["dbus-run-session", "--", "/bin/sh", "-c", script], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = self.session.stdout.readline().decode().strip()
        if not self.address:
            raise DesktopFailed("the private bus did not start")
        return self

    def __exit__(self, *_):
        self.session.stdin.close()
        self.session.wait(timeout=60)
        shutil.rmtree(self.home, ignore_errors=True)


class StatusArea:
    """The desktop's status area on the bus at `address` (the tests' status-notifier host), for
    as long as the block runs; its record of events is `record`."""

    def __init__(self, address, record):
        self.address = address
        self.record = pathlib.Path(record)

    def __enter__(self):
        self.host = subprocess.Popen(["/usr/bin/python3", str(STATUS_AREA), "--record", str(self.record)],
                                     env={"DBUS_SESSION_BUS_ADDRESS": self.address, "PATH": "/usr/bin:/bin"},
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not self.ready():
            if self.host.poll() is not None:
                raise DesktopFailed(f"the status area ended with {self.host.returncode}")
            time.sleep(0.05)
        return self

    def ready(self):
        try:
            return any(event.get("event") == "ready" for event in json.loads(self.record.read_bytes()))
        except (OSError, ValueError):
            return False

    def __exit__(self, *_):
        self.host.terminate()
        self.host.wait(timeout=60)


class PrivateDesktop:
    """Display, window manager, sound server and bus in `folder`; `env` is what the program
    is given of them. `screen` is the display's size, `noreset` as for PrivateDisplay;
    `status_area` puts a status area on the bus."""

    def __init__(self, folder, screen="1280x800", noreset=False, status_area=False):
        self.folder = pathlib.Path(folder)
        self.runtime = self.folder / "run"
        self.parts = []
        self.display = PrivateDisplay(screen, noreset)
        self.status_area = status_area

    def __enter__(self):
        self.runtime.mkdir(mode=0o700, parents=True)
        try:
            screen = self.enter(self.display)
            bus = self.enter(PrivateBus(self.folder / "bus"))
            if self.status_area:
                self.enter(StatusArea(bus.address, self.folder / "status-area.json"))
            self.window_manager = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=screen.display),
                                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL)
            self.start_sound()
        except BaseException:
            self.__exit__()
            raise
        self.env = {"DISPLAY": screen.display, "DBUS_SESSION_BUS_ADDRESS": bus.address,
                    "XDG_RUNTIME_DIR": str(self.runtime), "PULSE_SERVER": f"unix:{self.runtime}/pulse/native"}
        return self

    def enter(self, part):
        self.parts.append(part)
        return part.__enter__()

    def start_sound(self):
        """The sound server, started as a daemon: its start answers once it serves."""
        (self.folder / "sound.pa").write_text(PULSE_SCRIPT)
        self.sound_env = {"HOME": str(self.folder), "XDG_RUNTIME_DIR": str(self.runtime), "PATH": "/usr/bin:/bin"}
        started = subprocess.run(["pulseaudio", "-D", "-n", "-F", str(self.folder / "sound.pa"), "--exit-idle-time=-1",
                                  "--disallow-exit", f"--log-target=file:{self.folder}/pa.log"], env=self.sound_env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if started.returncode != 0:
            raise DesktopFailed(f"the private sound server did not start; its log is {self.folder}/pa.log")

    def __exit__(self, *_):
        if hasattr(self, "sound_env"):
            subprocess.run(["pulseaudio", "--kill"], env=self.sound_env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if getattr(self, "window_manager", None):
            self.window_manager.terminate()
            self.window_manager.wait(timeout=60)
        for part in reversed(self.parts):
            part.__exit__()
        shutil.rmtree(self.runtime, ignore_errors=True)


def kept_desktop():
    """The variables of the user's own desktop session that the check keeps."""
    names = ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER")
    return {name: os.environ[name] for name in names if name in os.environ}


def product_call(base, method, path, body=None):
    """One request to the product server through the system's trusted authorities: the
    status, the headers and the decoded JSON object or list (None when there is none)."""
    address = urllib.parse.urlsplit(base)
    connection = http.client.HTTPSConnection(address.hostname, address.port or 443,
                                             context=ssl.create_default_context(), timeout=60)
    try:
        data = json.dumps(body).encode() if body is not None else None
        connection.request(method, path, body=data, headers={"Content-Type": "application/json"} if data else {})
        answer = connection.getresponse()
        text = answer.read()
        return answer.status, dict(answer.getheaders()), json.loads(text) if text[:1] in (b"{", b"[") else None
    finally:
        connection.close()


def issued_token(base):
    """Signs the check's account in at the product server as the desktop sign-in does; the
    token it issued."""
    _, _, started = product_call(base, "POST", "/api/desktop-login/start", {"loopbackPort": 9})
    page = urllib.parse.urlsplit(started["authUrl"])
    status, headers, _ = product_call(base, "GET", f"{page.path}?{page.query}")
    callback = urllib.parse.parse_qs(urllib.parse.urlsplit(headers.get("Location", "")).query)
    if status != 302 or callback.get("state") != [started["state"]]:
        raise DesktopFailed(f"the sign-in page answered {status} {headers}")
    status, _, issued = product_call(base, "POST", "/api/desktop-login/exchange", {"code": callback["code"][0]})
    if status != 200 or not issued.get("token"):
        raise DesktopFailed(f"the sign-in exchange answered {status} {issued}")
    return issued["token"]


def sign_in(base, bus_address):
    """Signs the check's account in and stores the token in the desktop's Secret Service."""
    token = issued_token(base)
    bus = {"DBUS_SESSION_BUS_ADDRESS": bus_address, "PATH": "/usr/bin:/bin"}
    stored = subprocess.run(["secret-tool", "store", "--label=com.quorvil.desktop (desktop_login_token)",
                             *TOKEN_ATTRIBUTES], input=token.encode(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=bus)
    if stored.returncode != 0:
        raise DesktopFailed(f"the token was not stored: {stored.stderr.decode().strip()}")
    return token
