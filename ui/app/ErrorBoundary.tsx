/**
 * What the author sees when a part of the page fails while drawing: the error, what became of
 * the edits not yet written, and a way back, instead of an empty window. The open book lives
 * above this boundary, so its texts survive the failure; its pending writes are made at once,
 * before the author can do anything else.
 */
import { Component, useEffect, useState, type ErrorInfo, type ReactNode } from "react";
import { useBookFields, useBookStore } from "../book/BookContext";
import { useI18n } from "../i18n";
import { errorText } from "../platform/errorText";
import "./errorBoundary.css";

interface CatcherProps {
  children?: ReactNode;
  fallback: (error: unknown, reset: () => void) => ReactNode;
  /** A new value clears a failure: the children are drawn again. */
  resetKey?: unknown;
}

interface CatcherState {
  error: unknown;
  failed: boolean;
  resetKey: unknown;
}

class ErrorCatcher extends Component<CatcherProps, CatcherState> {
  state: CatcherState = { error: null, failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromProps(props: CatcherProps, state: CatcherState): Partial<CatcherState> | null {
    if (Object.is(props.resetKey, state.resetKey)) return null;
    return { error: null, failed: false, resetKey: props.resetKey };
  }

  static getDerivedStateFromError(error: unknown): Partial<CatcherState> {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("A part of the page failed while drawing", error, info.componentStack);
  }

  private readonly reset = () => this.setState({ error: null, failed: false });

  render(): ReactNode {
    return this.state.failed ? this.props.fallback(this.state.error, this.reset) : this.props.children;
  }
}

/** An error thrown without a message is named by its kind: the panel never shows an empty line. */
function shownError(error: unknown): string {
  return error instanceof Error && !error.message ? error.name : errorText(error);
}

type WriteState =
  | { kind: "writing" }
  | { kind: "written" }
  | { kind: "notWritten"; files: string }
  | { kind: "failed"; message: string };

function ErrorPanel({ error, reset }: { error: unknown; reset: () => void }) {
  const { t } = useI18n();
  const { project, currentView } = useBookFields("project", "currentView");
  const { setCurrentView, flushPendingWrites, closeProject } = useBookStore();
  const [writes, setWrites] = useState<WriteState>({ kind: "writing" });

  useEffect(() => {
    let live = true;
    flushPendingWrites({ reportFailures: false }).then(
      // A write put off or held is not written: never said to be.
      ({ unwritten }) =>
        live && setWrites(unwritten.length === 0 ? { kind: "written" } : { kind: "notWritten", files: unwritten.map((write) => write.file).join(", ") }),
      (failure: unknown) => live && setWrites({ kind: "failed", message: shownError(failure) }),
    );
    return () => {
      live = false;
    };
  }, [flushPendingWrites]);

  const backToEditor = () => {
    setCurrentView("editor");
    reset();
  };
  const closeBook = async () => {
    if (await closeProject()) reset();
  };

  return (
    <div className="error-panel" role="alert">
      <h2>{t("errorPanel.title")}</h2>
      <p className="error-panel-message">{shownError(error)}</p>
      {project && (
        <p className={`error-panel-writes ${writes.kind}`}>
          {writes.kind === "writing" && t("errorPanel.writing")}
          {writes.kind === "written" && t("errorPanel.written")}
          {writes.kind === "notWritten" && t("errorPanel.notWritten", { files: writes.files })}
          {writes.kind === "failed" && t("errorPanel.writeFailed", { error: writes.message })}
        </p>
      )}
      <div className="error-panel-actions">
        {project && currentView !== "editor" && (
          <button type="button" className="btn primary" onClick={backToEditor}>
            {t("errorPanel.backToEditor")}
          </button>
        )}
        <button type="button" className="btn secondary" onClick={reset}>
          {t("errorPanel.retry")}
        </button>
        {project && (
          <button type="button" className="btn secondary" onClick={() => void closeBook()}>
            {t("errorPanel.closeBook")}
          </button>
        )}
      </div>
    </div>
  );
}

/**
 * Shows `children`, or the error panel once one of them fails while drawing; a new `resetKey`
 * draws them again.
 */
export function BookErrorBoundary({ children, resetKey }: { children?: ReactNode; resetKey?: unknown }) {
  return (
    <ErrorCatcher resetKey={resetKey} fallback={(error, reset) => <ErrorPanel error={error} reset={reset} />}>
      {children}
    </ErrorCatcher>
  );
}
