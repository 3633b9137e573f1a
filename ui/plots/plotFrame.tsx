// Pieces shared by the plot timeline and the chapter-by-plot matrix: the names column, the zoom
// buttons and the horizontal window of the scrolling grid.

import { useCallback, useEffect, useState } from "react";
import { useI18n } from "../i18n";
import type { PlotRow } from "./plotRows";
import { HEADER_HEIGHT, ROW_HEIGHT } from "./timelineLayout";

export function PlotNames({ rows, colours, onGo }: { rows: readonly PlotRow[]; colours: ReadonlyMap<string, string>; onGo: (row: PlotRow) => void }) {
  const { t } = useI18n();
  return (
    <div className="plot-gantt-names" style={{ paddingTop: HEADER_HEIGHT }}>
      {rows.map((row) => (
        <button
          type="button"
          key={row.key}
          className={`plot-gantt-name level-${Math.min(4, row.level)}`}
          style={{ height: ROW_HEIGHT, paddingLeft: `calc(0.5rem + ${(row.level - 1) * 0.9}rem)` }}
          title={`${row.name} — ${t("gantt.goToLine")}`}
          data-gantt-key={row.key}
          onClick={() => onGo(row)}
        >
          <span className="plot-gantt-swatch" style={{ background: colours.get(row.key) }} />
          <span className="plot-gantt-name-text">{row.name}</span>
        </button>
      ))}
    </div>
  );
}

export function ZoomButtons({ onZoom }: { onZoom: (direction: 1 | -1) => void }) {
  const { t } = useI18n();
  return (
    <div className="plot-gantt-zoom">
      <button type="button" className="btn secondary small" title={t("gantt.zoomOut")} aria-label={t("gantt.zoomOut")} onClick={() => onZoom(-1)}>
        −
      </button>
      <button type="button" className="btn secondary small" title={t("gantt.zoomIn")} aria-label={t("gantt.zoomIn")} onClick={() => onZoom(1)}>
        +
      </button>
    </div>
  );
}

/** The scrolling pane's horizontal position and width, followed as it scrolls and resizes. */
export function useScrollWindow() {
  const [pane, setPane] = useState<HTMLDivElement | null>(null);
  const [view, setView] = useState({ left: 0, width: 0 });
  const measure = useCallback(() => {
    if (!pane) return;
    setView((was) => (was.left === pane.scrollLeft && was.width === pane.clientWidth ? was : { left: pane.scrollLeft, width: pane.clientWidth }));
  }, [pane]);
  useEffect(() => {
    if (!pane) return;
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(pane);
    return () => observer.disconnect();
  }, [pane, measure]);
  return { ref: setPane, pane, view, onScroll: measure };
}

/** Whether keys typed now go to a text field (an input, the source editor, the editable preview). */
export function focusInTextField(target: EventTarget | null): boolean {
  const element = (target instanceof Element ? target : null) ?? document.activeElement;
  if (!element) return false;
  if (element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) return true;
  if (element instanceof HTMLInputElement) {
    return !["button", "checkbox", "radio", "range", "color", "file", "submit", "reset", "image"].includes(element.type);
  }
  return element instanceof HTMLElement && (element.isContentEditable || element.closest("[contenteditable='true'], [contenteditable='']") !== null);
}
