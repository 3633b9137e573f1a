/** How the plots' step ranges overlap: one bar per plot on a common scale of steps. */
import { useRef } from "react";
import type { PlotArc } from "../org";
import { useContainerWidth } from "./useContainerWidth";

const BAR_COLOURS = ["#6366f1", "#8b5cf6", "#ec4899", "#f59e0b", "#10b981"];
const MARGIN = { top: 20, right: 20, left: 160 };
const ROW_STEP = 32;
const NAME_LENGTH = 22;

export interface OverlapBar {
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
      name: arc.name.slice(0, NAME_LENGTH),
      x: scale(low),
      y: MARGIN.top + ROW_STEP * k,
      width: Math.max(4, scale(high) - scale(low)),
      colour: BAR_COLOURS[k % BAR_COLOURS.length],
    };
  });
}

export function PlotOverlapChart({ arcs }: { arcs: readonly Pick<PlotArc, "name" | "start" | "end">[] }) {
  const container = useRef<HTMLDivElement>(null);
  const width = useContainerWidth(container);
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
        {overlapBars(arcs, width).map((bar, k) => (
          <g key={k} className="plot-overlap-row">
            <text x={MARGIN.left - 8} y={bar.y + 14} textAnchor="end" fontSize={11} className="plot-overlap-name">
              {bar.name}
            </text>
            <rect x={bar.x} y={bar.y} width={bar.width} height={20} rx={4} opacity={0.85} fill={bar.colour} />
          </g>
        ))}
      </svg>
    </div>
  );
}
