// The plot timeline: the plots of intrigues.org as bars over numbered steps, with arrows for the
// links between plots. Bars are moved and stretched with the pointer, links drawn from a bar's
// dot to another plot; every change is written into the text as heading properties.

import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useBook, useBookStore } from "../book/BookContext";
import { useI18n } from "../i18n";
import { focusInTextField, PlotNames, useScrollWindow, ZoomButtons } from "./plotFrame";
import {
  addPlotLink,
  effectiveRange,
  parsePlotRows,
  plotColours,
  removePlotLink,
  rowsByKey,
  setPlotSteps,
  type EffectiveRange,
  type PlotRow,
  type StepRange,
} from "./plotRows";
import {
  BAR_HEIGHT,
  BAR_TOP,
  barGeometry,
  canvasHeight,
  countClass,
  DEFAULT_STEP_WIDTH,
  draggedRange,
  HEADER_HEIGHT,
  lastStepOf,
  linkCurves,
  MAX_STEP_WIDTH,
  MIN_STEP_WIDTH,
  ROW_HEIGHT,
  rowCentre,
  runningCounts,
  stepDelta,
  stepLabelEvery,
  visibleColumns,
  zoomed,
  type BarDragMode,
} from "./timelineLayout";
import "./plots.css";

interface BarDrag {
  key: string;
  mode: BarDragMode;
  startX: number;
  initial: StepRange;
  current: StepRange;
}

interface LinkDrag {
  sourceKey: string;
  x: number;
  y: number;
}

interface SelectedLink {
  sourceKey: string;
  targetId: string;
}

export function PlotGantt() {
  const { t } = useI18n();
  const { content } = useBook();
  const { setContent, goToLine } = useBookStore();
  const [stepWidth, setStepWidth] = useState(DEFAULT_STEP_WIDTH);
  const [barDrag, setBarDrag] = useState<BarDrag | null>(null);
  const [linkDrag, setLinkDrag] = useState<LinkDrag | null>(null);
  const [hoverStep, setHoverStep] = useState<number | null>(null);
  const [selected, setSelected] = useState<SelectedLink | null>(null);
  const scroll = useScrollWindow();
  const canvas = useRef<HTMLDivElement | null>(null);
  // A drag still running when the view goes away ends without writing anything.
  const stopDrag = useRef<(() => void) | null>(null);
  useEffect(() => () => stopDrag.current?.(), []);

  /** Follows the pointer over the whole window until it is released. */
  const followPointer = (move: (event: PointerEvent) => void, release: (event: PointerEvent) => void) => {
    stopDrag.current?.();
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      stopDrag.current = null;
    };
    const end = (event: PointerEvent) => {
      stop();
      release(event);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    stopDrag.current = stop;
  };

  const rows = useMemo(() => parsePlotRows(content), [content]);
  const byKey = useMemo(() => rowsByKey(rows), [rows]);
  const colours = useMemo(() => plotColours(rows), [rows]);
  const lastStep = useMemo(() => lastStepOf(rows), [rows]);
  const counts = useMemo(() => runningCounts(rows, lastStep), [rows, lastStep]);
  const ranges = useMemo(() => {
    const map = new Map<string, EffectiveRange | null>();
    for (const row of rows) map.set(row.key, effectiveRange(row, byKey));
    if (barDrag) map.set(barDrag.key, { ...barDrag.current, inherited: false });
    return map;
  }, [rows, byKey, barDrag]);
  const curves = useMemo(() => linkCurves(rows, ranges, stepWidth, lastStep), [rows, ranges, stepWidth, lastStep]);

  // Edits always apply to the text of the moment the pointer is released.
  const live = useRef({ content, rows, selected });
  live.current = { content, rows, selected };

  const deleteSelected = () => {
    const { content: text, rows: current, selected: link } = live.current;
    if (!link) return;
    const row = current.find((candidate) => candidate.key === link.sourceKey);
    setSelected(null);
    if (row) setContent(removePlotLink(text, row, link.targetId));
  };
  const deleteRef = useRef(deleteSelected);
  deleteRef.current = deleteSelected;

  useEffect(() => {
    if (!selected) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        setSelected(null);
        return;
      }
      if (event.key !== "Delete" && event.key !== "Backspace") return;
      // Typing in the source editor or a field must never delete a link.
      if (focusInTextField(event.target)) return;
      event.preventDefault();
      deleteRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [selected]);

  const canvasPoint = (clientX: number, clientY: number) => {
    const box = canvas.current?.getBoundingClientRect();
    return { x: clientX - (box?.left ?? 0), y: clientY - (box?.top ?? 0) };
  };

  const startBarDrag = (event: ReactPointerEvent, row: PlotRow, mode: BarDragMode) => {
    const range = ranges.get(row.key);
    if (!range || event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    setSelected(null);
    const initial = { start: range.start, end: range.end };
    const startX = event.clientX;
    const width = stepWidth;
    let current = initial;
    setBarDrag({ key: row.key, mode, startX, initial, current });
    const move = (moveEvent: PointerEvent) => {
      const next = draggedRange(initial, mode, stepDelta(moveEvent.clientX, startX, width));
      if (next.start === current.start && next.end === current.end) return;
      current = next;
      setBarDrag({ key: row.key, mode, startX, initial, current });
    };
    followPointer(move, (upEvent) => {
      setBarDrag(null);
      if (upEvent.type !== "pointerup" || (current.start === initial.start && current.end === initial.end)) return;
      setContent(setPlotSteps(live.current.content, row, current.start, current.end));
    });
  };

  const startLinkDrag = (event: ReactPointerEvent, row: PlotRow) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    setSelected(null);
    setLinkDrag({ sourceKey: row.key, ...canvasPoint(event.clientX, event.clientY) });
    const move = (moveEvent: PointerEvent) => setLinkDrag({ sourceKey: row.key, ...canvasPoint(moveEvent.clientX, moveEvent.clientY) });
    followPointer(move, (upEvent) => {
      setLinkDrag(null);
      if (upEvent.type !== "pointerup") return;
      const under = document.elementFromPoint(upEvent.clientX, upEvent.clientY)?.closest("[data-gantt-key]");
      const targetKey = under?.getAttribute("data-gantt-key");
      if (!targetKey || targetKey === row.key) return;
      const { content: text, rows: current } = live.current;
      const target = current.find((candidate) => candidate.key === targetKey);
      if (target) setContent(addPlotLink(text, row, target));
    });
  };

  if (rows.length === 0) {
    return <div className="plot-gantt empty">{t("gantt.empty")}</div>;
  }

  const width = (lastStep + 1) * stepWidth;
  const height = canvasHeight(rows.length);
  const { first, last } = visibleColumns(scroll.view.left, scroll.view.width, stepWidth, lastStep + 1);
  const labelEvery = stepLabelEvery(stepWidth);
  const steps: number[] = [];
  for (let step = first; step <= last; step++) steps.push(step);
  const draft = linkDrag ? draftLine(linkDrag, rows, ranges, stepWidth, lastStep) : null;

  return (
    <div className="plot-gantt">
      <div className="plot-gantt-toolbar">
        <span className="plot-gantt-title">{t("gantt.title")}</span>
        <span className="plot-gantt-hint">{t("gantt.hint")}</span>
        {selected && (
          <button type="button" className="btn secondary small" onClick={deleteSelected}>
            {t("gantt.deleteLink")}
          </button>
        )}
        <ZoomButtons onZoom={(direction) => setStepWidth((was) => zoomed(was, direction, MIN_STEP_WIDTH, MAX_STEP_WIDTH))} />
      </div>
      <div className="plot-gantt-body">
        <PlotNames rows={rows} colours={colours} onGo={(row) => goToLine(row.lineStart)} />
        <div
          ref={scroll.ref}
          className={`plot-gantt-timeline${barDrag || linkDrag ? " dragging" : ""}`}
          onScroll={scroll.onScroll}
          onPointerMove={(event) => {
            const { x } = canvasPoint(event.clientX, event.clientY);
            const step = Math.floor(x / stepWidth);
            setHoverStep(step >= 0 && step <= lastStep ? step : null);
          }}
          onPointerLeave={() => setHoverStep(null)}
        >
          <div ref={canvas} className="plot-gantt-canvas" style={{ width, height }}>
            <div className="plot-gantt-header" style={{ height: HEADER_HEIGHT }}>
              {steps.map((step) => {
                const count = counts[step];
                return (
                  <div
                    key={step}
                    className={`plot-gantt-step${hoverStep === step ? " hover" : ""}`}
                    style={{ left: step * stepWidth, width: stepWidth }}
                    title={t("gantt.concurrent", { step, count })}
                  >
                    {step % labelEvery === 0 && <span className="plot-gantt-step-no">{step}</span>}
                    {count > 0 && stepWidth >= 16 && <span className={`plot-gantt-step-count ${countClass(count)}`}>{count}</span>}
                  </div>
                );
              })}
            </div>
            {hoverStep !== null && <div className="plot-gantt-cursor" style={{ left: hoverStep * stepWidth, width: stepWidth, height }} />}
            {rows.map((row, index) => (
              <GanttRow
                key={row.key}
                row={row}
                top={HEADER_HEIGHT + index * ROW_HEIGHT}
                range={ranges.get(row.key) ?? null}
                colour={colours.get(row.key) ?? ""}
                stepWidth={stepWidth}
                lastStep={lastStep}
                active={barDrag?.key === row.key}
                addAt={hoverStep ?? 0}
                onBarDrag={startBarDrag}
                onLinkDrag={startLinkDrag}
                onAddRange={(step) => setContent(setPlotSteps(live.current.content, row, step, step + 2))}
              />
            ))}
            <svg className="plot-gantt-links" width={width} height={height}>
              <defs>
                <marker id="gantt-arrow" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" orient="auto-start-reverse">
                  <path d="M 0 0 L 10 5 L 0 10 z" />
                </marker>
              </defs>
              {curves.map((curve) => {
                const isSelected = selected?.sourceKey === curve.sourceKey && selected.targetId === curve.targetId;
                return (
                  <g
                    key={`${curve.sourceKey}>${curve.targetId}`}
                    className={`plot-gantt-link${isSelected ? " selected" : ""}`}
                    onClick={() => setSelected({ sourceKey: curve.sourceKey, targetId: curve.targetId })}
                  >
                    <path className="hit" d={curve.path} />
                    <path className="line" d={curve.path} markerEnd="url(#gantt-arrow)" />
                  </g>
                );
              })}
              {draft && <line className="plot-gantt-link-draft" {...draft} markerEnd="url(#gantt-arrow)" />}
            </svg>
          </div>
        </div>
      </div>
    </div>
  );
}

function draftLine(drag: LinkDrag, rows: readonly PlotRow[], ranges: ReadonlyMap<string, EffectiveRange | null>, stepWidth: number, lastStep: number) {
  const index = rows.findIndex((row) => row.key === drag.sourceKey);
  const range = ranges.get(drag.sourceKey);
  if (index < 0 || !range) return null;
  return { x1: (Math.min(range.end, lastStep) + 1) * stepWidth + 8, y1: rowCentre(index), x2: drag.x, y2: drag.y };
}

interface GanttRowProps {
  row: PlotRow;
  top: number;
  range: EffectiveRange | null;
  colour: string;
  stepWidth: number;
  lastStep: number;
  active: boolean;
  addAt: number;
  onBarDrag: (event: ReactPointerEvent, row: PlotRow, mode: BarDragMode) => void;
  onLinkDrag: (event: ReactPointerEvent, row: PlotRow) => void;
  onAddRange: (step: number) => void;
}

function GanttRow({ row, top, range, colour, stepWidth, lastStep, active, addAt, onBarDrag, onLinkDrag, onAddRange }: GanttRowProps) {
  const { t } = useI18n();
  const geometry = range ? barGeometry(range, stepWidth, lastStep) : null;
  return (
    <div className="plot-gantt-row" data-gantt-key={row.key} style={{ top, height: ROW_HEIGHT }}>
      {range && geometry && (
        <div
          className={`plot-gantt-bar${range.inherited ? " inherited" : ""}${active ? " active" : ""}`}
          data-gantt-key={row.key}
          style={{ left: geometry.left, width: geometry.width, top: BAR_TOP, height: BAR_HEIGHT, ["--bar-color" as string]: colour }}
          title={
            range.inherited
              ? t("gantt.inheritedTitle", { name: row.name })
              : t("gantt.barTitle", { name: row.name, start: range.start, end: range.end })
          }
          onPointerDown={(event) => onBarDrag(event, row, "move")}
        >
          <span className="plot-gantt-handle start" onPointerDown={(event) => onBarDrag(event, row, "start")} />
          {geometry.width > 44 && (
            <span className="plot-gantt-bar-range">
              {range.start}–{range.end}
            </span>
          )}
          <span className="plot-gantt-handle end" onPointerDown={(event) => onBarDrag(event, row, "end")} />
          <span className="plot-gantt-connector" title={t("gantt.linkTitle")} onPointerDown={(event) => onLinkDrag(event, row)}>
            ●
          </span>
        </div>
      )}
      {!range && (
        <button
          type="button"
          className="plot-gantt-add"
          style={{ left: Math.min(addAt, lastStep) * stepWidth }}
          onClick={() => onAddRange(Math.min(addAt, lastStep))}
        >
          {t("gantt.setRange")}
        </button>
      )}
    </div>
  );
}
