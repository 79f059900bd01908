// A meeting's conversation as the meetings view shows it: each stored message as the user's or
// a reply, the replies that report an action (a summary made, a document exported, a to-do
// run started, finished or cut off) as one line of their own.
export interface ChatMessageAttachment {
  name: string;
  path: string;
}

export interface ChatMessage {
  role: string;
  content: string;
  createdAt: string;
  attachments?: ChatMessageAttachment[];
}

// A reply that reports an action: the catalog key of its line and the counts it carries.
export interface ChatMarker {
  key: "summaryGenerated" | "exportedSummaryDocx" | "exportedTranscriptDocx" | "runStarted" | "runFinished" | "runInterrupted";
  succeeded?: number;
  failed?: number;
}

const PLAIN_MARKERS: Record<string, ChatMarker["key"]> = {
  "[[summary_generated]]": "summaryGenerated",
  "[[exported_summary_docx]]": "exportedSummaryDocx",
  "[[exported_transcript_docx]]": "exportedTranscriptDocx",
  "[[run_started]]": "runStarted",
};

const COUNTED_MARKERS: [string, ChatMarker["key"]][] = [
  ["[[run_finished]]", "runFinished"],
  ["[[run_interrupted]]", "runInterrupted"],
];

function count(value: unknown): number | null {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : null;
}

// The marker a reply is, or null for ordinary text (also for a marker whose counts do not read).
export function chatMarker(message: ChatMessage): ChatMarker | null {
  if (message.role === "user") return null;
  const content = message.content.trim();
  const plain = PLAIN_MARKERS[content];
  if (plain) return { key: plain };
  for (const [prefix, key] of COUNTED_MARKERS) {
    if (!content.startsWith(prefix)) continue;
    try {
      const counts = JSON.parse(content.slice(prefix.length)) as { succeeded?: unknown; failed?: unknown } | null;
      const succeeded = count(counts?.succeeded);
      const failed = count(counts?.failed);
      if (succeeded === null || failed === null) return null;
      return { key, succeeded, failed };
    } catch {
      return null;
    }
  }
  return null;
}
