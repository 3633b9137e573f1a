/**
 * The frame: the start screen without a book; with one, the sidebar, the current view under a
 * save bar, and what the application itself does on keyboard-shortcut actions.
 */
import { Activity, Suspense, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { BookProject } from "../platform/commands";
import { useI18n } from "../i18n";
import { useBookFields, useBookStore } from "../book/BookContext";
import { BookOpener } from "../opener/BookOpener";
import { PutOffWritesNotice } from "../unwritten/PutOffWritesNotice";
import { ReadOnlyFilesNotice } from "../unwritten/ReadOnlyFilesNotice";
import { UnwrittenDialogs } from "../unwritten/UnwrittenDialogs";
import { useCompilationEndsWithBook } from "../publish/compileActivity";
import { SecurityView } from "../publish/SecurityView";
import { BookErrorBoundary } from "./ErrorBoundary";
import { dispatchShortcut, OPEN_BOOK_SEARCH_EVENT, SHORTCUT_EVENT, useGlobalShortcuts } from "./shortcuts";
import { Sidebar } from "./Sidebar";
import { ThesaurusPopup, VIEWS } from "./viewTable";
import { showToast } from "../platform/toasts";
import { cycleTheme, THEME_CHANGED_EVENT } from "../platform/themes";

/** Time the editor view is given to mount before an action is sent to it again. */
const RESEND_DELAY_MS = 80;

function SaveBar() {
  const { t } = useI18n();
  const { isDirty } = useBookFields("isDirty");
  const { saveCurrent, flushPendingWrites } = useBookStore();
  // The bar is enabled while any file is pending, so it saves them all; a failure must be
  // shown: the author believes the text is safe.
  const save = () =>
    Promise.all([saveCurrent(), flushPendingWrites({ reportFailures: false })]).catch((error: unknown) =>
      showToast(String(error), "error"),
    );
  return (
    <div className="top-bar">
      <div className="top-bar-actions">
        <button type="button" className="btn secondary small save-btn" disabled={!isDirty} onClick={() => void save()}>
          {t("common.save")}
        </button>
      </div>
    </div>
  );
}

const EditorView = VIEWS.editor;
const HIDDEN = { display: "none" } as const;

function ViewLoading() {
  const { t } = useI18n();
  return <div className="view-loading">{t("common.loading")}</div>;
}

export function App() {
  const { project, currentView } = useBookFields("project", "currentView");
  const { setCurrentView } = useBookStore();
  useGlobalShortcuts(project !== null);
  useCompilationEndsWithBook(project?.path ?? null);

  useEffect(() => {
    if (!project) return;
    const onShortcut = (event: Event) => {
      const id = (event as CustomEvent<{ id?: unknown }>).detail?.id;
      switch (id) {
        case "themeCycle":
          cycleTheme();
          window.dispatchEvent(new Event(THEME_CHANGED_EVENT));
          break;
        case "viewCharacters":
          setCurrentView("characters");
          break;
        case "viewEditor":
          setCurrentView("editor");
          break;
        case "globalSearch":
          // Only the editor view searches the book: elsewhere it is shown first.
          if (currentView === "editor") {
            window.dispatchEvent(new Event(OPEN_BOOK_SEARCH_EVENT));
          } else {
            setCurrentView("editor");
            setTimeout(() => window.dispatchEvent(new Event(OPEN_BOOK_SEARCH_EVENT)), RESEND_DELAY_MS);
          }
          break;
        case "toggleFullscreen":
        case "toggleMoodboard":
          // The editor view acts on these itself; elsewhere it is shown first, then asked.
          if (currentView !== "editor") {
            setCurrentView("editor");
            setTimeout(() => dispatchShortcut(id), RESEND_DELAY_MS);
          }
          break;
        default:
          break;
      }
    };
    window.addEventListener(SHORTCUT_EVENT, onShortcut);
    return () => window.removeEventListener(SHORTCUT_EVENT, onShortcut);
  }, [project, currentView, setCurrentView]);

  // The editor view, once shown, stays drawn while another view is: going back to the
  // manuscript of a long book then shows what was there instead of drawing its tree and its
  // preview again. Hidden, it holds no listener, timer or observer (its effects are undone as
  // on leaving it, which also hands its pending edits to the book), and no focus: no key typed
  // afterwards reaches it.
  const [editorKeptFor, setEditorKeptFor] = useState<BookProject | null>(null);
  if (project && currentView === "editor" && editorKeptFor !== project) setEditorKeptFor(project);
  const editorKept = project !== null && editorKeptFor === project;
  const editorShown = currentView === "editor";
  const editorColumn = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const active = document.activeElement;
    if (!editorShown && active instanceof HTMLElement && editorColumn.current?.contains(active)) active.blur();
  }, [editorShown]);
  // The same element at each drawing: showing the view again draws none of it anew.
  const keptEditor = useMemo(
    () =>
      EditorView && (
        <Suspense fallback={<ViewLoading />}>
          <EditorView />
        </Suspense>
      ),
    [],
  );

  if (!project) return <BookOpener SecurityPanel={SecurityView} />;
  const View = VIEWS[currentView];
  return (
    <div className="app-shell">
      <Sidebar />
      {!editorShown && (
        <main className="main-content">
          <SaveBar />
          <ReadOnlyFilesNotice />
          <PutOffWritesNotice />
          {View && (
            // Keyed by view: choosing another view in the sidebar leaves a failed one behind.
            <BookErrorBoundary key={currentView}>
              <Suspense fallback={<ViewLoading />}>
                <View />
              </Suspense>
            </BookErrorBoundary>
          )}
        </main>
      )}
      {editorKept && (
        // After the view shown, so that the page's first match of anything is in the view shown.
        <main ref={editorColumn} className="main-content" style={editorShown ? undefined : HIDDEN}>
          {/* A failure is left behind when another view is chosen, as for the other views. */}
          <ReadOnlyFilesNotice />
          <PutOffWritesNotice />
          <BookErrorBoundary resetKey={currentView}>
            <Activity mode={editorShown ? "visible" : "hidden"}>{keptEditor}</Activity>
          </BookErrorBoundary>
        </main>
      )}
      <Suspense fallback={null}>
        <ThesaurusPopup />
      </Suspense>
      <UnwrittenDialogs />
    </div>
  );
}
