// A failed read of the account server shown in place. An answer that came but could not be
// read gets the program's own sentence, with the parser's text under it, smaller (for a
// report or a search); any other failure shows its text, under `otherwise` when given.
const UNREADABLE = "error decoding response body";

export function AnswerFailure(props: {
  message: string;
  unreadable: string;
  otherwise?: string;
  testId: string;
  role?: "alert";
}) {
  const unreadable = props.message.includes(UNREADABLE);
  const sentence = unreadable ? props.unreadable : props.otherwise;
  return (
    <div data-testid={props.testId} role={props.role}>
      {sentence !== undefined && <p className={unreadable ? "error-advice" : undefined}>{sentence}</p>}
      <p className={unreadable ? "error-text exact" : "error-text"}>{props.message}</p>
    </div>
  );
}
