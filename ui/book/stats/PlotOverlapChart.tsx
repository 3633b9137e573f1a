/** How the plots' step ranges overlap: one bar per plot on a common scale of steps. */
import { useMemo, useRef } from "react";
import type { PlotArc } from "../org";
import { useContainerWidth } from "./useContainerWidth";

const BAR_COLOURS = ["#6366f1", "#8b5cf6", "#ec4899", "#f59e0b", "#10b981"];
const MARGIN = { top: 20, right: 20, left: 160 };
const ROW_STEP = 32;
const NAME_GAP = 8;
const NAME_FONT_SIZE = 11;
const NAME_LINE_HEIGHT = 12;
/** A name's lines share the height of its bar; what does not fit ends in an ellipsis. */
const NAME_LINES = 2;
/** What a line of a name holds when the text cannot be measured: about the width of the margin. */
const NAME_LINE_CHARACTERS = 24;
const ELLIPSIS = "…";

export interface OverlapBar {
  /** The plot's whole name, shown when the pointer rests on its row. */
  name: string;
  x: number;
  y: number;
  width: number;
  colour: string;
}

/** Bars of the arcs in the order given; a range written backwards is drawn from its smaller end. */
export function overlapBars(arcs: readonly Pick<PlotArc, "name" | "start" | "end">[], width: number): OverlapBar[] {
  const maxStep = Math.max(1, ...arcs.map((arc) => Math.max(arc.start, arc.end)));
  const span = width - MARGIN.left - MARGIN.right;
  const scale = (step: number) => MARGIN.left + (step / maxStep) * span;
  return arcs.map((arc, k) => {
    const low = Math.min(arc.start, arc.end);
    const high = Math.max(arc.start, arc.end);
    return {
      name: arc.name,
      x: scale(low),
      y: MARGIN.top + ROW_STEP * k,
      width: Math.max(4, scale(high) - scale(low)),
      colour: BAR_COLOURS[k % BAR_COLOURS.length],
    };
  });
}

/**
 * A name cut into at most `maxLines` lines that each `fits`, broken between words where it
 * can (a word too long for a line is broken inside); a name that needs more lines ends its
 * last one with an ellipsis.
 */
export function wrapName(name: string, fits: (line: string) => boolean, maxLines = NAME_LINES): string[] {
  const words = name.trim().split(/\s+/).filter(Boolean);
  const lines: string[] = [];
  let line = "";
  const pushLine = () => {
    lines.push(line);
    line = "";
  };
  for (let w = 0; w < words.length; w++) {
    let word = words[w];
    const joined = line ? `${line} ${word}` : word;
    if (fits(joined)) {
      line = joined;
      continue;
    }
    if (line) pushLine();
    if (lines.length === maxLines) return withEllipsis(lines, words.slice(w).join(" "), fits);
    // A word wider than a whole line is broken at the last character that fits.
    while (word.length > 1 && !fits(word)) {
      const cut = longestFitting(word, 1, word.length - 1, fits);
      line = word.slice(0, cut);
      word = word.slice(cut);
      pushLine();
      if (lines.length === maxLines) return withEllipsis(lines, [word, ...words.slice(w + 1)].join(" "), fits);
    }
    line = word;
  }
  if (line) pushLine();
  return lines;
}

/** The lines with what is left over shown as an ellipsis at the end of the last one. */
function withEllipsis(lines: string[], rest: string, fits: (line: string) => boolean): string[] {
  if (!rest) return lines;
  const last = lines.length - 1;
  const text = `${lines[last]} ${rest}`;
  const kept = longestFitting(text, 1, text.length, (line) => fits(line + ELLIPSIS));
  lines[last] = text.slice(0, kept).trimEnd() + ELLIPSIS;
  return lines;
}

/**
 * The length of the longest start of `text`, from `least` to `most` characters, that fits
 * (`least` when none does). Looked for by halving: a name of thousands of characters without a
 * blank is measured a few dozen times, not once per character, each time over the whole start.
 */
function longestFitting(text: string, least: number, most: number, fits: (line: string) => boolean): number {
  let low = least;
  let high = most;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (fits(text.slice(0, middle))) low = middle;
    else high = middle - 1;
  }
  return low;
}

let measuringContext: CanvasRenderingContext2D | null | undefined;

/** Whether a line of a name fits the left margin, measured in the page's font when it can be. */
function nameLineFits(element: Element | null): (line: string) => boolean {
  const room = MARGIN.left - NAME_GAP - 4;
  if (measuringContext === undefined) {
    measuringContext = typeof document === "undefined" ? null : document.createElement("canvas").getContext("2d");
  }
  const context = measuringContext;
  if (!context || !element) return (line) => line.length <= NAME_LINE_CHARACTERS;
  context.font = `${NAME_FONT_SIZE}px ${getComputedStyle(element).fontFamily || "sans-serif"}`;
  return (line) => context.measureText(line).width <= room;
}

export function PlotOverlapChart({ arcs }: { arcs: readonly Pick<PlotArc, "name" | "start" | "end">[] }) {
  const container = useRef<HTMLDivElement>(null);
  const width = useContainerWidth(container);
  const bars = useMemo(() => overlapBars(arcs, width), [arcs, width]);
  const names = useMemo(() => {
    const fits = nameLineFits(container.current ?? document.body);
    return bars.map((bar) => wrapName(bar.name, fits));
  }, [bars]);
  if (arcs.length === 0) {
    return (
      <p className="empty-msg">
        Aucune intrigue. Ajoutez des titres dans intrigues.org avec des plages (ex. <code>4-9</code>).
      </p>
    );
  }
  const height = 40 + 36 * arcs.length;
  return (
    <div className="graph-container" ref={container}>
      <svg width={width} height={height} viewBox={`0 0 ${width} ${height}`}>
        {bars.map((bar, k) => {
          const lines = names[k];
          // The lines are centred on the bar, as the single line always was.
          const first = bar.y + 14 - ((lines.length - 1) * NAME_LINE_HEIGHT) / 2;
          return (
            <g key={k} className="plot-overlap-row">
              <title>{bar.name}</title>
              <text x={MARGIN.left - NAME_GAP} y={first} textAnchor="end" fontSize={NAME_FONT_SIZE} className="plot-overlap-name">
                {lines.map((line, n) => (
                  <tspan key={n} x={MARGIN.left - NAME_GAP} y={first + n * NAME_LINE_HEIGHT}>
                    {line}
                  </tspan>
                ))}
              </text>
              <rect x={bar.x} y={bar.y} width={bar.width} height={20} rx={4} opacity={0.85} fill={bar.colour} />
            </g>
          );
        })}
      </svg>
    </div>
  );
}
