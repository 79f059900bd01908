import { act } from "react";
import { describe, expect, it } from "vitest";
import { resetErrors } from "../../errors/errors";
import { mountEachTest } from "../../testing/mount";
import { installFakeNative, settle } from "../../testing/fakeNative";
import { MeetingTemplatePicker } from "./MeetingTemplatePicker";
import { SummaryTemplatesSection } from "./SummaryTemplatesSection";
import type { SummaryTemplates } from "./templatesApi";
import { isCustomSelection, templateChoices, templateErrorText } from "./templatesModel";

const WEEKLY = { id: "0f8c2f4e-5a7b-4c1d-9e2f-3a4b5c6d7e8f", name: "Weekly", source: "byTopic" as const, named_file: true };

const view = mountEachTest(resetErrors);

const q = <T extends Element>(testId: string) => view.container.querySelector<T>(`[data-testid="${testId}"]`);

function change(element: HTMLInputElement | HTMLSelectElement, value: string) {
  const proto = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(element, value);
  element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
}

describe("template choices", () => {
  it("lists the built-in templates, then the custom ones, and keeps a meeting's removed template", () => {
    expect(templateChoices("en", [WEEKLY]).map((c) => c.label)).toEqual(["Quorvil (classic)", "By topic", "Weekly"]);
    const gone = templateChoices("en", [], "1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d", "Old one");
    expect(gone.at(-1)).toEqual({ id: "1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d", label: "Old one", custom: true });
    expect(isCustomSelection("byTopic")).toBe(false);
    expect(isCustomSelection(WEEKLY.id)).toBe(true);
  });

  it("translates the two error codes and passes other texts through", () => {
    expect(templateErrorText("en", "summary_template_name_exists")).toBe("A template with this name already exists.");
    expect(templateErrorText("en", "summary_template_invalid_name")).toBe("This name cannot be used as a file name.");
    expect(templateErrorText("en", "Not signed in")).toBe("Not signed in");
  });
});

describe("the settings section", () => {
  function storeNative(initial: SummaryTemplates) {
    let store = structuredClone(initial);
    let actionItems = true;
    const native = installFakeNative("settings", {
      get_summary_templates: () => store,
      set_summary_template: ({ id }) => {
        store = { ...store, selected: id as string };
        return null;
      },
      get_summary_template_action_items: () => actionItems,
      set_summary_template_action_items: ({ value }) => {
        actionItems = value as boolean;
        return null;
      },
      open_summary_template: () => "/data/user/u0/summary-templates/Weekly.md",
      create_summary_template: ({ name, source }) => {
        if (String(name).trim() === "Weekly") throw "summary_template_name_exists";
        const created = { id: "1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d", name: String(name).trim(), source, named_file: true };
        store = { selected: created.id, custom: [...store.custom, created as typeof WEEKLY] };
        return { templates: store, editorOpened: true };
      },
    });
    return native;
  }

  it("lists, selects, switches action items and edits", async () => {
    const native = storeNative({ selected: "byTopic", custom: [WEEKLY] });
    act(() => view.root.render(<SummaryTemplatesSection language="en" />));
    await settle();
    expect(q<HTMLInputElement>("summary-template-byTopic")!.checked).toBe(true);
    expect(q<HTMLButtonElement>("summary-template-edit")!.disabled).toBe(true);
    expect(q<HTMLInputElement>("summary-template-action-items")!.checked).toBe(true);

    await act(async () => q<HTMLInputElement>(`summary-template-${WEEKLY.id}`)!.click());
    await settle();
    expect(native.calls).toContainEqual(["set_summary_template", { id: WEEKLY.id }]);
    expect(q<HTMLInputElement>(`summary-template-${WEEKLY.id}`)!.checked).toBe(true);

    await act(async () => q<HTMLInputElement>("summary-template-action-items")!.click());
    await settle();
    expect(native.calls).toContainEqual(["set_summary_template_action_items", { value: false }]);
    expect(q<HTMLInputElement>("summary-template-action-items")!.checked).toBe(false);

    await act(async () => q<HTMLButtonElement>("summary-template-edit")!.click());
    await settle();
    expect(native.calls).toContainEqual(["open_summary_template", {}]);
  });

  it("creates a template from a chosen start and shows a refused name", async () => {
    const native = storeNative({ selected: "byTopic", custom: [WEEKLY] });
    act(() => view.root.render(<SummaryTemplatesSection language="en" />));
    await settle();
    expect(q<HTMLButtonElement>("summary-template-create")!.disabled).toBe(true);

    await act(async () => change(q<HTMLInputElement>("summary-template-name")!, " Weekly "));
    await act(async () => q<HTMLButtonElement>("summary-template-create")!.click());
    await settle();
    expect(q("summary-template-problem")!.textContent).toBe("A template with this name already exists.");

    await act(async () => change(q<HTMLInputElement>("summary-template-name")!, "Daily"));
    await act(async () => change(q<HTMLSelectElement>("summary-template-source")!, "blank"));
    await act(async () => q<HTMLButtonElement>("summary-template-create")!.click());
    await settle();
    expect(native.calls).toContainEqual(["create_summary_template", { name: "Daily", source: "blank" }]);
    expect(q("summary-template-problem")).toBeNull();
    expect(q<HTMLInputElement>("summary-template-1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d")!.checked).toBe(true);
    expect(q<HTMLInputElement>("summary-template-name")!.value).toBe("");
  });
});

describe("the meeting's template during a recording", () => {
  it("shows the meeting's choice, changes it, and closes when the summary starts", async () => {
    let selected = "byTopic";
    let locked = false;
    const native = installFakeNative("chatbot", {
      get_recording_summary_templates: () => ({
        selected,
        custom: [WEEKLY],
        canSelectBeforeSummary: !locked,
        ...(selected === WEEKLY.id ? { selectedName: "Weekly" } : {}),
      }),
      set_recording_summary_template: ({ id }) => {
        if (locked) throw "The meeting summary template is locked";
        selected = id as string;
        return null;
      },
    });
    act(() => view.root.render(<MeetingTemplatePicker sessionId="m1" language="en" />));
    await settle();
    const select = () => q<HTMLSelectElement>("meeting-template-select")!;
    expect(select().value).toBe("byTopic");
    expect(Array.from(select().options).map((o) => o.textContent)).toEqual(["Quorvil (classic)", "By topic", "Weekly"]);

    await act(async () => change(select(), WEEKLY.id));
    await settle();
    expect(native.calls).toContainEqual(["set_recording_summary_template", { sessionId: "m1", id: WEEKLY.id }]);
    expect(select().value).toBe(WEEKLY.id);
    expect(select().disabled).toBe(false);

    await native.emit("meeting:summary-template-locked", "other-meeting");
    expect(select().disabled).toBe(false);
    locked = true;
    await native.emit("meeting:summary-template-locked", "m1");
    expect(select().disabled).toBe(true);
  });

  it("says in a sentence that the meeting's choice could not be read, with the command's text", async () => {
    installFakeNative("chatbot", {
      get_recording_summary_templates: () => {
        throw "Failed to read summary templates: Permission denied";
      },
    });
    act(() => view.root.render(<MeetingTemplatePicker sessionId="m1" language="en" />));
    await settle();
    expect(q("meeting-template-select")).toBeNull();
    expect(view.container.querySelector("[role=alert]")?.textContent).toBe(
      "This meeting's summary template could not be read (Failed to read summary templates: Permission denied).",
    );
  });
});
