import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountEachTest } from "../testing/mount";
import { installFakeNative, settle } from "../testing/fakeNative";
import { DocumentRuntimeSection } from "./DocumentRuntimeSection";

const view = mountEachTest();

const q = (testId: string) => view.container.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
const REASON = "LibreOffice was not found. Install the Debian package libreoffice-core-nogui (sudo apt-get install libreoffice-core-nogui) and retry.";

describe("the document runtime section", () => {
  it("shows a failure with a retry, and follows the status events", async () => {
    const native = installFakeNative("settings", {
      get_office_runtime_status: () => ({ component: "libreoffice", status: "failed", reason: REASON }),
      retry_office_runtime_download: () => null,
    });
    act(() => view.root.render(<DocumentRuntimeSection language="en" />));
    await settle();
    expect(q("office-runtime-status")!.textContent).toBe(`Unavailable: ${REASON}`);

    await act(async () => q("office-runtime-retry")!.click());
    await settle();
    expect(native.calls).toContainEqual(["retry_office_runtime_download", {}]);

    await native.emit("runtime:status", { component: "libreoffice", status: "installed" });
    expect(q("office-runtime-status")!.textContent).toBe("Installed");
    expect(q("office-runtime-retry")).toBeNull();
  });

  it("offers no retry while the runtime is installed", async () => {
    installFakeNative("settings", {
      get_office_runtime_status: () => ({ component: "libreoffice", status: "installed" }),
    });
    act(() => view.root.render(<DocumentRuntimeSection language="en" />));
    await settle();
    expect(q("office-runtime-status")!.textContent).toBe("Installed");
    expect(q("office-runtime-retry")).toBeNull();
  });
});
