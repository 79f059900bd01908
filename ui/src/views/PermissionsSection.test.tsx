import { act } from "react";
import { describe, expect, it } from "vitest";
import { resetErrors } from "../errors/errors";
import { ErrorSurface } from "../errors/ErrorSurface";
import { mountEachTest } from "../testing/mount";
import { installFakeNative, settle } from "../testing/fakeNative";
import { InstallLocation } from "./InstallLocation";
import { PermissionsSection } from "./PermissionsSection";

const view = mountEachTest(resetErrors);
const q = (testId: string) => view.container.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
const states = () => ["microphone", "screen", "accessibility"].map((kind) => q(`permission-${kind}-state`)!.textContent);

describe("the permissions section", () => {
  it("shows each state, asks again, offers a restart once a grant changed and reports a failure", async () => {
    let microphone = "denied";
    const native = installFakeNative("settings", {
      get_capture_permissions: () => ({ microphone, screenGranted: true, accessibilityGranted: false }),
      request_capture_permission: () => ({ microphone, screenGranted: true, accessibilityGranted: false }),
      open_capture_permission_settings: () => {
        throw "Could not open System Settings";
      },
      restart_for_capture_permissions: () => null,
    });
    act(() =>
      view.root.render(
        <>
          <PermissionsSection language="en" />
          <ErrorSurface language="en" />
        </>,
      ),
    );
    await settle();
    expect(states()).toEqual(["Denied", "Allowed", "Not allowed"]);

    // Asked again with nothing changed: no restart.
    await act(async () => q("permission-screen-ask")!.click());
    await settle();
    expect(native.calls).toContainEqual(["request_capture_permission", { kind: "screen" }]);
    expect(q("permission-restart")).toBeNull();

    microphone = "authorized";
    await act(async () => q("permission-microphone-ask")!.click());
    await settle();
    expect(states()).toEqual(["Allowed", "Allowed", "Not allowed"]);
    await act(async () => q("permission-restart-button")!.click());
    await settle();
    expect(native.calls).toContainEqual(["restart_for_capture_permissions", {}]);

    await act(async () => q("permission-screen-settings")!.click());
    await settle();
    expect(native.calls).toContainEqual(["open_capture_permission_settings", { kind: "screen" }]);
    expect(q("error-dialog")!.textContent).toContain("Could not open System Settings");
  });

  it("names every microphone state", async () => {
    for (const [microphone, text] of [
      ["notDetermined", "Not asked yet"],
      ["restricted", "Restricted"],
      ["unavailable", "Unavailable"],
    ]) {
      installFakeNative("settings", {
        get_capture_permissions: () => ({ microphone, screenGranted: false, accessibilityGranted: true }),
      });
      act(() => view.root.render(<PermissionsSection key={microphone} language="en" />));
      await settle();
      expect(states()).toEqual([text, "Not allowed", "Allowed"]);
    }
  });
});

describe("the install location", () => {
  it("says what each location means and opens the installed copy", async () => {
    for (const [location, text, button] of [
      ["ready", "This copy can be updated in place", false],
      ["installFirst", "This copy runs from a read-only medium: install Quorvil to update it", false],
      ["installedCopy", "This copy runs from a read-only medium: update the installed copy", true],
    ] as const) {
      const native = installFakeNative("settings", {
        get_update_install_location: () => location,
        open_installed_quorvil: () => null,
      });
      act(() => view.root.render(<InstallLocation key={location} language="en" />));
      await settle();
      expect(q("settings-install-location-text")!.textContent).toBe(text);
      expect(q("settings-open-installed") !== null).toBe(button);
      if (!button) continue;
      await act(async () => q("settings-open-installed")!.click());
      await settle();
      expect(native.calls).toContainEqual(["open_installed_quorvil", {}]);
    }
  });
});
