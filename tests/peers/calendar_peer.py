#!/usr/bin/python3
"""Both calendar providers in one peer: the sign-in page, the token endpoint and the event
list of Google ("/google/...") and of Outlook ("/outlook/...").

  GET  /<p>/authorize   302 to `redirect_uri` with `code` and `state`; the script's
                        "authorize" mode "denied" sends error=access_denied instead, "empty"
                        neither. The code remembers the challenge, client id and redirect.
  POST /<p>/token       checks the form: client_id; Outlook's scope; for a code its
                        redirect_uri and the S256 challenge of `code_verifier`; for a
                        refresh the refresh token last issued. Answers the next entry of the
                        script's "token" list (then repeats its last): {"scope": text or null
                        (left out), "refresh_token": text or null (left out), "status",
                        "json", "headers"}; by default a token for the calendar scope with a
                        rotated refresh token. A failed check answers 400 invalid_request.
  GET  /<p>/events      checks `Authorization` against the access tokens issued ("Bearer
                        scripted" always passes) and, for Outlook, the `Prefer` header; answers
                        the next entry of the script's "<p>_events" list (then repeats its
                        last): {"status", "headers", "json" | "body"}, "$ORIGIN" in a text
                        replaced by this peer's address.
  /__peer/script        POST: replace the script; /__peer/requests GET: what arrived (DELETE
                        forgets it).
Every request outside /__peer/ is recorded: method, path, query pairs, headers, form pairs.
"""

import asyncio
import base64
import hashlib
import json
import secrets
import urllib.parse

from aiohttp import web

import peerlib

OUTLOOK_SCOPE = "https://graph.microsoft.com/Calendars.Read offline_access"
GOOGLE_SCOPE = "https://www.googleapis.com/auth/calendar.events.owned.readonly"


def substitute(value, origin):
    if isinstance(value, str):
        return value.replace("$ORIGIN", origin)
    if isinstance(value, list):
        return [substitute(item, origin) for item in value]
    if isinstance(value, dict):
        return {key: substitute(item, origin) for key, item in value.items()}
    return value


class CalendarPeer:
    def __init__(self, script):
        self.script = script
        self.recorder = peerlib.Recorder()
        self.served = {}
        self.codes = {}
        self.access_tokens = set()
        self.refresh_tokens = {}
        self.origin = ""

    def next_entry(self, name, default):
        entries = self.script.get(name)
        if not entries:
            return default
        index = self.served.get(name, 0)
        self.served[name] = index + 1
        return entries[min(index, len(entries) - 1)]

    async def handle(self, request):
        if request.path.startswith("/__peer/"):
            return await self.control(request)
        form = []
        if request.method == "POST":
            form = urllib.parse.parse_qsl((await request.read()).decode("utf-8"), keep_blank_values=True)
        self.recorder.add({"method": request.method, "path": request.path,
                           "query": [[k, v] for k, v in urllib.parse.parse_qsl(request.query_string, keep_blank_values=True)],
                           "headers": [[k, v] for k, v in request.headers.items()], "form": [[k, v] for k, v in form]})
        provider, _, endpoint = request.path.strip("/").partition("/")
        if provider not in ("google", "outlook"):
            return web.Response(status=404)
        if endpoint == "authorize":
            return self.authorize(request, provider)
        if endpoint == "token":
            return self.token(provider, dict(form))
        if endpoint == "events":
            return self.events(request, provider)
        return web.Response(status=404)

    async def control(self, request):
        if request.path == "/__peer/script" and request.method == "POST":
            self.script = await request.json() or {}
            self.served = {}
            return web.json_response({})
        if request.path == "/__peer/requests":
            if request.method == "DELETE":
                self.recorder.entries.clear()
            return web.Response(text=self.recorder.as_json(), content_type="application/json")
        return web.Response(status=404)

    def authorize(self, request, provider):
        query = request.query
        target = query.get("redirect_uri", "")
        pairs = []
        mode = self.script.get("authorize", "code")
        if mode == "code":
            code = secrets.token_hex(8)
            self.codes[code] = {"provider": provider, "challenge": query.get("code_challenge"),
                                "client_id": query.get("client_id"), "redirect_uri": target}
            pairs.append(("code", code))
        elif mode == "denied":
            pairs.append(("error", "access_denied"))
        pairs.append(("state", query.get("state", "")))
        raise web.HTTPFound(target + "?" + urllib.parse.urlencode(pairs))

    def token_checks(self, provider, form):
        if provider == "outlook" and form.get("scope") != OUTLOOK_SCOPE:
            return False
        if form.get("grant_type") == "authorization_code":
            issued = self.codes.pop(form.get("code", ""), None)
            if not issued or issued["provider"] != provider or issued["client_id"] != form.get("client_id"):
                return False
            if issued["redirect_uri"] != form.get("redirect_uri"):
                return False
            digest = hashlib.sha256(form.get("code_verifier", "").encode("ascii")).digest()
            return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii") == issued["challenge"]
        if form.get("grant_type") == "refresh_token":
            return form.get("refresh_token") in self.refresh_tokens.get(provider, {form.get("refresh_token")})
        return False

    def token(self, provider, form):
        if not self.token_checks(provider, form):
            return web.json_response({"error": "invalid_request"}, status=400)
        entry = self.next_entry("token", {})
        if "status" in entry and entry["status"] != 200:
            return web.json_response(entry.get("json", {}), status=entry["status"], headers=entry.get("headers", {}))
        access = "access-" + secrets.token_hex(8)
        self.access_tokens.add(access)
        reply = {"access_token": access, "expires_in": entry.get("expires_in", 3600), "token_type": "Bearer"}
        scope = entry.get("scope", GOOGLE_SCOPE if provider == "google" else OUTLOOK_SCOPE)
        if scope is not None:
            reply["scope"] = scope
        refresh = entry.get("refresh_token", "refresh-" + secrets.token_hex(8))
        if refresh is not None:
            reply["refresh_token"] = refresh
            if refresh:
                self.refresh_tokens.setdefault(provider, set()).add(refresh)
        return web.json_response(reply)

    def events(self, request, provider):
        bearer = request.headers.get("Authorization", "")
        if bearer != "Bearer scripted" and bearer.removeprefix("Bearer ") not in self.access_tokens:
            return web.json_response({"error": "unauthorized"}, status=401)
        if provider == "outlook" and request.headers.get("Prefer") != 'outlook.timezone="UTC"':
            return web.json_response({"error": "Prefer header missing"}, status=400)
        entry = substitute(self.next_entry(provider + "_events", {"json": {"items": []} if provider == "google"
                                                                  else {"value": []}}), self.origin)
        status = entry.get("status", 200)
        if "json" in entry:
            return web.json_response(entry["json"], status=status, headers=entry.get("headers", {}))
        return web.Response(text=entry.get("body", ""), status=status, headers=entry.get("headers", {}))


async def main():
    args = peerlib.argument_parser("calendar providers peer").parse_args()
    peer = CalendarPeer(peerlib.load_script(args))
    def on_port(port):
        peer.origin = f"http://127.0.0.1:{port}"

    await peerlib.serve(peer.handle, on_port=on_port)


if __name__ == "__main__":
    asyncio.run(main())
