#!/usr/bin/python3
"""Fake product server: the desktop sign-in, the account check, sign-out and avatars.

  POST /api/desktop-login/start     {"loopbackPort"} -> {"authUrl", "state"}
  GET  /sign-in?attempt=N           the sign-in page: per the mode, a redirect to
                                    http://127.0.0.1:<loopbackPort>/desktop-login/callback
                                    with code and state (or error and error_description)
  POST /api/desktop-login/exchange  {"code"} -> {"token", "expiresAt", "userId"}
  GET  /api/auth/check              bearer token -> the user's account, 401 for another
  POST /api/auth/logout             -> {"endSessionUrl"}
  GET  /end-session                 the identity provider's sign-out page
  GET  /avatar/<user>.png           a small PNG
  GET  /api/desktop/topup/info      {"data": the payment methods and their switches}
  GET  /api/desktop/topup/tiers     {"data": {"credits_per_dollar", "tiers"}}
  POST /api/desktop/topup/amount    {"amount"} -> {"message": "success", "data": "$N.00"}
  POST /api/desktop/topup/{stripe/,creem/,}pay  -> {"message": "success", "url": ".../checkout?..."}
  GET  /checkout                    the payment provider's page
  POST /api/auth/claim-free-credit  -> {"quotaAdded": 100}, once per user
  POST /api/auth/redeem             {"code"} -> {"quotaAdded": 500}, each code once
  POST /api/waitlist                the four answers -> 200
  POST /api/desktop/issue-reports   a problem report -> {"success": true, "data": {"reportId": its id}}
  the share and delivery paths of product_sharing.py
  GET  /api/desktop/subscription/plans  {"plans": Pro and Team}
  GET  /api/desktop/subscription/self   the user's plan, or none
  POST /api/desktop/subscription/pay    {"plan_id"} -> {"url": ".../checkout?subscription=N"};
                                    the checkout page's visit subscribes the user
  POST /api/desktop/subscription/portal -> {"url": ".../portal"}, 404 without a plan
  POST /api/desktop/subscription/change {"plan_id", "action", "request_id"}: "cancel" and
                                    "undo" schedule and unschedule the end of the plan; a move
                                    to a dearer plan answers {"kind": "payment_required", "url"}
                                    the first time a request id comes, and goes through when
                                    the same id comes again (as if paid)

Control: POST /__peer/config with any of
  {"mode": "user" | "access_denied" | "wrong_state" | "no_redirect" | "exchange_500" | "no_user_id",
   "user": 1 | 2,                     the user the next sign-in signs in as
   "check": {"status", "body", "location"},  a scripted answer of /api/auth/check, with a
                                      Location header when one is named (null: the real one)
   "logout_status": 200 | 500,
   "billing": "https://host",         where the portal and a plan change's payment page live
                                      (null: this server)
   "revoke": true,                    every token issued so far is rejected from now on
   "account": {...},                  fields merged into the account of "user" (a redemption
                                      clears "requiresInvitation")
   "routes": {"METHOD /path": {"status", "body", "content_type", "size", "chunked", "hold", "stall",
                                "delay_ms"} or null}}
                                      scripted answers of any other path (null: the default);
                                      "delay_ms": N answers N ms after the request came (a
                                      slow model); "size": N answers a JSON string of N bytes,
                                      "chunked": true streams it without a declared length, "hold": true
                                      never answers (the client gives up), "stall": true
                                      sends the head and one byte of the body, then nothing
   and the controls of product_sharing.py
GET /__peer/requests lists what arrived (method, path, query, rawQuery, headers, body); DELETE forgets.

Serving the product's own host (the self-checks), the server also relays as the real one does:
  --relay PREFIX=URL   every request whose path starts with PREFIX is passed on to URL (the
                       model or speech peer) and its answer streamed back; not recorded here
  --port N             serve on port N (443 with --tls-cert for the product's host)
  --public-base URL    the address clients reach this server at, in the addresses it hands out
                       (default http://127.0.0.1:<port>)
"""

import argparse
import asyncio
import base64
import copy
import json

import aiohttp
from aiohttp import web

import peerlib
from product_sharing import SharingRoutes

USERS = {
    1: {"email": "ada@example.com", "displayName": "Ada Lovelace", "walletCredits": 1250, "remainQuota": 800},
    2: {"email": "grace@example.com", "displayName": "Grace Hopper", "walletCredits": 40, "remainQuota": 10,
        "starterCreditAvailable": True},
}

PLANS = [
    {"id": 1, "title": "Pro", "price_amount": 10, "currency": "usd", "duration_unit": "month", "duration_value": 1},
    {"id": 2, "title": "Team", "price_amount": 30, "currency": "usd", "duration_unit": "month", "duration_value": 1},
]

# 1x1 PNG
PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")


class ProductPeer:
    def __init__(self):
        self.mode = "user"
        self.user = 1
        self.check = None
        self.logout_status = 200
        self.attempts = {}
        self.codes = {}
        self.tokens = {}
        self.users = copy.deepcopy(USERS)
        self.routes = {}
        self.redeemed = set()
        self.subscriptions = {}
        self.checkouts = {}
        self.change_requests = set()
        self.recorder = peerlib.Recorder()
        self.base = ""
        self.billing = None
        self.sharing = SharingRoutes(self)
        self.relays = []
        self.client = None

    async def record(self, request):
        body = await request.read()
        self.recorder.add({
            "method": request.method,
            "path": request.path,
            "query": request.query_string,
            "rawQuery": request.rel_url.raw_query_string,
            "headers": [[k, v] for k, v in request.headers.items()],
            "body": peerlib.describe_bytes(body),
        })

    async def handle(self, request):
        for prefix, upstream in self.relays:
            if request.path.startswith(prefix):
                return await peerlib.pass_on(self.client, request, upstream + request.path_qs, await request.read())
        if request.path.startswith("/__peer/"):
            return await self.control(request)
        await self.record(request)
        scripted = self.routes.get(f"{request.method} {request.path}")
        if scripted is not None:
            return await self.scripted_answer(request, scripted)
        shared = await self.sharing.handle(request)
        if shared is not None:
            return shared
        routes = {
            ("POST", "/api/desktop-login/start"): self.start,
            ("GET", "/sign-in"): self.sign_in,
            ("POST", "/api/desktop-login/exchange"): self.exchange,
            ("GET", "/api/auth/check"): self.account_check,
            ("POST", "/api/auth/logout"): self.logout,
            ("GET", "/end-session"): self.end_session,
            ("GET", "/api/desktop/topup/info"): self.topup_info,
            ("GET", "/api/desktop/topup/tiers"): self.topup_tiers,
            ("POST", "/api/desktop/topup/amount"): self.topup_amount,
            ("POST", "/api/desktop/topup/stripe/pay"): self.topup_pay,
            ("POST", "/api/desktop/topup/creem/pay"): self.topup_pay,
            ("POST", "/api/desktop/topup/pay"): self.topup_pay,
            ("GET", "/checkout"): self.checkout,
            ("POST", "/api/auth/claim-free-credit"): self.claim,
            ("POST", "/api/auth/redeem"): self.redeem,
            ("GET", "/api/desktop/subscription/plans"): self.plans,
            ("GET", "/api/desktop/subscription/self"): self.subscription,
            ("POST", "/api/desktop/subscription/pay"): self.subscription_pay,
            ("POST", "/api/desktop/subscription/portal"): self.subscription_portal,
            ("POST", "/api/desktop/subscription/change"): self.subscription_change,
            ("GET", "/portal"): self.checkout,
            ("POST", "/api/waitlist"): self.waitlist,
            ("POST", "/api/desktop/issue-reports"): self.issue_report,
        }
        handler = routes.get((request.method, request.path))
        if handler:
            return await handler(request)
        if request.method == "GET" and request.path.startswith("/avatar/"):
            return web.Response(body=PNG, content_type="image/png")
        return web.json_response({"error": "not found"}, status=404)

    async def scripted_answer(self, request, scripted):
        if scripted.get("delay_ms"):
            await asyncio.sleep(scripted["delay_ms"] / 1000)
        if scripted.get("hold"):
            await asyncio.Event().wait()
        if scripted.get("stall"):
            reply = web.StreamResponse(status=scripted.get("status", 200), headers={"Content-Type": "application/json"})
            await reply.prepare(request)
            await reply.write(b"{")
            await asyncio.Event().wait()
        status = scripted.get("status", 200)
        if status == 204:
            return web.Response(status=204)
        body = scripted.get("body", "")
        if "size" in scripted:
            body = '"' + "a" * (scripted["size"] - 2) + '"'
        content_type = scripted.get("content_type", "application/json")
        if not scripted.get("chunked"):
            return web.Response(text=body, status=status, content_type=content_type)
        reply = web.StreamResponse(status=status, headers={"Content-Type": content_type})
        reply.enable_chunked_encoding()
        await reply.prepare(request)
        data = body.encode()
        for at in range(0, len(data), 65536):
            await reply.write(data[at:at + 65536])
        await reply.write_eof()
        return reply

    async def control(self, request):
        if request.path == "/__peer/requests":
            if request.method == "DELETE":
                self.recorder.entries.clear()
                return web.json_response([])
            return web.Response(text=self.recorder.as_json(), content_type="application/json")
        if request.path == "/__peer/config" and request.method == "POST":
            config = await request.json()
            self.mode = config.get("mode", self.mode)
            self.user = config.get("user", self.user)
            if "check" in config:
                self.check = config["check"]
            self.logout_status = config.get("logout_status", self.logout_status)
            self.billing = config.get("billing", self.billing)
            for route, answer in config.get("routes", {}).items():
                if answer is None:
                    self.routes.pop(route, None)
                else:
                    self.routes[route] = answer
            self.users[self.user].update(config.get("account", {}))
            self.sharing.control(config)
            if config.get("revoke"):
                self.tokens.clear()
            return web.json_response({"ok": True})
        return web.json_response({"error": "unknown control path"}, status=404)

    async def start(self, request):
        body = await request.json()
        number = len(self.attempts) + 1
        state = f"state-{number}"
        self.attempts[str(number)] = {"port": body["loopbackPort"], "state": state, "user": self.user,
                                      "mode": self.mode}
        return web.json_response({"authUrl": f"{self.base}/sign-in?attempt={number}", "state": state})

    async def sign_in(self, request):
        number = request.query.get("attempt", "")
        attempt = self.attempts.get(number)
        if attempt is None:
            return web.Response(text="unknown sign-in attempt", status=404)
        callback = f"http://127.0.0.1:{attempt['port']}/desktop-login/callback"
        mode = attempt["mode"]
        if mode == "no_redirect":
            return web.Response(text="<h1>Sign in</h1>", content_type="text/html")
        if mode == "access_denied":
            raise web.HTTPFound(f"{callback}?error=access_denied&error_description=The+user+declined")
        code = f"code-{number}"
        self.codes[code] = attempt
        state = attempt["state"] + ("x" if mode == "wrong_state" else "")
        raise web.HTTPFound(f"{callback}?code={code}&state={state}")

    async def exchange(self, request):
        body = await request.json()
        attempt = self.codes.pop(body.get("code", ""), None)
        if attempt is None:
            return web.json_response({"error": "unknown code"}, status=400)
        if attempt["mode"] == "exchange_500":
            return web.json_response({"error": "exchange is down"}, status=500)
        token = f"token-{attempt['user']}-{len(self.tokens) + 1}"
        self.tokens[token] = attempt["user"]
        if attempt["mode"] == "no_user_id":
            return web.json_response({"token": token, "expiresAt": 1900000000})
        return web.json_response({"userId": attempt["user"], "token": token, "expiresAt": 1900000000})

    async def account_check(self, request):
        if self.check is not None:
            moved = {"Location": self.check["location"]} if "location" in self.check else None
            return web.Response(text=self.check.get("body", ""), status=self.check.get("status", 200),
                                content_type="application/json", headers=moved)
        header = request.headers.get("Authorization", "")
        user = self.tokens.get(header[len("Bearer "):]) if header.startswith("Bearer ") else None
        if user is None:
            return web.json_response({"error": "unauthorized"}, status=401)
        account = dict(self.users[user])
        account["userId"] = user
        account["avatarUrl"] = f"{self.base}/avatar/{user}.png"
        return web.json_response(account)

    async def logout(self, request):
        if self.logout_status != 200:
            return web.json_response({"error": "logout broke"}, status=self.logout_status)
        return web.json_response({"endSessionUrl": f"{self.base}/end-session"})

    def bearer_user(self, request):
        header = request.headers.get("Authorization", "")
        return self.tokens.get(header[len("Bearer "):]) if header.startswith("Bearer ") else None

    async def topup_info(self, request):
        return web.json_response({"data": {
            "pay_methods": [{"type": "stripe", "name": "Card"}, {"type": "creem", "name": "Creem"},
                            {"type": "alipay", "name": "Alipay"}, {"type": "waffo", "name": "Waffo"}],
            "enable_stripe_topup": True, "enable_creem_topup": False, "enable_online_topup": True,
            "enable_waffo_topup": False}})

    async def topup_tiers(self, request):
        return web.json_response({"data": {"credits_per_dollar": 120, "tiers": [
            {"usd": 5, "bonus_pct": 0}, {"usd": 20, "bonus_pct": 10}, {"usd": 50, "bonus_pct": 20}]}})

    async def topup_amount(self, request):
        body = await request.json()
        return web.json_response({"message": "success", "data": f"${body['amount']}.00"})

    async def topup_pay(self, request):
        body = await request.json()
        return web.json_response({"message": "success",
                                  "url": f"{self.base}/checkout?amount={body['amount']}&method={body['payment_method']}"})

    async def checkout(self, request):
        bought = self.checkouts.pop(request.query.get("subscription", ""), None)
        if bought is not None:
            self.subscriptions[bought[0]] = {"plan_id": bought[1], "pending": "", "remaining": 100}
        return web.Response(text="<h1>Checkout</h1>", content_type="text/html")

    async def claim(self, request):
        user = self.bearer_user(request)
        if user is None:
            return web.json_response({"error": "unauthorized"}, status=401)
        account = self.users[user]
        if not account.get("starterCreditAvailable"):
            return web.json_response({"error": "starter credit already claimed"}, status=409)
        account["starterCreditAvailable"] = False
        account["walletCredits"] += 100
        return web.json_response({"quotaAdded": 100})

    async def redeem(self, request):
        user = self.bearer_user(request)
        if user is None:
            return web.json_response({"error": "unauthorized"}, status=401)
        code = (await request.json()).get("code", "")
        if not code or code in self.redeemed:
            return web.json_response({"error": {"message": "code already used"}}, status=400)
        self.redeemed.add(code)
        self.users[user]["walletCredits"] += 500
        self.users[user]["requiresInvitation"] = False
        return web.json_response({"quotaAdded": 500})

    async def plans(self, request):
        return web.json_response({"plans": PLANS})

    async def subscription(self, request):
        held = self.subscriptions.get(self.bearer_user(request))
        if held is None:
            return web.json_response({"plan": "", "end_time": 0, "auto_renew": False, "current_period_end": 0,
                                      "is_recurring": False})
        plan = next(p for p in PLANS if p["id"] == held["plan_id"])
        return web.json_response({
            "plan": plan["title"].lower(), "end_time": 1900000000, "auto_renew": held["pending"] == "",
            "current_period_end": 1900000000, "is_recurring": True, "has_allowance": True, "unlimited": False,
            "monthly_remaining": held["remaining"], "monthly_total": 100, "plan_id": plan["id"],
            "current_plan": plan, "can_change_plan": True, "can_cancel_plan": True, "pending_plan": held["pending"],
            "pending_effective_at": 1900000000 if held["pending"] else 0})

    async def subscription_pay(self, request):
        user = self.bearer_user(request)
        if user is None:
            return web.json_response({"error": "unauthorized"}, status=401)
        session = str(len(self.checkouts) + 1)
        self.checkouts[session] = (user, (await request.json())["plan_id"])
        return web.json_response({"url": f"{self.base}/checkout?subscription={session}"})

    async def subscription_portal(self, request):
        if self.subscriptions.get(self.bearer_user(request)) is None:
            return web.json_response({"error": "no active subscription"}, status=404)
        return web.json_response({"url": f"{self.billing or self.base}/portal"})

    async def subscription_change(self, request):
        held = self.subscriptions.get(self.bearer_user(request))
        if held is None:
            return web.json_response({"error": "no active subscription"}, status=404)
        body = await request.json()
        if body["action"] == "cancel":
            held["pending"] = "free"
            return web.json_response({"kind": "scheduled"})
        if body["action"] == "undo":
            held["pending"] = ""
            return web.json_response({"kind": "unscheduled"})
        if body["request_id"] not in self.change_requests:
            self.change_requests.add(body["request_id"])
            return web.json_response({"kind": "payment_required",
                                      "url": f"{self.billing or self.base}/checkout?change={body['request_id']}"})
        held["plan_id"] = body["plan_id"]
        return web.json_response({"kind": "changed"})

    async def waitlist(self, request):
        if self.bearer_user(request) is None:
            return web.json_response({"error": "unauthorized"}, status=401)
        return web.json_response({"listed": True})

    async def issue_report(self, request):
        body = await request.json()
        return web.json_response({"success": True, "data": {"reportId": body.get("reportId")}})

    async def end_session(self, request):
        return web.Response(text="<h1>Signed out</h1>", content_type="text/html")


def relay(text):
    prefix, separator, upstream = text.partition("=")
    if not prefix.startswith("/") or not separator or not upstream.startswith("http"):
        raise argparse.ArgumentTypeError(f"a relay is PREFIX=URL, not {text!r}")
    return prefix, upstream.rstrip("/")


async def main():
    parser = peerlib.argument_parser("fake product server")
    parser.add_argument("--relay", type=relay, action="append", default=[])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--public-base")
    args = parser.parse_args()
    peer = ProductPeer()
    peer.relays = args.relay
    peer.client = aiohttp.ClientSession(timeout=aiohttp.ClientTimeout(total=None), auto_decompress=False)

    def on_port(port):
        peer.base = args.public_base or f"http://127.0.0.1:{port}"

    try:
        await peerlib.serve(peer.handle, client_max_size=64 * 1024 * 1024, on_port=on_port, port=args.port,
                            ssl_context=peerlib.server_tls_context(args))
    finally:
        await peer.client.close()


if __name__ == "__main__":
    asyncio.run(main())
