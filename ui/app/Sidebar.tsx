/**
 * The left column while a book is open: the book's name, the views, the book's Org files (each
 * with its Emacs button), the book-wide search, the goals block and the footer.
 */
import { memo, useEffect, useState } from "react";
import { UiLanguageSelect, useI18n, type TextKey } from "../i18n";
import { useBookFields, useBookStore, type OpenBook } from "../book/BookContext";
import type { BookStore } from "../book/bookStore";
import type { FileKey, ViewId } from "../book/bookTypes";
import { WordGoalsPanel } from "../statistics/WordGoalsPanel";
import { openInEmacs } from "../platform/commands";
import { ShortcutsDialog } from "./ShortcutsDialog";
import { dispatchShortcut, formatShortcut, loadShortcutBindings, SHORTCUT_EVENT } from "./shortcuts";
import "./sidebar.css";

export const SIDEBAR_VIEWS: readonly { id: Exclude<ViewId, "goals">; icon: string }[] = [
  { id: "editor", icon: "pencil" },
  { id: "dashboard", icon: "bar-chart" },
  { id: "characters", icon: "user" },
  { id: "glossary", icon: "book" },
  { id: "bibliography", icon: "quote-right" },
  { id: "moodboard", icon: "picture-o" },
  { id: "tasks", icon: "check-square-o" },
  { id: "export", icon: "file-text" },
  { id: "translations", icon: "language" },
  { id: "security", icon: "lock" },
  { id: "settings", icon: "sliders" },
];

export const SIDEBAR_FILES: readonly { key: FileKey; icon: string }[] = [
  { key: "livre", icon: "book" },
  { key: "intrigues", icon: "sitemap" },
  { key: "personnages", icon: "users" },
  { key: "notes_intention", icon: "lightbulb-o" },
  { key: "taches", icon: "check-square-o" },
  { key: "glossaire", icon: "list-alt" },
];

export function NavIcon({ name }: { name: string }) {
  return <i className={`fa fa-${name} nav-icon-fa`} aria-hidden="true" />;
}

export function Sidebar() {
  const { project, currentFile, currentView, isDirty, characters } = useBookFields("project", "currentFile", "currentView", "isDirty", "characters");
  const { setCurrentFile, setCurrentView, closeProject } = useBookStore();
  const [shortcutsOpen, setShortcutsOpen] = useState(false);

  useEffect(() => {
    const onShortcut = (event: Event) => {
      if ((event as CustomEvent<{ id?: unknown }>).detail?.id === "openShortcutsHelp") setShortcutsOpen(true);
    };
    window.addEventListener(SHORTCUT_EVENT, onShortcut);
    return () => window.removeEventListener(SHORTCUT_EVENT, onShortcut);
  }, []);

  if (!project) return null;
  // Read at every drawing, so the titles show the combinations saved last; as texts they leave
  // the column as it is while they stay the same.
  const bindings = loadShortcutBindings();
  return (
    <SidebarPanel
      project={project}
      currentFile={currentFile}
      setCurrentFile={setCurrentFile}
      currentView={currentView}
      setCurrentView={setCurrentView}
      isDirty={isDirty}
      characterCount={characters.length}
      closeProject={closeProject}
      searchTitle={formatShortcut(bindings.globalSearch ?? "")}
      shortcutsTitle={formatShortcut(bindings.openShortcutsHelp ?? "")}
      shortcutsOpen={shortcutsOpen}
      setShortcutsOpen={setShortcutsOpen}
    />
  );
}

interface SidebarPanelProps {
  project: NonNullable<OpenBook["project"]>;
  currentFile: OpenBook["currentFile"];
  setCurrentFile: BookStore["setCurrentFile"];
  currentView: OpenBook["currentView"];
  setCurrentView: BookStore["setCurrentView"];
  isDirty: boolean;
  characterCount: number;
  closeProject: BookStore["closeProject"];
  searchTitle: string;
  shortcutsTitle: string;
  /** Held here, above the panel: closing the dialog reads the bindings saved in it again. */
  shortcutsOpen: boolean;
  setShortcutsOpen: (open: boolean) => void;
}

// The book's context changes on every keystroke; the column is drawn again only when what it
// shows does.
const SidebarPanel = memo(function SidebarPanel(props: SidebarPanelProps) {
  const { project, currentFile, setCurrentFile, currentView, setCurrentView, isDirty, characterCount, closeProject, setShortcutsOpen } = props;
  const { t } = useI18n();

  const openFileInEmacs = (path: string) => {
    openInEmacs(path).catch((error: unknown) => window.alert(String(error)));
  };

  return (
    <aside className="sidebar">
      <div className="sidebar-header">
        <img className="app-logo" src="/logo.svg" width={32} height={32} alt="" />
        <div className="sidebar-title-wrap">
          <h1>{project.name}</h1>
          {/* Hidden rather than removed: the first key after a save shows it, and adding it
              made the engine lay out the window around the header. */}
          <span className="dirty-badge" style={isDirty ? undefined : { visibility: "hidden" }}>
            {t("sidebar.unsaved")}
          </span>
        </div>
      </div>

      <nav className="sidebar-nav">
        <div className="nav-label">{t("sidebar.sectionViews")}</div>
        {SIDEBAR_VIEWS.map(({ id, icon }) => (
          <button
            type="button"
            key={id}
            data-view={id}
            className={`nav-btn${currentView === id ? " active" : ""}`}
            onClick={() => setCurrentView(id)}
          >
            <NavIcon name={icon} />
            {t(`views.${id}` as TextKey)}
          </button>
        ))}
      </nav>

      <nav className="sidebar-nav">
        <div className="nav-label">{t("sidebar.sectionFiles")}</div>
        {SIDEBAR_FILES.map(({ key, icon }) => {
          const path = project.files[key];
          if (!path) return null;
          const file = t(`files.${key}` as TextKey);
          const active = currentFile === key && currentView === "editor";
          return (
            <div className="file-nav-row" key={key}>
              <button
                type="button"
                data-file={key}
                className={`nav-btn file-btn${active ? " active" : ""}`}
                onClick={() => {
                  setCurrentFile(key);
                  setCurrentView("editor");
                }}
              >
                <NavIcon name={icon} />
                {file}
              </button>
              <button
                type="button"
                className="emacs-open-btn"
                title={t("sidebar.openInEmacs", { file })}
                aria-label={t("sidebar.emacsLabel", { file })}
                onClick={() => openFileInEmacs(path)}
              >
                <i className="fa fa-external-link" aria-hidden="true" />
              </button>
            </div>
          );
        })}
        <button
          type="button"
          className="nav-btn sidebar-search-btn"
          title={props.searchTitle}
          // The search lives in the editor view; the frame shows that view first when needed.
          onClick={() => dispatchShortcut("globalSearch")}
        >
          <NavIcon name="search" />
          {t("common.search")}
        </button>
      </nav>

      <div className="sidebar-stats">
        <WordGoalsPanel />
        <div className="sidebar-character-count">{t("sidebar.characterCount", { count: characterCount })}</div>
      </div>

      <div className="sidebar-footer">
        <button
          type="button"
          className="nav-btn sidebar-shortcuts-btn"
          title={props.shortcutsTitle}
          onClick={() => setShortcutsOpen(true)}
        >
          <NavIcon name="keyboard-o" />
          {t("sidebar.shortcuts")}
        </button>
        <button type="button" className="nav-btn sidebar-change-book" onClick={() => void closeProject()}>
          <NavIcon name="folder-open" />
          {t("sidebar.changeBook")}
        </button>
        <UiLanguageSelect className="sidebar-lang" />
      </div>

      <ShortcutsDialog open={props.shortcutsOpen} onClose={() => setShortcutsOpen(false)} />
    </aside>
  );
});
