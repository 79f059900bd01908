// Windows whose own views are not part of this build yet show their name.
export function Placeholder({ title, label }: { title: string; label: string }) {
  return (
    <main className="placeholder">
      <h1>{title}</h1>
      <p className="muted">Window “{label}”</p>
    </main>
  );
}
