/**
 * The frame: the start screen without a book; with one, the sidebar, the current view under a
 * save bar, and what the application itself does on keyboard-shortcut actions.
 */
import { lazy, Suspense, useEffect, type ComponentType } from "react";
import { useI18n } from "../i18n";
import { useBookFields } from "../book/BookContext";
import type { ViewId } from "../book/bookTypes";
import { BookOpener } from "../book/opener/BookOpener";
import { BookErrorBoundary } from "./ErrorBoundary";
import { dispatchShortcut, OPEN_BOOK_SEARCH_EVENT, SHORTCUT_EVENT, useGlobalShortcuts } from "./shortcuts";
import { folderHolds } from "../publish/securityForm";
import { Sidebar } from "./Sidebar";
import { showToast } from "./toasts";
import { cycleTheme, THEME_CHANGED_EVENT } from "./themes";

/** Time the editor view is given to mount before an action is sent to it again. */
const RESEND_DELAY_MS = 80;

/**
 * A view whose code is loaded the first time it is shown: the start screen needs none of the
 * editor, the preview or the views, and the page starts lighter without them.
 */
function lazyView<Name extends string>(
  load: () => Promise<Record<Name, ComponentType>>,
  name: Name,
): ComponentType {
  return lazy(async (): Promise<{ default: ComponentType }> => ({ default: (await load())[name] }));
}

/** Mounted once while a book is open; loaded with the book, not with the start screen. */
const ThesaurusPopup = lazyView(() => import("../lang/thesaurus/ThesaurusPopup"), "ThesaurusPopup");

/**
 * The component of each view, one entry per view, each loaded on demand. A view not yet part
 * of the application is absent here and its place stays empty.
 */
const VIEWS: Partial<Record<ViewId, ComponentType>> = {
  editor: lazyView(() => import("../editor/EditorWorkspace"), "EditorWorkspace"),
  dashboard: lazyView(() => import("../book/stats/DashboardView"), "DashboardView"),
  goals: lazyView(() => import("../book/stats/GoalsView"), "GoalsView"),
  characters: lazyView(() => import("../book/characters/CharactersView"), "CharactersView"),
  settings: lazyView(() => import("./SettingsView"), "SettingsView"),
  glossary: lazyView(() => import("../book/notes/GlossaryView"), "GlossaryView"),
  tasks: lazyView(() => import("../book/notes/TasksView"), "TasksView"),
  bibliography: lazyView(() => import("../book/notes/BibliographyView"), "BibliographyView"),
  moodboard: lazyView(() => import("../book/moodboard/MoodboardView"), "MoodboardView"),
  export: lazyView(() => import("../publish/ExportView"), "ExportView"),
  security: lazyView(() => import("../publish/OpenBookSecurityView"), "OpenBookSecurityView"),
  translations: lazyView(() => import("../lang/translations/TranslationsView"), "TranslationsView"),
};

/**
 * What the security view needs for the open book: pending edits are written before an
 * encryption reads the folder and autosave waits until it ends, and a book whose folder the
 * encryption removed is closed without writing anything (a write would bring the plain text
 * back).
 */
export function useOpenBookEncryption() {
  const { project, flushPendingWrites, holdAutosave, closeProject } = useBookFields(
    "project", "flushPendingWrites", "holdAutosave", "closeProject",
  );
  return {
    initialBookPath: project?.path ?? "",
    // Autosave stays off until the encryption ends (the returned function resumes it).
    beforeEncrypt: async () => {
      const resume = holdAutosave();
      try {
        await flushPendingWrites({ reportFailures: false });
      } catch (error) {
        resume();
        throw error;
      }
      return resume;
    },
    // Only a removed folder that held the open book closes it; another folder leaves it open.
    onEncrypted: (_archive: string, sourceDeleted: boolean, folder?: string) => {
      const bookGone = folder === undefined || (project !== null && folderHolds(folder, project.path));
      if (sourceDeleted && bookGone) void closeProject({ discardPendingWrites: true });
    },
  };
}

function SaveBar() {
  const { t } = useI18n();
  const { saveCurrent, flushPendingWrites, isDirty } = useBookFields("saveCurrent", "flushPendingWrites", "isDirty");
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

function ViewLoading() {
  const { t } = useI18n();
  return <div className="view-loading">{t("common.loading")}</div>;
}

export function App() {
  const { project, currentView, setCurrentView } = useBookFields("project", "currentView", "setCurrentView");
  useGlobalShortcuts(project !== null);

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

  if (!project) return <BookOpener />;
  const View = VIEWS[currentView];
  return (
    <div className="app-shell">
      <Sidebar />
      <main className="main-content">
        {currentView !== "editor" && <SaveBar />}
        {View && (
          // Keyed by view: choosing another view in the sidebar leaves a failed one behind.
          <BookErrorBoundary key={currentView}>
            <Suspense fallback={<ViewLoading />}>
              <View />
            </Suspense>
          </BookErrorBoundary>
        )}
      </main>
      <Suspense fallback={null}>
        <ThesaurusPopup />
      </Suspense>
    </div>
  );
}
