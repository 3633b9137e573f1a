/** The spinner with a label shown while the preview or the chapter tree loads. */
export function BookLoader({ label }: { label: string }) {
  return (
    <div className="book-loader" role="status" aria-live="polite">
      <span className="book-loader-spinner" aria-hidden="true" />
      <span className="book-loader-label">{label}</span>
    </div>
  );
}
