"""The sharing side of the fake product server: share links and deliveries, held across the
accounts of the server so that what one account sends, another finds.

  GET    /api/shares?sourceKey=K           the caller's live shares with that source key
  POST   /api/shares                       a publication -> its share record; a repeated
                                           idempotencyKey answers the share it made first
  PATCH  /api/shares/<id>                  content, title, speakerSpans; expiryMode renews
  DELETE /api/shares/<id>                  revokes -> 204
  GET    /api/public/shares/<id>           the public record, without a bearer token
  POST   /api/session-deliveries/recipient {"email"} -> {"id", "email", "displayName"} of
                                           another account, 404 for none
  POST   /api/session-deliveries           {"recipientId", "recipientEmail", "package",
                                           "idempotencyKey"} -> the delivery record
  GET    /api/session-deliveries           the caller's deliveries, ?pending=true those
                                           waiting for the caller, ?direction=sent its own
  POST   /api/session-deliveries/<id>/accept and /discard -> the record
  DELETE /api/session-deliveries/<id>      revokes -> 204
  GET    /api/session-deliveries/<id>/package  {"delivery", "package"} for the recipient

A share record is the publication plus "id", "publicUrl" ("<base>/share/<id>/") and
"expiresAt" (seconds, null when it never expires); a delivery record has "id", "title",
"sender" and "recipient" ({"id", "email", "displayName"}), "createdAt", "expiresAt",
"acceptedAt", "discardedAt" and "revokedAt".

Control (through /__peer/config): "tokens": {"token": user} makes tokens known,
"deliver": {"id", "from", "to", "package", "expiresAt"?} puts a delivery in place,
"share": a whole share record (with "owner") puts a share in place, "serveRevoked": true
keeps the public site serving revoked shares.
"""

import json
import re
import time
import uuid

from aiohttp import web

THIRTY_DAYS = 30 * 24 * 3600
SHARE_FIELDS = ("sourceKey", "artifactType", "contentFormat", "schemaVersion", "title", "meetingDate", "content",
                "expiryMode", "speakerSpans")
ID = "([0-9a-fA-F{}:-]+|urn:uuid:[0-9a-fA-F-]+)"


def unauthorized():
    return web.json_response({"error": "unauthorized"}, status=401)


class SharingRoutes:
    def __init__(self, peer):
        self.peer = peer
        self.shares = {}
        self.share_keys = {}
        self.deliveries = {}
        self.packages = {}
        # A faulty public site that still serves what was revoked.
        self.serve_revoked = False

    def control(self, config):
        self.peer.tokens.update(config.get("tokens", {}))
        self.serve_revoked = config.get("serveRevoked", self.serve_revoked)
        if "deliver" in config:
            d = config["deliver"]
            self.add_delivery(d["id"], d["from"], d["to"], d["package"], d.get("expiresAt"))
        if "share" in config:
            record = dict(config["share"])
            self.shares[record["id"]] = record

    def person(self, user):
        account = self.peer.users[user]
        return {"id": user, "email": account["email"], "displayName": account["displayName"]}

    def add_delivery(self, delivery_id, sender, recipient, package, expires_at=None):
        now = int(time.time())
        record = {"id": delivery_id, "title": package.get("title", ""), "sender": self.person(sender),
                  "recipient": self.person(recipient), "createdAt": now,
                  "expiresAt": expires_at if expires_at is not None else now + THIRTY_DAYS,
                  "acceptedAt": None, "discardedAt": None, "revokedAt": None}
        self.deliveries[delivery_id] = record
        self.packages[delivery_id] = package
        return record

    async def handle(self, request):
        """The answer of a sharing path, or None for another path."""
        path, method = request.path, request.method
        match = re.fullmatch("/api/public/shares/" + ID, path)
        if match and method == "GET":
            return self.public_share(match.group(1))
        if not path.startswith(("/api/shares", "/api/session-deliveries")):
            return None
        user = self.peer.bearer_user(request)
        if user is None:
            return unauthorized()
        raw = await request.read()
        body = json.loads(raw) if raw else None
        if path == "/api/shares":
            return self.list_shares(user, request) if method == "GET" else self.create_share(user, body)
        match = re.fullmatch("/api/shares/" + ID, path)
        if match:
            return self.change_share(user, match.group(1), method, body)
        if path == "/api/session-deliveries/recipient":
            return self.recipient(user, body)
        if path == "/api/session-deliveries":
            return self.list_deliveries(user, request) if method == "GET" else self.create_delivery(user, body)
        match = re.fullmatch("/api/session-deliveries/" + ID + "(/accept|/discard|/package)?", path)
        if match:
            return self.change_delivery(user, match.group(1), match.group(2) or "", method)
        return web.json_response({"error": "not found"}, status=404)

    def list_shares(self, user, request):
        key = request.query.get("sourceKey", "")
        return web.json_response([self.share_view(s) for s in self.shares.values()
                                  if s["owner"] == user and s["sourceKey"] == key and not s.get("revoked")])

    def share_view(self, share):
        return {k: v for k, v in share.items() if k not in ("owner", "revoked", "createdAt", "updatedAt")}

    def expiry(self, mode):
        return int(time.time()) + THIRTY_DAYS if mode == "30_days" else None

    def create_share(self, user, body):
        known = self.share_keys.get((user, body.get("idempotencyKey")))
        if known:
            return web.json_response(self.share_view(self.shares[known]))
        share_id = str(uuid.uuid4())
        share = {k: body[k] for k in SHARE_FIELDS if k in body}
        share.update({"id": share_id, "publicUrl": f"{self.peer.base}/share/{share_id}/",
                      "expiresAt": self.expiry(body.get("expiryMode")), "owner": user,
                      "createdAt": int(time.time()), "updatedAt": int(time.time())})
        self.shares[share_id] = share
        self.share_keys[(user, body.get("idempotencyKey"))] = share_id
        return web.json_response(self.share_view(share))

    def change_share(self, user, share_id, method, body):
        share = self.shares.get(share_id)
        if share is None or share["owner"] != user or share.get("revoked"):
            return web.json_response({"error": "Share not found"}, status=404)
        if method == "DELETE":
            share["revoked"] = True
            return web.Response(status=204)
        for key in ("content", "title", "speakerSpans"):
            if key in body:
                share[key] = body[key]
        if "expiryMode" in body:
            share["expiresAt"] = self.expiry(body["expiryMode"])
        share["updatedAt"] = int(time.time())
        return web.json_response(self.share_view(share))

    def public_share(self, share_id):
        share = self.shares.get(share_id)
        if share is None or (share.get("revoked") and not self.serve_revoked):
            return web.json_response({"error": "Share not found"}, status=404)
        public = {k: share.get(k) for k in ("id", "artifactType", "contentFormat", "schemaVersion", "title", "content",
                                            "meetingDate", "expiresAt", "createdAt")}
        public["updatedAt"] = share.get("updatedAt", share.get("createdAt"))
        return web.json_response(public)

    def recipient(self, user, body):
        email = str(body.get("email", "")).lower()
        for other, account in self.peer.users.items():
            if other != user and account["email"] == email:
                return web.json_response(self.person(other))
        return web.json_response({"error": "No other active account matches this email"}, status=404)

    def create_delivery(self, user, body):
        record = self.add_delivery(str(uuid.uuid4()), user, body["recipientId"], body["package"])
        return web.json_response(record)

    def list_deliveries(self, user, request):
        if request.query.get("pending") == "true":
            chosen = [d for d in self.deliveries.values() if d["recipient"]["id"] == user and d["acceptedAt"] is None
                      and d["discardedAt"] is None and d["revokedAt"] is None]
        elif request.query.get("direction") == "sent":
            chosen = [d for d in self.deliveries.values() if d["sender"]["id"] == user]
        else:
            chosen = [d for d in self.deliveries.values() if user in (d["sender"]["id"], d["recipient"]["id"])]
        return web.json_response(chosen)

    def change_delivery(self, user, delivery_id, action, method):
        record = self.deliveries.get(delivery_id)
        if record is None or user not in (record["sender"]["id"], record["recipient"]["id"]):
            return web.json_response({"error": "Delivery not found"}, status=404)
        if method == "DELETE" and not action:
            record["revokedAt"] = int(time.time())
            return web.Response(status=204)
        if record["recipient"]["id"] != user:
            return web.json_response({"error": "Delivery not found"}, status=404)
        if action == "/package" and method == "GET":
            return web.json_response({"delivery": record, "package": self.packages[delivery_id]})
        if action in ("/accept", "/discard") and method == "POST":
            record["acceptedAt" if action == "/accept" else "discardedAt"] = int(time.time())
            return web.json_response(record)
        return web.json_response({"error": "not found"}, status=404)
