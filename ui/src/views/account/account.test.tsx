import { act, type ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dismissError, subscribeErrors } from "../../errors/errors";
import { ErrorSurface } from "../../errors/ErrorSurface";
import { mountEachTest } from "../../testing/mount";
import { installFakeNative, settle, type Answer } from "../../testing/fakeNative";
import { AccountSection } from "./AccountSection";
import { ProfileView } from "./ProfileView";
import { SubscriptionPanel } from "./SubscriptionPanel";
import { useWelcome, Welcome } from "../Welcome";

// The welcome with its own open state, as the chat window holds it.
function Greeting({ language }: { language: string | null }) {
  return <Welcome language={language} welcome={useWelcome()} />;
}

// The page's size watcher, driven by the test: `resize` reports the watched element anew.
let watched: { element: Element; report: () => void } | null = null;
beforeEach(() => {
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly report: () => void) {}
      observe(element: Element) {
        watched = { element, report: this.report };
      }
      disconnect() {
        watched = null;
      }
    },
  );
});
afterEach(() => vi.unstubAllGlobals());
const contentOf = (height: number) => {
  if (!watched) throw new Error("nothing watched");
  vi.spyOn(watched.element, "getBoundingClientRect").mockReturnValue({ height } as DOMRect);
  act(() => watched!.report());
};

const view = mountEachTest();
const q = (testId: string) => view.container.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
const BASE = "http://127.0.0.1:5000";

const SIGNED_OUT = { authenticated: false, userId: null, email: null, walletCredits: null };
const ADA = {
  authenticated: true,
  userId: 1,
  email: "ada@example.com",
  displayName: "Ada Lovelace",
  walletCredits: 1250,
  remainQuota: null,
  unlimitedQuota: null,
  displayQuota: null,
};

describe("the account in the windows", () => {
  it("signs in from the welcome and shows a refusal with its sentence", async () => {
    let status: Record<string, unknown> = SIGNED_OUT;
    let refusal: string | null = "busy:recording";
    const native = installFakeNative("chatbot", {
      get_server_base_url: () => BASE,
      auth_status: () => status,
      start_login: () => {
        if (refusal) throw refusal;
        status = ADA;
        return { userId: 1, expiresAt: 1 };
      },
    });
    act(() =>
      view.root.render(
        <>
          <Greeting language="en" />
          <ErrorSurface language="en" />
        </>,
      ),
    );
    await settle();
    await act(async () => q("signin-button")!.click());
    await settle();
    expect(view.container.querySelector(".error-text")!.textContent).toBe("busy:recording");
    expect(view.container.querySelector(".error-advice")!.textContent).toContain("while a meeting is being recorded");
    refusal = null;
    await act(async () => q("signin-button")!.click());
    await settle();
    expect(native.calls).toContainEqual(["start_login", { serverBaseUrl: BASE }]);
    expect(native.calls).toContainEqual(["auth_status", { serverBaseUrl: BASE, forceRefresh: true }]);
    expect(q("signin-button")).toBeNull();
    status = SIGNED_OUT;
    await native.emit("auth:logout", null);
    await settle();
    expect(q("signin-button")).not.toBeNull();
  });

  it("shows an unreachable server with Retry, and nothing without a configured server", async () => {
    let reachable = false;
    installFakeNative("chatbot", {
      get_server_base_url: () => BASE,
      auth_status: () => {
        if (!reachable) throw "cannot connect to 127.0.0.1:5000 [timeout=false connect=true request=true body=false]";
        return SIGNED_OUT;
      },
    });
    act(() => view.root.render(<Greeting language="en" />));
    await settle();
    expect(q("auth-offline")!.textContent).toContain("cannot connect to 127.0.0.1:5000");
    reachable = true;
    await act(async () => q("auth-offline")!.querySelector("button")!.click());
    await settle();
    expect(q("auth-offline")).toBeNull();
    expect(q("signin-button")).not.toBeNull();

    installFakeNative("chatbot", {
      get_server_base_url: () => {
        throw "no server_base_url configured in api_keys.toml";
      },
    });
    act(() => view.root.render(<Greeting key="unconfigured" language="de" />));
    await settle();
    expect(q("signin-button")).toBeNull();
    expect(q("auth-offline")).toBeNull();
    expect(view.container.querySelector(".welcome-account")).not.toBeNull();
  });

  it("says in the welcome what the current state allows", async () => {
    const cases: [string, boolean, (() => unknown) | null, string][] = [
      ["signed in", false, () => ADA, "You are signed in, so you can record: your meetings are kept with this account."],
      ["signed in, developer mode", true, () => ADA, "You are signed in, so you can record: your meetings are kept with this account."],
      [
        "developer mode, signed out",
        true,
        () => SIGNED_OUT,
        "Developer mode is on, so you can record with your own keys. Sign in to use your Quorvil account instead. Sign in",
      ],
      ["developer mode, no server", true, null, "Developer mode is on, so you can record with your own speech and model keys."],
      ["signed out", false, () => SIGNED_OUT, "Sign in with your Quorvil account to record and summarise meetings. Sign in"],
      [
        "no server",
        false,
        null,
        "Recording needs a signed-in account, or developer mode with your own keys: see \u201cGetting started\u201d in the README.",
      ],
    ];
    for (const [index, [what, devMode, status, shown]] of cases.entries()) {
      installFakeNative("chatbot", {
        get_dev_mode: () => devMode,
        get_server_base_url: () => {
          if (!status) throw "no server_base_url configured in api_keys.toml";
          return BASE;
        },
        auth_status: () => status?.(),
      });
      act(() => view.root.render(<Greeting key={index} language="en" />));
      await settle();
      const line = view.container.querySelector(".welcome-account, [data-testid=signed-out-welcome]");
      expect([what, line?.textContent]).toEqual([what, shown]);
    }
  });

  it("shows the account in the settings and signs out", async () => {
    let status: Record<string, unknown> = ADA;
    const native = installFakeNative("settings", {
      get_server_base_url: () => BASE,
      auth_status: () => status,
      get_avatar_data_uri: () => "data:image/png;base64,AAAA",
      logout: () => {
        status = SIGNED_OUT;
        return null;
      },
    });
    act(() => view.root.render(<AccountSection language="en" />));
    await settle();
    expect(q("account-name")!.textContent).toBe("Ada Lovelace");
    expect(q("account-email")!.textContent).toBe("ada@example.com");
    expect(q("account-credit")!.textContent).toBe("Credit: 1,250");
    expect(q("account-avatar")!.getAttribute("src")).toBe("data:image/png;base64,AAAA");
    expect(q("account-switch")!.textContent).toBe("Sign in with another account");
    await act(async () => q("account-signout")!.click());
    await settle();
    expect(native.calls).toContainEqual(["logout", { serverBaseUrl: BASE }]);
    expect(q("account-signin")).not.toBeNull();
  });

  it("says who is still signed in when the browser declines a switch to another account", async () => {
    const declined = "sign-in failed: access_denied (The user declined)";
    const answers = (status: Record<string, unknown>) =>
      installFakeNative("settings", {
        get_server_base_url: () => BASE,
        auth_status: () => status,
        get_avatar_data_uri: () => "data:image/png;base64,AAAA",
        start_login: () => {
          throw declined;
        },
      });
    const declineFrom = async (status: Record<string, unknown>, button: string) => {
      subscribeErrors((errors) => errors.forEach((error) => dismissError(error.id)))();
      act(() => view.root.render(<></>));
      answers(status);
      act(() =>
        view.root.render(
          <>
            <AccountSection language="en" />
            <ErrorSurface language="en" />
          </>,
        ),
      );
      await settle();
      await act(async () => q(button)!.click());
      await settle();
      expect(view.container.querySelector(".error-text")!.textContent).toBe(declined);
      return view.container.querySelector(".error-advice")!.textContent;
    };
    expect(await declineFrom(ADA, "account-switch")).toBe(
      "The sign-in was declined in the browser, so nothing changed: ada@example.com is still signed in. Press Sign in with another account to try again.",
    );
    expect(await declineFrom(SIGNED_OUT, "account-signin")).toBe(
      "The sign-in was declined in the browser, so nobody is signed in. Press Sign in to try again.",
    );
  });

  it("shows the profile or its load error", async () => {
    installFakeNative("profile", { get_server_base_url: () => BASE, auth_status: () => ADA });
    act(() => view.root.render(<ProfileView />));
    await settle();
    expect(q("profile-email")!.textContent).toBe("ada@example.com");
    expect(q("profile-credit")!.textContent).toBe("1,250");
    installFakeNative("profile", { get_server_base_url: () => BASE, auth_status: () => SIGNED_OUT });
    act(() => view.root.render(<></>));
    act(() => view.root.render(<ProfileView key="again" />));
    await settle();
    expect(q("profile-load-error")!.textContent).toContain("Nobody is signed in.");
  });

  it("says that an answer about the credit or the plan could not be read, with the parser's text under it", async () => {
    const unreadable = (text: string) => () => {
      throw `error decoding response body: ${text}`;
    };
    const cases: { page: ReactElement; commands: Record<string, Answer>; shown: string; sentence: string; raw: string }[] = [
      {
        page: <ProfileView />,
        commands: { get_server_base_url: () => BASE, auth_status: unreadable("invalid type for `walletCredits`, expected i64 [timeout=false]") },
        shown: "profile-load-error",
        sentence: "The account server's answer about your credits could not be read.",
        raw: "error decoding response body: invalid type for `walletCredits`, expected i64 [timeout=false]",
      },
      {
        page: <SubscriptionPanel language="en" userId={1} />,
        commands: { get_subscription_plans: unreadable("invalid type for `plans`, expected a sequence"), get_subscription_status: () => null },
        shown: "subscription-error",
        sentence: "The account server's answer about your plan could not be read.",
        raw: "error decoding response body: invalid type for `plans`, expected a sequence",
      },
      {
        page: <SubscriptionPanel language="en" userId={1} />,
        commands: { get_subscription_plans: () => [], get_subscription_status: unreadable("missing field `plan`") },
        shown: "subscription-status-error",
        sentence: "The account server's answer about your plan could not be read.",
        raw: "error decoding response body: missing field `plan`",
      },
    ];
    for (const [index, item] of cases.entries()) {
      installFakeNative("profile", item.commands);
      act(() => view.root.render(<div key={index}>{item.page}</div>));
      await settle();
      const shown = q(item.shown);
      expect(shown, item.shown).not.toBeNull();
      expect(shown!.querySelector(".error-advice")?.textContent).toBe(item.sentence);
      expect(shown!.querySelector(".error-text.exact")?.textContent).toBe(item.raw);
    }
  });

  it("sizes the profile window to its content, never below its declared height, and shows a refusal", async () => {
    let refusal: string | null = null;
    const native = installFakeNative("profile", {
      get_server_base_url: () => BASE,
      auth_status: () => ADA,
      resize_macos_profile: () => {
        if (refusal) throw refusal;
        return null;
      },
    });
    act(() => view.root.render(<ProfileView />));
    await settle();
    const asked = () => native.calls.filter(([command]) => command === "resize_macos_profile").map(([, args]) => args);
    contentOf(900.4);
    await settle();
    contentOf(900.4);
    await settle();
    expect(asked()).toEqual([{ height: 901 }]);
    contentOf(120);
    await settle();
    expect(asked()).toEqual([{ height: 901 }, { height: 280 }]);
    expect(q("profile-resize-error")).toBeNull();
    refusal = "Invalid Profile resize request";
    contentOf(640);
    await settle();
    expect(q("profile-resize-error")!.textContent).toBe("Invalid Profile resize request");
  });

  it("asks an account that needs an invitation for a code or the waitlist, and lets it continue when optional", async () => {
    let status: Record<string, unknown> = { ...ADA, requiresInvitation: true, inviteOptional: true };
    const native = installFakeNative("chatbot", {
      get_server_base_url: () => BASE,
      auth_status: () => status,
      apply_redemption: (args) => {
        if (args.code !== "INVITE-1") throw "redeem failed (400 Bad Request: unknown code)";
        status = { ...ADA, requiresInvitation: false };
        return { quotaAdded: 0 };
      },
      submit_waitlist: () => null,
    });
    const type = (testId: string, value: string) =>
      act(() => {
        const input = q(testId) as HTMLInputElement;
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    act(() =>
      view.root.render(
        <>
          <Greeting language="en" />
          <ErrorSurface language="en" />
        </>,
      ),
    );
    await settle();
    expect(q("invite-step")).not.toBeNull();
    type("invite-code", "WRONG");
    await act(async () => q("invite-submit")!.click());
    await settle();
    expect(Array.from(view.container.querySelectorAll(".error-text")).map((e) => e.textContent)).toContain(
      "redeem failed (400 Bad Request: unknown code)",
    );
    for (const [field, value] of [["name", "Ada"], ["job", "Engineer"], ["role", "Lead"], ["useCase", "Standups"]]) {
      type(`waitlist-${field}`, value);
    }
    await act(async () => q("waitlist-submit")!.click());
    await settle();
    expect(native.calls).toContainEqual([
      "submit_waitlist",
      { serverBaseUrl: BASE, request: { name: "Ada", job: "Engineer", role: "Lead", useCase: "Standups" } },
    ]);
    expect(q("waitlist-done")).not.toBeNull();
    type("invite-code", "INVITE-1");
    await act(async () => q("invite-submit")!.click());
    await settle();
    expect(native.calls).toContainEqual(["apply_redemption", { serverBaseUrl: BASE, code: "INVITE-1" }]);
    expect(q("invite-step")).toBeNull();

    status = { ...ADA, requiresInvitation: true, inviteOptional: true };
    await native.emit("auth:changed", { userId: 1 });
    await settle();
    expect(q("invite-step")).not.toBeNull();
    await act(async () => q("invite-continue")!.click());
    expect(q("invite-step")).toBeNull();
  });

  it("reads the plan again when the person comes back to the window, after a checkout or a failed read", async () => {
    let plans: unknown = "subscription plans failed (500 Internal Server Error: down)";
    let status: Record<string, unknown> = { plan: "", pending_plan: "" };
    const native = installFakeNative("profile", {
      get_subscription_plans: () => {
        if (typeof plans === "string") throw plans;
        return plans;
      },
      get_subscription_status: () => status,
      create_subscription_checkout: () => "https://pay.example/checkout/1",
      "plugin:opener|open_url": () => null,
    });
    act(() => view.root.render(<SubscriptionPanel language="en" userId={1} />));
    await settle();
    expect(q("subscription-error")!.textContent).toBe("subscription plans failed (500 Internal Server Error: down)");
    plans = [{ id: 1, title: "Pro", price_amount: 10, currency: "usd" }];
    await act(async () => window.dispatchEvent(new Event("focus")));
    await settle();
    expect(q("subscription-error")).toBeNull();
    await act(async () => q("subscription-choose")!.click());
    await settle();
    expect(native.calls).toContainEqual(["plugin:opener|open_url", { url: "https://pay.example/checkout/1" }]);
    expect(q("subscription-opened")).not.toBeNull();
    // Back in the window before the checkout is done: the plan is as it was, the note stays.
    await act(async () => window.dispatchEvent(new Event("focus")));
    await settle();
    expect(q("subscription-opened")).not.toBeNull();
    status = { plan: "pro", plan_id: 1, current_plan: { id: 1, title: "Pro" }, monthly_remaining: 9, monthly_total: 10, pending_plan: "" };
    await act(async () => window.dispatchEvent(new Event("focus")));
    await settle();
    expect(q("subscription-status")!.textContent).toBe("Pro: 9 / 10 left this month.");
    // The plan shows: the note that the page opened in the browser is gone with it.
    expect(q("subscription-opened")).toBeNull();
  });
});
