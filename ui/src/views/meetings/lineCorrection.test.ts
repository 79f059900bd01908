import { describe, expect, it } from "vitest";
import { correctLine, type CorrectionSpelling, type TextRange } from "./lineCorrection";

const spelling = (original: string, corrected: string): CorrectionSpelling => ({ original, corrected });
const clawbench = [spelling("cloudbench", "Clawbench")];

// [name, stored text, notes, cited range, shown text, carried range's text (null: none)]
const cases: [string, string, CorrectionSpelling[], TextRange | null, string, string | null][] = [
  ["no notes", "We ship cloudbench", [], { start: 3, end: 7 }, "We ship cloudbench", "ship"],
  ["blank notes are ignored", "ship cloudbench", [spelling(" ", "x"), spelling("cloudbench", "\t")], null, "ship cloudbench", null],
  ["a range after a longer replacement", "cloudbench ships", [spelling("cloudbench", "Clawbench Pro")], { start: 11, end: 16 },
    "Clawbench Pro ships", "ships"],
  ["a range over the word", "the cloudbench team", clawbench, { start: 4, end: 14 }, "the Clawbench team", "Clawbench"],
  ["ending inside a replaced word", "the cloudbench team", [spelling("cloudbench", "Clawbench Pro")], { start: 0, end: 7 },
    "the Clawbench Pro team", "the Clawbench Pro"],
  ["starting inside a replaced word", "the cloudbench team", clawbench, { start: 8, end: 19 }, "the Clawbench team",
    "Clawbench team"],
  ["an emoji before the word", "\u{1F680} cloudbench!", clawbench, { start: 3, end: 13 }, "\u{1F680} Clawbench!", "Clawbench"],
  ["a range splitting an emoji", "a\u{1F680}b", clawbench, { start: 2, end: 4 }, "a\u{1F680}b", null],
  ["a range past the text", "abc", [], { start: 1, end: 4 }, "abc", null],
  ["the longer original wins", "jon smyth met jon", [spelling("jon", "John"), spelling("jon smyth", "John Smith")],
    { start: 14, end: 17 }, "John Smith met John", "John"],
  ["a corrected spelling already there", "Ada Lovelace spoke", [spelling("Lovelace", "Ada Lovelace")], null,
    "Ada Lovelace spoke", null],
  ["another letter case re-spelled whole", "so ada lovelace spoke", [spelling("Lovelace", "Ada Lovelace")],
    { start: 7, end: 9 }, "so Ada Lovelace spoke", "Ada Lovelace"],
  ["inside a longer word", "cloudbenches", clawbench, null, "cloudbenches", null],
  ["next to a non-ASCII letter", "\u00e9cloudbench", clawbench, null, "\u00e9Clawbench", null],
  ["non-ASCII letters match exactly", "M\u00dcLLER came", [spelling("m\u00fcller", "M\u00fcller")], null, "M\u00dcLLER came", null],
];

describe("correctLine", () => {
  it.each(cases)("%s", (_name, text, notes, range, shown, passage) => {
    const corrected = correctLine(text, notes, range);
    expect(corrected.text).toBe(shown);
    expect(corrected.range ? corrected.text.slice(corrected.range.start, corrected.range.end) : null).toBe(passage);
  });
});
