// The opened meeting's vocabulary: the panel while the header's button has it open, and the
// notice of a change the memory kept but the meeting's files could not take, which stays,
// open or closed, until it is dismissed. What a change rewrote goes into the meeting shown.
import { useState } from "react";
import { errorText } from "../../ipc/bridge";
import { loadSession, unwrap } from "./meetingsApi";
import type { MeetingsAction } from "./meetingsModel";
import type { MeetingVocabularyRefresh } from "./vocabularyApi";
import { VocabularyPanel, VocabularyPendingNotice } from "./VocabularyPanel";

export function MeetingVocabulary(props: {
  sessionId: string;
  open: boolean;
  language: string | null;
  dispatch: (action: MeetingsAction) => void;
}) {
  const { sessionId, dispatch } = props;
  const [pending, setPending] = useState(false);
  // The answer carries the notes, sources and to-dos; a correction may also have respelt the
  // stored transcript, which is read again.
  const refreshed = (refresh: MeetingVocabularyRefresh) => {
    dispatch({ type: "vocabularyRefreshed", refresh });
    const id = refresh.sessionId;
    loadSession(id)
      .then((envelope) => dispatch({ type: "transcriptReread", id, transcript: unwrap(envelope).transcript }))
      .catch((error) => console.warn("transcript not read again", id, errorText(error)));
  };
  return (
    <>
      {pending ? <VocabularyPendingNotice language={props.language} onDismiss={() => setPending(false)} /> : null}
      {props.open ? (
        <VocabularyPanel
          sessionId={sessionId}
          language={props.language}
          onRefreshed={refreshed}
          onMeetingPending={() => setPending(true)}
        />
      ) : null}
    </>
  );
}
