// The editor view: where the author writes. The chapter tree, the source editor and the live
// preview side by side in resizable columns, with display options, full-screen writing and the
// save button above them.

import type { EditorView } from "@codemirror/view";
import {
  Activity,
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from "react";
import { HeldBook, useBookFields, useBookStore, type OpenBook } from "../book/BookContext";
import { useDrawnEditorText } from "../book/useDrawnEditorText";
import { NarrativeMatrix } from "../plots/NarrativeMatrix";
import { PlotGantt } from "../plots/PlotGantt";
import { PlotHelpButton } from "../plots/PlotHelpButton";
import { SectionTree } from "../plots/SectionTree";
import {
  DEFAULT_LAYOUT,
  fontStack,
  LAYOUT_LIMITS,
  loadPreviewFont,
  PREVIEW_FONTS,
  readLayout,
  stripTags,
  writeLayout,
  type LayoutNumberField,
  type PreviewLayout,
} from "../book/org";
import { UiLanguageSelect, useI18n } from "../i18n";
import { BookSearchDialog } from "../search/BookSearchDialog";
import { EditorMoodboardPanel } from "../moodboard/MoodboardView";
import { GrammarPanel } from "../lang/grammar/GrammarPanel";
import { useEditorGrammar } from "../lang/grammar/useEditorGrammar";
import { OPEN_BOOK_SEARCH_EVENT, SHORTCUT_EVENT } from "../platform/shortcutEvents";
import { ThemePicker } from "../platform/ThemePicker";
import { showToast } from "../platform/toasts";
import { insertCommentInText } from "./comments";
import { EditLanguageSwitch } from "./EditLanguageSwitch";
import { LivePreview, type PreviewDisplayOptions } from "./LivePreview";
import { OrgEditor } from "./OrgEditor";
import { insertCommentAtCaret } from "./orgEditorSetup";
import "./editor.css";
import {
  fitColumns,
  fontSizeForKey,
  gridColumns,
  loadEditorColumns,
  loadPreviewOptions,
  saveEditorColumns,
  savePreviewOptions,
  type EditorColumns,
} from "./workspaceSettings";

type FullscreenLayout = "code" | "both" | "preview";
type SidePanel = "grammar" | "moodboard" | null;
type PlotPane = "gantt" | "narrative" | "preview";

export function ColumnResizer({ onDrag }: { onDrag: (delta: number) => void }) {
  const dragRef = useRef(onDrag);
  dragRef.current = onDrag;
  const stop = useRef<(() => void) | null>(null);
  useEffect(() => () => stop.current?.(), []);

  const start = (event: ReactMouseEvent) => {
    event.preventDefault();
    let x = event.clientX;
    document.body.classList.add("col-resize-active");
    const move = (moveEvent: MouseEvent) => {
      const delta = moveEvent.clientX - x;
      x = moveEvent.clientX;
      if (delta !== 0) dragRef.current(delta);
    };
    const end = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", end);
      document.body.classList.remove("col-resize-active");
      stop.current = null;
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", end);
    stop.current = end;
  };

  return <div className="col-resizer" role="separator" aria-orientation="vertical" aria-label="Redimensionner la colonne" onMouseDown={start} />;
}

export function FullscreenWritingBar({
  layout,
  onLayoutChange,
  onExit,
}: {
  layout: FullscreenLayout;
  onLayoutChange: (layout: FullscreenLayout) => void;
  onExit: () => void;
}) {
  const choices: [FullscreenLayout, string][] = [
    ["code", "Code"],
    ["both", "Les deux"],
    ["preview", "Aperçu"],
  ];
  return (
    <header className="fullscreen-writing-bar">
      <span className="fs-bar-title">Rédaction plein écran</span>
      <div className="fs-layout-toggle" role="group" aria-label="Disposition">
        {choices.map(([value, label]) => (
          <button
            key={value}
            type="button"
            className={`fs-layout-btn${layout === value ? " active" : ""}`}
            onClick={() => onLayoutChange(value)}
          >
            {label}
          </button>
        ))}
      </div>
      <span className="fs-hint">Échap pour quitter</span>
      <button type="button" className="btn secondary small" onClick={onExit}>
        Quitter
      </button>
    </header>
  );
}

/** The isolated chapter's title: its heading (the scoped text's first line) without stars and tags. */
function scopedTitle(scopedText: string): string {
  const end = scopedText.indexOf("\n");
  const heading = end === -1 ? scopedText : scopedText.slice(0, end);
  return stripTags(heading.replace(/^\*+\s*/, "")).trim();
}

const onManuscript = (book: OpenBook) => book.currentFile === "livre";

/**
 * The manuscript's part of a column (its chapter tree, its preview), kept drawn while the editor
 * shows another file: going back to the manuscript from the plots shows it as it was instead of
 * drawing a long book's tree and chapter again. Hidden, it holds no listener, timer or observer
 * and is drawn for no other file.
 */
function ManuscriptPart({ shown, children }: { shown: boolean; children: ReactNode }) {
  return (
    <Activity mode={shown ? "visible" : "hidden"}>
      <HeldBook holds={onManuscript}>{children}</HeldBook>
    </Activity>
  );
}

/**
 * The view's width when it was last shown: the view shown again starts from it, and is not drawn
 * a second time (a whole chapter and its tree) once it has measured the same width.
 */
let lastViewWidth = 0;

export function EditorWorkspace() {
  const { t } = useI18n();
  const book = useBookFields(
    "editorContent", "editorLineOffset", "scopedHeadingLine", "cursorLine", "currentFile", "bookMetaContent", "isDirty",
  );
  const store = useBookStore();
  const {
    editorContent,
    editorLineOffset,
    scopedHeadingLine,
    cursorLine,
    currentFile,
    bookMetaContent,
    isDirty,
  } = book;
  const { setScopedHeadingLine, goToLine, saveBookMeta, saveCurrent } = store;

  const [sidePanel, setSidePanel] = useState<SidePanel>(null);
  const [searchOpen, setSearchOpen] = useState(false);
  const [previewOnly, setPreviewOnly] = useState(true);
  const [editing, setEditing] = useState(true);
  const [optionsOpen, setOptionsOpen] = useState(false);
  const [previewOptions, setPreviewOptions] = useState<PreviewDisplayOptions>(loadPreviewOptions);
  const [fullScreen, setFullScreen] = useState(false);
  const [fsLayout, setFsLayout] = useState<FullscreenLayout>("both");
  const [columns, setColumns] = useState<EditorColumns>(loadEditorColumns);
  const [plotPane, setPlotPane] = useState<PlotPane>("gantt");
  const isPlots = currentFile === "intrigues";
  const isLivre = currentFile === "livre";
  // Once shown, the manuscript's tree and preview stay drawn while another file is shown; the
  // other files' are drawn for each showing (they are short).
  const [manuscriptKept, setManuscriptKept] = useState(isLivre);
  if (isLivre && !manuscriptKept) setManuscriptKept(true);
  const editorRef = useRef<EditorView | null>(null);

  const layout = useMemo(() => readLayout(bookMetaContent), [bookMetaContent]);
  const sourceShown = fullScreen ? fsLayout !== "preview" : !previewOnly;
  const previewShown = fullScreen ? fsLayout !== "code" : true;
  const shownPanel: SidePanel = fullScreen ? null : sidePanel;
  const grammar = useEditorGrammar(shownPanel === "grammar");

  // What the window's listeners need, always current.
  const live = useRef({ layout, bookMetaContent, previewOnly, fullScreen, sourceShown, cursorLine, editorLineOffset });
  live.current = { layout, bookMetaContent, previewOnly, fullScreen, sourceShown, cursorLine, editorLineOffset };
  const drawnText = useDrawnEditorText();

  const writeLayoutChange = (change: Partial<PreviewLayout>) => {
    const next = { ...live.current.layout, ...change };
    saveBookMeta(writeLayout(live.current.bookMetaContent, next));
  };

  const enterFullScreen = () => {
    setFsLayout(live.current.previewOnly ? "preview" : "both");
    setFullScreen(true);
    setSidePanel(null);
  };

  const toggleMoodboard = () => setSidePanel((panel) => (panel === "moodboard" ? null : "moodboard"));

  const insertComment = () => {
    const { sourceShown: shown, cursorLine: line, editorLineOffset: offset } = live.current;
    if (shown && editorRef.current) {
      insertCommentAtCaret(editorRef.current);
      return;
    }
    const result = insertCommentInText(drawnText.drawn(), Math.max(0, line - offset));
    drawnText.write(result.text);
    goToLine(result.focusLine + offset);
  };
  const changePreviewOption = (key: keyof PreviewDisplayOptions, value: boolean) => {
    const next = { ...previewOptions, [key]: value };
    setPreviewOptions(next);
    savePreviewOptions(next);
  };

  const actions = useRef({ enterFullScreen, toggleMoodboard, insertComment, writeLayoutChange, changePreviewOption, toggleAuto: grammar.toggleAuto });
  actions.current = { enterFullScreen, toggleMoodboard, insertComment, writeLayoutChange, changePreviewOption, toggleAuto: grammar.toggleAuto };

  // The options row's handlers call the latest actions: the row is then drawn again only when
  // what it shows changes, not at each keystroke.
  const rowActions = useMemo(
    () => ({
      onToggleSource: () => setPreviewOnly((only) => !only),
      onToggleEditing: () => setEditing((on) => !on),
      onFullScreen: () => actions.current.enterFullScreen(),
      onToggleGrammar: () => setSidePanel((panel) => (panel === "grammar" ? null : "grammar")),
      onToggleAutoCheck: () => actions.current.toggleAuto(),
      onToggleMoodboard: () => actions.current.toggleMoodboard(),
      onGlobalSearch: () => setSearchOpen(true),
      onComment: () => actions.current.insertComment(),
      onPreviewOption: (key: keyof PreviewDisplayOptions, value: boolean) => actions.current.changePreviewOption(key, value),
      onLayout: (change: Partial<PreviewLayout>) => actions.current.writeLayoutChange(change),
    }),
    [],
  );

  useEffect(() => {
    const onShortcut = (event: Event) => {
      const id = (event as CustomEvent<{ id?: unknown }>).detail?.id;
      if (id === "toggleFullscreen") {
        if (live.current.fullScreen) setFullScreen(false);
        else actions.current.enterFullScreen();
      } else if (id === "toggleMoodboard") actions.current.toggleMoodboard();
      else if (id === "insertComment") actions.current.insertComment();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape" && live.current.fullScreen) {
        event.preventDefault();
        setFullScreen(false);
        return;
      }
      const size = live.current.layout.fontSize;
      const next = fontSizeForKey(event, size, LAYOUT_LIMITS.fontSize);
      if (next === null) return;
      event.preventDefault();
      if (next !== size) actions.current.writeLayoutChange({ fontSize: next });
    };
    const openSearch = () => setSearchOpen(true);
    window.addEventListener(SHORTCUT_EVENT, onShortcut);
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener(OPEN_BOOK_SEARCH_EVENT, openSearch);
    return () => {
      window.removeEventListener(SHORTCUT_EVENT, onShortcut);
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener(OPEN_BOOK_SEARCH_EVENT, openSearch);
    };
  }, []);

  useEffect(() => {
    if (!fullScreen) return;
    document.body.classList.add("writing-fullscreen");
    return () => document.body.classList.remove("writing-fullscreen");
  }, [fullScreen]);

  useEffect(() => {
    loadPreviewFont(layout.fontFamily);
  }, [layout.fontFamily]);

  // The view's width: the columns are fitted to it, so a laptop's screen keeps the preview
  // readable with every column shown.
  const viewRef = useRef<HTMLDivElement>(null);
  const [viewWidth, setViewWidth] = useState(lastViewWidth);
  useLayoutEffect(() => {
    const element = viewRef.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      lastViewWidth = element.clientWidth;
      setViewWidth(lastViewWidth);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  const fitted = fitColumns(columns, fullScreen ? 0 : viewWidth, sourceShown, shownPanel);
  const shownWidths = useRef(fitted);
  shownWidths.current = fitted;

  // A drag moves the separator from where it is shown, which may be short of the stored width.
  const resize = (key: keyof EditorColumns) => (delta: number) =>
    setColumns((current) => saveEditorColumns({ ...current, [key]: shownWidths.current[key] + delta }));

  const viewStyle = {
    "--pv-font-size": `${layout.fontSize}px`,
    "--pv-line-height": String(layout.lineHeight),
    "--pv-margin-x": `${layout.marginX}px`,
    "--pv-margin-y": `${layout.marginY}px`,
    "--pv-font-family": fontStack(layout.fontFamily),
    ...(fullScreen ? {} : { gridTemplateColumns: gridColumns(fitted, sourceShown) }),
    ...(fitted.overlay && fitted.side !== null ? { "--side-overlay-width": `${fitted.side}px` } : {}),
  } as CSSProperties;

  const viewClasses = [
    "editor-view",
    !fullScreen && previewOnly ? "preview-only" : "",
    fullScreen ? `fullscreen fs-${fsLayout}` : "",
    shownPanel === "moodboard" ? "with-moodboard" : shownPanel === "grammar" ? "with-grammar" : "",
    !fullScreen && shownPanel !== null && fitted.overlay ? "side-overlay" : "",
  ]
    .filter(Boolean)
    .join(" ");

  const title = scopedHeadingLine === null ? "" : scopedTitle(editorContent);
  const livePreview = (
    <LivePreview
      editing={editing}
      displayOpts={previewOptions}
      grammarIssues={grammar.previewIssues}
      onGrammarIssueHandled={grammar.check.dismissIssue}
      onGrammarAddWord={grammar.addWord}
    />
  );

  return (
    <div className="editor-workspace">
      {!fullScreen && (
        <div className="editor-top-bar">
          <button
            type="button"
            className={`btn icon-btn ${optionsOpen ? "primary" : "secondary"}`}
            title={t("editorbar.options")}
            aria-label={t("editorbar.options")}
            onClick={() => setOptionsOpen((open) => !open)}
          >
            <i className="fa fa-cog" aria-hidden="true" />
          </button>
          <EditLanguageSwitch />
          {scopedHeadingLine !== null && (
            <div className="scoped-chapter-banner">
              <span className="scoped-chapter-label">
                {t("editorbar.scoped")} {title === "" ? t("editorbar.untitled") : <strong>{title}</strong>}
              </span>
              <button type="button" className="btn secondary small" onClick={() => setScopedHeadingLine(null)}>
                {t("editorbar.wholeBook")}
              </button>
            </div>
          )}
          {optionsOpen && (
            <OptionsRow
              {...rowActions}
              isLivre={isLivre}
              sourceShown={!previewOnly}
              editing={editing}
              sidePanel={sidePanel}
              previewOptions={previewOptions}
              layout={layout}
              grammarCount={grammar.check.issues.length}
              grammarCoverage={grammar.coverageText}
              autoCheck={grammar.settings.auto}
              grammarEngine={grammar.engine}
            />
          )}
          {isPlots && <PlotPaneSwitch pane={plotPane} onChange={setPlotPane} />}
          <div className="editor-top-bar-actions">
            {isPlots && <PlotHelpButton />}
            <button
              type="button"
              className="btn secondary small save-btn"
              disabled={!isDirty}
              // A manual save that fails must say so: the author believes the text is safe.
              onClick={() => saveCurrent().catch((error: unknown) => showToast(String(error), "error"))}
            >
              {t("common.save")}
            </button>
          </div>
        </div>
      )}
      <div ref={viewRef} className={viewClasses} style={viewStyle}>
        {fullScreen ? (
          <FullscreenWritingBar layout={fsLayout} onLayoutChange={setFsLayout} onExit={() => setFullScreen(false)} />
        ) : (
          <>
            <div className="section-tree-col">
              {/* The file shown comes first: the page's first match of anything is in it. */}
              {!isLivre && <SectionTree />}
              {manuscriptKept && (
                <ManuscriptPart shown={isLivre}>
                  <SectionTree />
                </ManuscriptPart>
              )}
            </div>
            <ColumnResizer onDrag={resize("tree")} />
          </>
        )}
        {sourceShown && (
          <div className="editor-main-col">
            <OrgEditor grammarLint={grammar.lint} onEditorReady={(view) => (editorRef.current = view)} />
          </div>
        )}
        {sourceShown && !fullScreen && previewShown && <ColumnResizer onDrag={resize("editor")} />}
        {previewShown &&
          !isLivre &&
          (isPlots && plotPane === "gantt" ? (
            <PlotGantt />
          ) : isPlots && plotPane === "narrative" ? (
            <NarrativeMatrix />
          ) : (
            livePreview
          ))}
        {previewShown && manuscriptKept && <ManuscriptPart shown={isLivre}>{livePreview}</ManuscriptPart>}
        {shownPanel === "moodboard" && <EditorMoodboardPanel onClose={() => setSidePanel(null)} />}
        {shownPanel === "grammar" && (
          <aside className="side-panel-slot">
            <GrammarPanel
              issues={grammar.check.issues}
              loading={grammar.check.loading}
              error={grammar.check.error}
              lastCheckedAt={grammar.check.lastCheckedAt}
              onRunCheck={grammar.check.runCheck}
              onApplyFix={grammar.applyFixFromPanel}
              onGoToIssue={grammar.goToIssue}
              onClear={grammar.check.clearIssues}
              engine={grammar.engine}
              onAddWord={grammar.addWord}
              coverage={grammar.coverageText}
            />
          </aside>
        )}
      </div>
      <BookSearchDialog open={searchOpen} onClose={() => setSearchOpen(false)} />
    </div>
  );
}

const PLOT_PANES: [PlotPane, string, string | null][] = [
  ["gantt", "gantt.title", "fa-tasks"],
  ["narrative", "narrative.title", "fa-book"],
  ["preview", "preview.title", null],
];

function PlotPaneSwitch({ pane, onChange }: { pane: PlotPane; onChange: (pane: PlotPane) => void }) {
  const { t } = useI18n();
  return (
    <div className="plot-pane-switch" role="group" aria-label={t("gantt.paneLabel")}>
      {PLOT_PANES.map(([id, label, icon]) => (
        <button
          type="button"
          key={id}
          className={`btn small ${pane === id ? "primary" : "secondary"}`}
          aria-pressed={pane === id}
          onClick={() => onChange(id)}
        >
          {icon && <i className={`fa ${icon}`} aria-hidden="true" />}
          {icon ? ` ${t(label)}` : t(label)}
        </button>
      ))}
    </div>
  );
}

interface OptionsRowProps {
  isLivre: boolean;
  sourceShown: boolean;
  editing: boolean;
  sidePanel: SidePanel;
  previewOptions: PreviewDisplayOptions;
  layout: PreviewLayout;
  onToggleSource: () => void;
  onToggleEditing: () => void;
  onFullScreen: () => void;
  onToggleGrammar: () => void;
  grammarCount: number;
  /** Which text the count covers. */
  grammarCoverage: string;
  autoCheck: boolean;
  grammarEngine: string;
  onToggleAutoCheck: () => void;
  onToggleMoodboard: () => void;
  onGlobalSearch: () => void;
  onComment: () => void;
  onPreviewOption: (key: keyof PreviewDisplayOptions, value: boolean) => void;
  onLayout: (change: Partial<PreviewLayout>) => void;
}

const LAYOUT_FIELDS: [LayoutNumberField, string, (value: number) => string][] = [
  ["fontSize", "editorbar.fontSize", (value) => `${value} px`],
  ["lineHeight", "editorbar.lineHeight", (value) => value.toFixed(2)],
  ["marginX", "editorbar.marginX", (value) => `${value} px`],
  ["marginY", "editorbar.marginY", (value) => `${value} px`],
];

const PREVIEW_TOGGLES: [keyof PreviewDisplayOptions, string, string][] = [
  ["showTitleTags", "editorbar.tagsTitle", "editorbar.tags"],
  ["showComments", "editorbar.commentsTitle", "editorbar.comments"],
  ["linkCharacters", "editorbar.charactersTitle", "editorbar.characters"],
  ["characterOverlay", "editorbar.overlayTitle", "editorbar.overlay"],
];

const OptionsRow = memo(function OptionsRow(props: OptionsRowProps) {
  const { t } = useI18n();
  const { layout, onLayout } = props;
  const [font, setFont] = useState(layout.fontFamily);
  useEffect(() => setFont(layout.fontFamily), [layout.fontFamily]);
  const toggleClass = (on: boolean) => `btn small ${on ? "primary" : "secondary"}`;

  return (
    <div className="editor-options-row">
      <UiLanguageSelect />
      {props.isLivre && <ThemePicker />}
      <button
        type="button"
        className={toggleClass(props.sourceShown)}
        aria-pressed={props.sourceShown}
        title={t("editorbar.codeTitle")}
        onClick={props.onToggleSource}
      >
        {props.sourceShown ? t("editorbar.hideCode") : t("editorbar.showCode")}
      </button>
      <button type="button" className={toggleClass(props.editing)} title={t("editorbar.editTitle")} onClick={props.onToggleEditing}>
        {props.editing ? t("editorbar.stopEditing") : t("editorbar.editPreview")}
      </button>
      <button type="button" className="btn secondary small" onClick={props.onFullScreen}>
        {t("editorbar.fullscreen")}
      </button>
      <button type="button" className={toggleClass(props.sidePanel === "grammar")} onClick={props.onToggleGrammar}>
        {t("editorbar.corrections")}
        {props.grammarCount > 0 && (
          <span className="grammar-count-badge" title={props.grammarCoverage || undefined}>
            {props.grammarCount}
          </span>
        )}
      </button>
      <button
        type="button"
        className={toggleClass(props.autoCheck)}
        aria-pressed={props.autoCheck}
        title={t("editorbar.autoCheckTitle", { engine: props.grammarEngine })}
        onClick={props.onToggleAutoCheck}
      >
        {t("editorbar.autoCheck")}
      </button>
      <button type="button" className={toggleClass(props.sidePanel === "moodboard")} onClick={props.onToggleMoodboard}>
        {t("editorbar.moodboard")}
      </button>
      <button type="button" className="btn secondary small" onClick={props.onGlobalSearch}>
        {t("editorbar.globalSearch")}
      </button>
      {props.sourceShown && (
        <button type="button" className="btn secondary small" title={t("editorbar.commentTitle")} onClick={props.onComment}>
          {t("editorbar.comment")}
        </button>
      )}
      <span className="options-sep" />
      {PREVIEW_TOGGLES.map(([key, tooltip, label]) => (
        <label key={key} className="preview-toggle" title={t(tooltip)}>
          <input type="checkbox" checked={props.previewOptions[key]} onChange={(event) => props.onPreviewOption(key, event.target.checked)} />
          {t(label)}
        </label>
      ))}
      <span className="options-sep" />
      <div className="editor-layout-controls" title={t("editorbar.layoutTitle")}>
        {LAYOUT_FIELDS.map(([field, label, show]) => (
          <label key={field}>
            {t(label)}
            <input
              type="range"
              min={LAYOUT_LIMITS[field].min}
              max={LAYOUT_LIMITS[field].max}
              step={LAYOUT_LIMITS[field].step}
              value={layout[field]}
              onChange={(event) => onLayout({ [field]: Number(event.target.value) })}
            />
            <output>{show(layout[field])}</output>
          </label>
        ))}
        <label>
          {t("editorbar.font")}
          <input
            type="text"
            className="preview-font-input"
            list="preview-font-list"
            placeholder={t("editorbar.fontDefault")}
            title={t("editorbar.fontTitle")}
            style={{ fontFamily: fontStack(font) }}
            value={font}
            onChange={(event) => {
              setFont(event.target.value);
              const typed = event.target.value.trim();
              if (PREVIEW_FONTS.some((candidate) => candidate.name === typed)) onLayout({ fontFamily: typed });
            }}
            onBlur={() => {
              const typed = font.trim();
              if (typed !== layout.fontFamily) onLayout({ fontFamily: typed });
            }}
            onKeyDown={(event) => {
              if (event.key === "Enter") (event.target as HTMLInputElement).blur();
            }}
          />
        </label>
        <datalist id="preview-font-list">
          {PREVIEW_FONTS.map((candidate) => (
            <option key={candidate.name} value={candidate.name} />
          ))}
        </datalist>
        <button type="button" className="btn secondary small" onClick={() => onLayout({ ...DEFAULT_LAYOUT })}>
          {t("editorbar.reset")}
        </button>
      </div>
    </div>
  );
});
