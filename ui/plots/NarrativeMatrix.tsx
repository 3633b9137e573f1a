// The chapter-by-plot matrix: one row per plot, one column per chapter of the manuscript, a cell
// where the chapter tells the plot. A click on a cell links or unlinks them in the chapter
// heading's properties.

import { useMemo, useRef, useState } from "react";
import { useBook, useBookStore } from "../book/BookContext";
import { useI18n } from "../i18n";
import { cellKind, normalisedTitle, ownPlotTags, parseBookChapters, toggleChapterPlot, type BookChapter, type CellKind } from "./narrativeModel";
import { PlotNames, useScrollWindow, ZoomButtons } from "./plotFrame";
import { ensurePlotIdAt, locateRow, parsePlotRows, plotColours, type PlotRow } from "./plotRows";
import { canvasHeight, chapterLabelEvery, countClass, HEADER_HEIGHT, ROW_HEIGHT, visibleColumns, zoomed } from "./timelineLayout";
import "./plots.css";

const DEFAULT_COLUMN_WIDTH = 22;
const MIN_COLUMN_WIDTH = 6;
const MAX_COLUMN_WIDTH = 60;
const LEGEND: CellKind[] = ["explicit", "tag", "title"];

export function NarrativeMatrix() {
  const { t } = useI18n();
  // The plots text is the file being edited (the original or its translation): ids are written
  // into it with `setContent`, links into the manuscript with `setFileContent`, each text into
  // the file it was read from.
  const { content, livreContent } = useBook();
  const { setContent, setFileContent, navigateToLivreLine, goToLine } = useBookStore();
  const [columnWidth, setColumnWidth] = useState(DEFAULT_COLUMN_WIDTH);
  const [hoverColumn, setHoverColumn] = useState<number | null>(null);
  const scroll = useScrollWindow();

  const rows = useMemo(() => parsePlotRows(content), [content]);
  const colours = useMemo(() => plotColours(rows), [rows]);
  const ownTags = useMemo(() => ownPlotTags(rows), [rows]);
  const titles = useMemo(() => rows.map((row) => normalisedTitle(row.rawTitle)), [rows]);
  const chapters = useMemo(() => parseBookChapters(livreContent), [livreContent]);

  const live = useRef({ content, livreContent });
  live.current = { content, livreContent };

  if (rows.length === 0 || chapters.length === 0) {
    return <div className="plot-gantt empty">{t("narrative.empty")}</div>;
  }

  const { first, last } = visibleColumns(scroll.view.left, scroll.view.width, columnWidth, chapters.length);
  // Kinds are worked out for the drawn columns and their neighbours only: a long manuscript
  // costs no more than a short one once the view is drawn.
  const kinds = new Map<number, (CellKind | null)[]>();
  const kindsAt = (column: number): (CellKind | null)[] => {
    let columnKinds = kinds.get(column);
    if (!columnKinds) {
      const chapter = chapters[column];
      columnKinds = chapter ? rows.map((row, r) => cellKind(chapter, row, ownTags.get(row.key) ?? [], titles[r])) : rows.map(() => null);
      kinds.set(column, columnKinds);
    }
    return columnKinds;
  };
  const columns: number[] = [];
  for (let column = first; column <= last; column++) columns.push(column);
  const labelEvery = chapterLabelEvery(columnWidth);
  const width = chapters.length * columnWidth;
  const height = canvasHeight(rows.length);

  const toggle = (row: PlotRow, chapter: BookChapter) => {
    const { content: plotsText, livreContent: livre } = live.current;
    const line = locateRow(plotsText, row);
    if (line < 0) return;
    const ensured = ensurePlotIdAt(plotsText, line);
    if (ensured.id === "") return;
    if (ensured.text !== plotsText) setContent(ensured.text);
    setFileContent("livre", toggleChapterPlot(livre, chapter, ensured.id, row.name));
  };

  return (
    <div className="plot-gantt plot-narrative">
      <div className="plot-gantt-toolbar">
        <span className="plot-gantt-title">{t("narrative.title")}</span>
        <span className="plot-gantt-hint">{t("narrative.hint")}</span>
        <span className="plot-narrative-legend">
          {LEGEND.map((kind) => (
            <span key={kind}>
              <span className={`cell ${kind}`} /> {t(`narrative.kind.${kind}`)}
            </span>
          ))}
        </span>
        <ZoomButtons onZoom={(direction) => setColumnWidth((was) => zoomed(was, direction, MIN_COLUMN_WIDTH, MAX_COLUMN_WIDTH))} />
      </div>
      <div className="plot-gantt-body">
        <PlotNames rows={rows} colours={colours} onGo={(row) => goToLine(row.lineStart)} />
        <div ref={scroll.ref} className="plot-gantt-timeline" onScroll={scroll.onScroll} onPointerLeave={() => setHoverColumn(null)}>
          <div className="plot-gantt-canvas" style={{ width, height }}>
            <div className="plot-gantt-header" style={{ height: HEADER_HEIGHT }}>
              {columns.map((column) => {
                const chapter = chapters[column];
                const count = kindsAt(column).filter((kind) => kind !== null).length;
                return (
                  <button
                    type="button"
                    key={column}
                    className={`plot-gantt-step plot-narrative-chapter${hoverColumn === column ? " hover" : ""}`}
                    style={{ left: column * columnWidth, width: columnWidth }}
                    title={t("narrative.chapterTitle", { n: chapter.index, title: chapter.title, count })}
                    onPointerEnter={() => setHoverColumn(column)}
                    onClick={() => navigateToLivreLine(chapter.lineStart)}
                  >
                    {chapter.index % labelEvery === 0 && <span className="plot-gantt-step-no">{chapter.index}</span>}
                    {count > 0 && columnWidth >= 14 && <span className={`plot-gantt-step-count ${countClass(count)}`}>{count}</span>}
                  </button>
                );
              })}
            </div>
            {hoverColumn !== null && <div className="plot-gantt-cursor" style={{ left: hoverColumn * columnWidth, width: columnWidth, height }} />}
            {rows.map((row, r) => (
              <div key={row.key} className="plot-gantt-row" data-gantt-key={row.key} style={{ top: HEADER_HEIGHT + r * ROW_HEIGHT, height: ROW_HEIGHT }}>
                {columns.map((column) => {
                  const chapter = chapters[column];
                  const kind = kindsAt(column)[r];
                  const joinLeft = kind !== null && column > 0 && kindsAt(column - 1)[r] !== null;
                  const joinRight = kind !== null && column + 1 < chapters.length && kindsAt(column + 1)[r] !== null;
                  const classes = ["plot-narrative-cell", kind ?? "none", joinLeft ? "join-left" : "", joinRight ? "join-right" : ""].filter(Boolean).join(" ");
                  return (
                    <button
                      type="button"
                      key={column}
                      className={classes}
                      data-chapter={chapter.index}
                      style={{ left: column * columnWidth, width: columnWidth, ["--bar-color" as string]: colours.get(row.key) }}
                      title={t(`narrative.cell.${kind ?? "none"}`, { name: row.name, n: chapter.index, title: chapter.title })}
                      onPointerEnter={() => setHoverColumn(column)}
                      onClick={() => toggle(row, chapter)}
                    />
                  );
                })}
              </div>
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}
