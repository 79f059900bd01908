// The internal texts a person meets most often, each with the catalog key of a plain sentence
// of what happened and what to do. The error dialog shows the sentence above the exact text;
// the native texts themselves stay as they are (logs, tests and reports read them).
const PLAIN_SENTENCES: ReadonlyArray<{ contains: string; key: string }> = [
  { contains: "no active account scope", key: "auth.accountNeeded" },
  { contains: "could not extract task array", key: "errors.plain.modelAnswer" },
  { contains: "xdg-open exited with", key: "errors.plain.opener" },
  { contains: "xdg-open was not found on PATH", key: "errors.plain.opener" },
  { contains: "Could not start the macOS file opener", key: "errors.plain.opener" },
  { contains: "macOS could not open the selected item", key: "errors.plain.opener" },
  { contains: "ElevenLabs API key not found", key: "errors.plain.speechKey" },
  { contains: "Opencode Velterand mode requires", key: "errors.plain.relay" },
  { contains: "Failed to parse api_keys.toml", key: "errors.plain.keyFile" },
  { contains: "Failed to read api_keys.toml", key: "errors.plain.keyFile" },
  { contains: "No space left on device", key: "errors.plain.diskFull" },
  { contains: "Regenerate the summary before exporting it", key: "errors.plain.summaryOutdated" },
  { contains: "Session folder not found", key: "errors.plain.meetingGone" },
  { contains: "memory:edit_conflict", key: "errors.plain.memoryEditConflict" },
  { contains: "memory:malformed", key: "errors.plain.memoryMalformed" },
  { contains: "memory:oversized", key: "errors.plain.memoryOversized" },
  { contains: "memory:read_failed", key: "errors.plain.memoryReadFailed" },
  { contains: "memory:account_changed", key: "errors.plain.memoryAccountChanged" },
  { contains: "memory:meeting_busy", key: "errors.plain.memoryMeetingBusy" },
  { contains: "memory:stale_correction", key: "errors.plain.memoryStaleCorrection" },
  { contains: "memory:legacy_summary", key: "errors.plain.memoryLegacySummary" },
  { contains: "memory:invalid_correction", key: "errors.plain.memoryInvalidCorrection" },
  { contains: "memory:vocabulary_merge_conflict", key: "errors.plain.memoryMergeConflict" },
  { contains: "memory:sync_failed", key: "errors.plain.memorySyncFailed" },
  { contains: "memory:correction_failed", key: "errors.plain.memoryCorrectionFailed" },
  { contains: "Sign in to access meeting handoffs", key: "errors.plain.signInNeeded" },
  { contains: "/api/desktop-login/start", key: "errors.plain.signInUnreachable" },
  { contains: "sign-in failed: access_denied", key: "errors.plain.signInDeclined" },
];

// What keeps the account from changing, as the account commands answer it: the whole text.
const BUSY_SENTENCES: Readonly<Record<string, string>> = {
  "busy:recording": "auth.busyRecording",
  "busy:chat": "auth.busyChat",
  "busy:transcribing": "auth.busyTranscribing",
};

// The key of the plain sentence for `message`, or null when the text is its own explanation.
export function plainSentenceKey(message: string): string | null {
  if (Object.hasOwn(BUSY_SENTENCES, message)) return BUSY_SENTENCES[message];
  return PLAIN_SENTENCES.find((entry) => message.includes(entry.contains))?.key ?? null;
}
