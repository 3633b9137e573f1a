// The chapter tree: the headings of the file being edited, a click to work on one chapter alone,
// drag and drop to reorder (and, in the plots file, to nest one plot in another), and the link
// pickers between the manuscript's chapters and the plots.

import {
  closestCenter,
  DndContext,
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragMoveEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { SortableContext, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { memo, useEffect, useMemo, useRef, useState } from "react";
import { useBookFields, useBookStore } from "../book/BookContext";
import {
  bodyThroughFirstDrawer,
  flattenSections,
  livreChapters,
  parsePlotArcs,
  readChapterPlotLinks,
  textBeforeFirstHeading,
  type ListedPlotArc,
  type Section,
} from "../book/org";
import { useI18n } from "../i18n";
import { BookLoader } from "../platform/BookLoader";
import { showToast } from "../platform/toasts";
import { WindowedList } from "../platform/WindowedList";
import { ChapterIntriguePicker, IntrigueChapterPicker, type ChapterLinks } from "./LinkPickers";
import { loadIntrigueMaxDepth } from "./plotDepth";
import { locateRow } from "./plotRows";
import {
  activeRowId,
  dropModeOf,
  moveTreeRow,
  toggleChapterLink,
  togglePlotChapter,
  treeRows,
  type LinkEdit,
  type SectionDropMode,
} from "./sectionTreeModel";
import "./plots.css";

const NO_CHAPTER_LINKS: readonly ChapterLinks[] = [];

/** Pointer travel before a press on a handle becomes a drag: a shorter one is a click. */
const DRAG_DISTANCE = 6;
// One object for every drawing: new options would make new sensors, and every row would be drawn
// again through the drag context.
const POINTER_OPTIONS = { activationConstraint: { distance: DRAG_DISTANCE } };

interface DropTarget {
  id: string;
  mode: SectionDropMode;
}

/** The texts the pickers read and the writers that put each back into the file it came from. */
interface LinkFiles {
  livre: string;
  intrigues: string;
  saveLivre: (text: string) => void;
  saveIntrigue: (text: string) => void;
}

/**
 * Each section's links, kept with the section: the tree drawn anew for the same outline (the
 * editor view shown again) reads none of them a second time.
 */
const linksOfSection = new WeakMap<Section, { ids: string[]; titles: string[] }>();

/** A chapter's own links, read from its heading and body in the settled outline. */
function sectionLinks(section: Section): { ids: string[]; titles: string[] } {
  const kept = linksOfSection.get(section);
  if (kept) return kept;
  // The links stand in the chapter's drawer, which comes before its first scene: neither the
  // scenes' text nor the chapter's own prose is copied (a whole book's chapters at every pause
  // in typing), only the body up to the drawer's end.
  const links = readChapterPlotLinks(`* ${section.rawTitle}\n${bodyThroughFirstDrawer(textBeforeFirstHeading(section.content))}`, 0);
  linksOfSection.set(section, links);
  return links;
}

function sameList<T>(a: readonly T[], b: readonly T[]): boolean {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

/** The row ids drawn last time while the outline's headings are the same ones. */
function useSameIds(next: string[]): string[] {
  const kept = useRef(next);
  if (kept.current !== next && !sameList(kept.current, next)) kept.current = next;
  return kept.current;
}

/**
 * The rows drawn last time, each kept while it draws the same (its text may have changed), and
 * the list itself while every row is kept: a memoised row is then drawn again only when it changed.
 */
function useKeptRows(rows: Section[]): Section[] {
  const kept = useRef(rows);
  const before = kept.current;
  if (before === rows) return rows;
  const merged = rows.map((row, i) => (before[i] !== undefined && sameRow(before[i], row) ? before[i] : row));
  if (!sameList(before, merged)) kept.current = merged;
  return kept.current;
}

type RowLinks = { ids: string[]; titles: string[] };

/** Each chapter's links as drawn last time while they read the same. */
function useSameLinks(next: Map<string, RowLinks>): Map<string, RowLinks> {
  const kept = useRef({ from: next, links: next });
  const before = kept.current;
  if (before.from === next) return before.links;
  const links = new Map<string, RowLinks>();
  for (const [id, read] of next) {
    const old = before.links.get(id);
    links.set(id, old && sameList(old.ids, read.ids) && sameList(old.titles, read.titles) ? old : read);
  }
  kept.current = { from: next, links };
  return links;
}

export function SectionTree() {
  const { t } = useI18n();
  const book = useBookFields(
    "sections", "bookLoading", "sectionsPending", "content", "cursorLine", "scopedHeadingLine", "currentFile",
    "livreContent", "intriguesContent", "editLang",
  );
  const store = useBookStore();
  const {
    sections,
    bookLoading,
    sectionsPending,
    content,
    cursorLine,
    scopedHeadingLine,
    currentFile,
    livreContent,
    intriguesContent,
    editLang,
  } = book;
  const { setContent, goToLine, setScopedHeadingLine, setFileContent } = store;
  const isPlots = currentFile === "intrigues";
  const isLivre = currentFile === "livre";

  // The outline is always the current file's: the book outlines a file shown anew at once.
  const flat = useMemo(() => flattenSections(sections), [sections]);
  const rows = useMemo(() => treeRows(flat, isPlots), [flat, isPlots]);
  // A new list on every drawing would draw every row again through the sortable context: the
  // list is kept while the outline's headings are the same ones (typing in a chapter's text).
  const rowIds = useSameIds(useMemo(() => rows.map((row) => row.id), [rows]));
  const shownRows = useKeptRows(rows);
  const activeId = activeRowId(rows, cursorLine);

  // The file being edited may be a translation: its side of a link is then the translation's
  // text, written back with `setContent`, and never the original's text or path.
  const files: LinkFiles = {
    livre: isLivre ? content : livreContent,
    intrigues: isPlots ? content : intriguesContent,
    saveLivre: isLivre ? setContent : (text) => setFileContent("livre", text),
    saveIntrigue: isPlots && editLang ? setContent : (text) => setFileContent("intrigues", text),
  };
  // Handlers read the texts of the moment through this, so the rows need not be drawn again on
  // every keystroke.
  const live = useRef({ files, content, sections, rows });
  live.current = { files, content, sections, rows };

  const plotsText = files.intrigues;
  const plots = useMemo<ListedPlotArc[]>(
    () => (isPlots || isLivre ? parsePlotArcs(plotsText) : []),
    // In the plots file the rows follow the settled outline, and so do the plots.
    [isPlots ? sections : plotsText, isPlots, isLivre],
  );
  const plotByLine = useMemo(() => new Map(plots.map((plot) => [plot.lineStart, plot])), [plots]);
  const chapterLinks = useMemo<readonly ChapterLinks[]>(
    () =>
      isPlots
        ? livreChapters(livreContent).map((chapter) => ({ chapter, ids: readChapterPlotLinks(livreContent, chapter.lineStart).ids }))
        : NO_CHAPTER_LINKS,
    // Outside the plots file the manuscript's text is not read: a keystroke in it changes nothing here.
    [isPlots, isPlots ? livreContent : null],
  );
  const linksByRow = useSameLinks(
    useMemo(
      () => (isLivre ? new Map(rows.filter((row) => row.level === 2).map((row) => [row.id, sectionLinks(row)])) : new Map()),
      [isLivre, rows],
    ),
  );

  const applyLinkEdit = (edit: LinkEdit | null) => {
    if (!edit) return;
    const { saveLivre, saveIntrigue } = live.current.files;
    saveLivre(edit.livre);
    if (edit.intriguesChanged) saveIntrigue(edit.intrigues);
  };
  const handlers = useRef<SectionHandlers>({
    toggleChapterPlot: (chapter: Section, plotIndex: number) => {
      const { livre, intrigues } = live.current.files;
      applyLinkEdit(toggleChapterLink(livre, intrigues, chapter, plotIndex));
    },
    togglePlotChapter: (plotRow: Section, chapter: Section) => {
      const { livre, intrigues } = live.current.files;
      applyLinkEdit(togglePlotChapter(livre, intrigues, plotRow, chapter));
    },
    scope: (section: Section, scoped: boolean) => {
      // The row may come from an outline older than the text: go to the heading where it is now.
      const line = locateRow(live.current.content, section);
      if (line < 0) return;
      setScopedHeadingLine(scoped ? line : null);
      goToLine(line);
    },
  });

  // The drop handlers read the outline and text of the moment through `live`: the list below
  // keeps the same handlers object and is not drawn again on every keystroke.
  const drops = useRef<DropHandlers>({ move: () => {} });
  drops.current.move = (draggedId: string, targetId: string, mode: SectionDropMode | null) => {
    const current = live.current;
    const dragged = current.rows.find((row) => row.id === draggedId);
    const target = current.rows.find((row) => row.id === targetId);
    if (!dragged || !target) return;
    setScopedHeadingLine(null);
    let plotsMove: { mode: SectionDropMode; maxDepth: number } | null = null;
    if (isPlots) plotsMove = { mode: mode ?? "after", maxDepth: loadIntrigueMaxDepth() };
    const result = moveTreeRow(current.content, current.sections, dragged, target, plotsMove);
    if (result === "refused") {
      showToast(t("sections.moveRefused", { depth: plotsMove?.maxDepth ?? loadIntrigueMaxDepth() }), "error", 7000);
      return;
    }
    if (!result) return;
    setContent(result.text);
    goToLine(result.movedLineStart);
  };

  if (rows.length === 0) {
    if (bookLoading || sectionsPending) {
      return (
        <div className="section-tree empty">
          <BookLoader label={t("loader.sections")} />
        </div>
      );
    }
    return <div className="section-tree empty">Aucune section détectée</div>;
  }

  return (
    <div className="section-tree">
      <div className="tree-label">{isPlots ? t("sections.intriguesLabel") : "Sections (clic · glisser-déposer)"}</div>
      {scopedHeadingLine !== null && (
        <button type="button" className="show-full-book-btn" onClick={() => setScopedHeadingLine(null)}>
          ← Afficher tout le livre
        </button>
      )}
      {isPlots && (
        <div className="panel-hint">
          Glisser un peu vers la droite pour imbriquer une intrigue dans celle survolée, sinon elle se place avant/après.
        </div>
      )}
      <SectionRows
        rows={shownRows}
        rowIds={rowIds}
        activeId={activeId}
        scopedHeadingLine={scopedHeadingLine}
        isPlots={isPlots}
        isLivre={isLivre}
        linksByRow={linksByRow}
        plots={plots}
        plotByLine={plotByLine}
        chapterLinks={chapterLinks}
        handlers={handlers}
        drops={drops}
      />
    </div>
  );
}

interface DropHandlers {
  /** Moves the dragged row next to (or, in the plots file, into) the target row. */
  move: (draggedId: string, targetId: string, mode: SectionDropMode | null) => void;
}

interface SectionRowsProps {
  rows: Section[];
  rowIds: string[];
  activeId: string | null;
  scopedHeadingLine: number | null;
  isPlots: boolean;
  isLivre: boolean;
  linksByRow: Map<string, { ids: string[]; titles: string[] }>;
  plots: readonly ListedPlotArc[];
  plotByLine: Map<number, ListedPlotArc>;
  chapterLinks: readonly ChapterLinks[];
  handlers: { current: SectionHandlers };
  drops: { current: DropHandlers };
}

/** A row's height before it is drawn: one line of title. */
const ESTIMATED_ROW_HEIGHT = 28;
const ROW_GAP = 2;

/**
 * The sortable rows. Every prop stays the same object while the text changes but the outline and
 * the cursor's row do not, so a keystroke draws neither the drag context nor any row again.
 *
 * Only the rows near the visible part are drawn: a long book has thousands of headings, and
 * drawing a sortable row for each held the page for seconds each time the editor view was shown
 * again. A row being dragged stays drawn until it is dropped; rows drawn are the drop targets.
 */
const SectionRows = memo(function SectionRows(props: SectionRowsProps) {
  const { rows, rowIds, activeId, scopedHeadingLine, isPlots, isLivre, linksByRow, plots, plotByLine, chapterLinks } = props;
  const [dropTarget, setDropTarget] = useState<DropTarget | null>(null);
  const [dragged, setDragged] = useState<string | null>(null);
  const sensors = useSensors(useSensor(PointerSensor, POINTER_OPTIONS));
  const indexOf = useMemo(() => new Map(rowIds.map((id, index) => [id, index])), [rowIds]);

  const onDragStart = (event: DragStartEvent) => setDragged(String(event.active.id));

  const onDragMove = (event: DragMoveEvent) => {
    if (!isPlots) return;
    const { active, over } = event;
    const mode = over ? dropModeOf(active.rect.current.translated, over.rect) : null;
    const next = over && mode ? { id: String(over.id), mode } : null;
    setDropTarget((was) => (was?.id === next?.id && was?.mode === next?.mode ? was : next));
  };

  const onDragEnd = (event: DragEndEvent) => {
    setDropTarget(null);
    setDragged(null);
    const { active, over } = event;
    if (!over || over.id === active.id) return;
    const mode = isPlots ? dropModeOf(active.rect.current.translated, over.rect) : null;
    props.drops.current.move(String(active.id), String(over.id), mode);
  };

  const renderRow = (row: Section) => (
    <SectionItem
      section={row}
      active={row.id === activeId}
      scoped={scopedHeadingLine !== null && row.lineStart === scopedHeadingLine}
      indent={(row.level - 1) * (isPlots ? 20 : 12)}
      chapterLinks={isLivre && row.level === 2 ? linksByRow.get(row.id) : undefined}
      plots={plots}
      plot={isPlots ? plotByLine.get(row.lineStart) : undefined}
      livreChapters={chapterLinks}
      dropMode={dropTarget?.id === row.id ? dropTarget.mode : null}
      handlers={props.handlers}
    />
  );

  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      onDragStart={onDragStart}
      onDragMove={onDragMove}
      onDragEnd={onDragEnd}
      onDragCancel={() => {
        setDropTarget(null);
        setDragged(null);
      }}
    >
      <SortableContext items={rowIds} strategy={verticalListSortingStrategy}>
        <WindowedList
          className="section-tree-rows"
          items={rows}
          itemKey={rowKey}
          renderItem={renderRow}
          estimatedHeight={ESTIMATED_ROW_HEIGHT}
          gap={ROW_GAP}
          revealIndex={activeId === null ? null : (indexOf.get(activeId) ?? null)}
          keepIndex={dragged === null ? null : (indexOf.get(dragged) ?? null)}
        />
      </SortableContext>
    </DndContext>
  );
});

const rowKey = (row: Section): string => row.id;

interface SectionHandlers {
  toggleChapterPlot: (chapter: Section, plotIndex: number) => void;
  togglePlotChapter: (plotRow: Section, chapter: Section) => void;
  scope: (section: Section, scoped: boolean) => void;
}

interface SectionItemProps {
  section: Section;
  active: boolean;
  scoped: boolean;
  indent: number;
  /** The chapter's links, for a chapter of the manuscript. */
  chapterLinks?: { ids: string[]; titles: string[] };
  plots: readonly ListedPlotArc[];
  /** The plot whose heading is this row, in the plots file. */
  plot?: ListedPlotArc;
  livreChapters: readonly ChapterLinks[];
  dropMode: SectionDropMode | null;
  handlers: { current: SectionHandlers };
}

/** What a row draws of its section, and what its handlers read of it (a heading's place). */
function sameRow(a: Section, b: Section): boolean {
  return (
    a === b ||
    (a.id === b.id &&
      a.level === b.level &&
      a.title === b.title &&
      a.rawTitle === b.rawTitle &&
      a.lineStart === b.lineStart &&
      a.isComment === b.isComment &&
      a.isAuthorOnly === b.isAuthorOnly &&
      a.isExportTitle === b.isExportTitle)
  );
}

const SectionItem = memo(function SectionItem(props: SectionItemProps) {
  const { section, active, scoped, dropMode, handlers } = props;
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: section.id });
  const element = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    if (active) element.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [active]);

  const classes = [
    "section-item",
    section.isAuthorOnly ? "author-only" : "",
    section.isExportTitle ? "export-title" : "",
    active ? "active" : "",
    scoped ? "scoped" : "",
    dropMode ? `drop-${dropMode}` : "",
    isDragging ? "dragging" : "",
  ]
    .filter(Boolean)
    .join(" ");

  return (
    <div
      ref={(node) => {
        setNodeRef(node);
        element.current = node;
      }}
      className={classes}
      data-section-id={section.id}
      data-line={section.lineStart}
      style={{ paddingLeft: props.indent, transform: CSS.Translate.toString(transform), transition }}
    >
      <span
        ref={setActivatorNodeRef}
        className="drag-handle"
        title="Glisser pour réordonner"
        {...attributes}
        {...listeners}
        onClick={(event) => event.stopPropagation()}
      >
        <i className="fa fa-bars" aria-hidden="true" />
      </span>
      <button
        type="button"
        className="section-row-btn"
        title="Clic : éditer ce chapitre seul · double-clic : tout le livre"
        onClick={() => handlers.current.scope(section, true)}
        onDoubleClick={() => handlers.current.scope(section, false)}
      >
        <span className="section-row-title" title={section.title || undefined}>
          {section.title || "(sans titre)"}
        </span>
        {scoped && <span className="badge scoped-badge">isolé</span>}
        {section.isComment && <span className="badge">commentaire</span>}
      </button>
      {props.chapterLinks && (
        <ChapterIntriguePicker
          sectionTitle={section.title}
          links={props.chapterLinks}
          intrigueEntries={props.plots}
          onToggle={(plotIndex) => handlers.current.toggleChapterPlot(section, plotIndex)}
        />
      )}
      {props.plot && (
        <IntrigueChapterPicker
          intrigueEntry={props.plot}
          livreChapters={props.livreChapters}
          onToggle={(chapter) => handlers.current.togglePlotChapter(section, chapter)}
        />
      )}
    </div>
  );
});
