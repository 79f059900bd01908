import { describe, expect, it } from "vitest";
import {
  cleanMarkdown,
  isOutdated,
  publishKey,
  rememberRecipient,
  recentRecipients,
  summaryArtifact,
  transcriptArtifact,
} from "./shareModel";
import type { SharedPackage } from "./sharingApi";

const pkg = (transcript: Array<[string | null, string]>): SharedPackage => ({
  schemaVersion: 1,
  title: "Budget review",
  meetingDate: "2026-03-04T10:00:00+00:00",
  transcript: transcript.map(([speaker, text], i) => ({ id: `L${i}`, timestamp: i, endTimestamp: null, speaker, text })),
  notes: [],
  todos: [],
  correctionNotes: [],
  summaryCitations: [],
});

describe("cleanMarkdown", () => {
  it.each([
    ["an image becomes its alternative text", "See ![the chart](file:///x.png) here", "See the chart here"],
    ["raw HTML goes", "Hi <b>there</b><script>x()</script> <!-- note -->", "Hi therex() "],
    ["an http link stays", "[plan](https://example.com/plan)", "[plan](https://example.com/plan)"],
    ["a file link becomes its text", "[sheet](file:///home/ada/budget.xlsx)", "sheet"],
    ["a relative link becomes its text", "[notes](notes.md)", "notes"],
    ["a script address becomes its text", "[click](javascript:alert(1))", "click"],
    ["an autolink stays", "<https://example.com>", "<https://example.com>"],
  ])("%s", (_what, markdown, cleaned) => {
    expect(cleanMarkdown(markdown)).toBe(cleaned);
  });
});

describe("summaryArtifact", () => {
  it("publishes the shown note cleaned, without its final line break", () => {
    const note = (id: string, content: string) => ({ id, content, isEdited: false, createdAt: "t", updatedAt: "t" });
    const shared = {
      ...pkg([]),
      notes: [note("first", "Other"), note("shown", "# Owned summary\n\nWe meet.\n\n![private fixture](file:///private.png)\n")],
    };
    const artifact = summaryArtifact(shared, "m1", "shown")!;
    expect(artifact.content).toBe("# Owned summary\n\nWe meet.\n\nprivate fixture");
    expect(artifact.sourceKey).toBe("m1/shown");
    expect(artifact.contentFormat).toBe("markdown");
    expect(summaryArtifact({ ...pkg([]), notes: [] }, "m1")).toBeNull();
  });
});

describe("transcriptArtifact", () => {
  it.each([
    {
      what: "speakers' names and colons as UTF-16 ranges, a line without speaker as its text",
      lines: [["Ada", "We ship"], [null, "Applause"], ["𝒜nna", "Friday"]] as Array<[string | null, string]>,
      content: "Ada: We ship\n\nApplause\n\n𝒜nna: Friday",
      spans: [
        { startUtf16: 0, endUtf16: 4 },
        { startUtf16: 24, endUtf16: 30 },
      ],
    },
    {
      what: "leading white space trimmed shifts the ranges",
      lines: [["  Ada", "Hi"], ["Ben", "Ho"]] as Array<[string | null, string]>,
      content: "Ada: Hi\n\nBen: Ho",
      spans: [
        { startUtf16: 0, endUtf16: 4 },
        { startUtf16: 9, endUtf16: 13 },
      ],
    },
    {
      what: "white space before the first speaker shifts every range",
      lines: [[null, "  Intro"], ["Ben", "Ho"]] as Array<[string | null, string]>,
      content: "Intro\n\nBen: Ho",
      spans: [{ startUtf16: 7, endUtf16: 11 }],
    },
  ])("$what", ({ lines, content, spans }) => {
    const artifact = transcriptArtifact(pkg(lines), "m1");
    expect(artifact.content).toBe(content);
    expect(artifact.speakerSpans).toEqual(spans);
    expect(artifact.sourceKey).toBe("m1/transcript");
    expect(artifact.contentFormat).toBe("plain_text");
    for (const span of artifact.speakerSpans!) expect(content.slice(span.startUtf16, span.endUtf16).endsWith(":")).toBe(true);
  });
});

describe("keys and recipients", () => {
  it("keeps one publication key while the content stays the same and makes a new one after a change", () => {
    const artifact = transcriptArtifact(pkg([["Ada", "We ship"]]), "m-keys");
    const first = publishKey(artifact);
    expect(publishKey({ ...artifact })).toBe(first);
    const changed = { ...artifact, content: "Ada: We ship later" };
    expect(publishKey(changed)).not.toBe(first);
    expect(isOutdated({ id: "s", content: artifact.content, title: artifact.title, speakerSpans: artifact.speakerSpans }, changed)).toBe(true);
    expect(isOutdated({ id: "s", content: artifact.content, title: artifact.title, speakerSpans: artifact.speakerSpans }, artifact)).toBe(false);
  });

  it("puts the latest recipient first under the account's key, once", () => {
    localStorage.clear();
    rememberRecipient(7, { displayName: "Grace", email: "grace@example.com" });
    rememberRecipient(7, { displayName: "Alan", email: "alan@example.com" });
    rememberRecipient(7, { displayName: "Grace Hopper", email: "Grace@Example.com" });
    expect(recentRecipients(7)).toEqual([
      { displayName: "Grace Hopper", email: "grace@example.com" },
      { displayName: "Alan", email: "alan@example.com" },
    ]);
    expect(recentRecipients(8)).toEqual([]);
    expect(localStorage.getItem("quorvil-share-recipients:7")).not.toBeNull();
  });
});
