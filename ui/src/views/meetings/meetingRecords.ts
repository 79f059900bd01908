// The records of a stored meeting as the meeting commands send them: its transcript lines, its
// notes and the transcript passages its summary cites.
export interface TranscriptLine {
  sourceCaptureRunId?: string;
  id: string;
  timestamp: number;
  endTimestamp?: number;
  speaker?: string;
  text: string;
  confidence?: number | null;
  isFinal?: boolean;
}

export interface MeetingNote {
  id: string;
  sessionId: string;
  // Markdown, speaker names already rendered into it.
  content: string;
  isEdited: boolean;
  createdAt: string;
  updatedAt: string;
}

// A located passage: offsets count UTF-16 code units of the line's text, which are
// JavaScript string indices.
export interface CitationPassage {
  lineId: string;
  startUtf16: number;
  endUtf16: number;
  quote: string;
}

export interface SummaryCitation {
  bulletText: string;
  lineIds: string[];
  quotes: string[];
  actionItem?: boolean;
  passages?: CitationPassage[];
}
