/**
 * The chart library as the statistics views use it: only the parts they draw with are
 * registered, and each chart lives as long as its canvas and its configuration.
 */
import { useEffect, useRef } from "react";
import {
  BarController,
  BarElement,
  CategoryScale,
  Chart,
  Filler,
  Legend,
  LinearScale,
  LineController,
  LineElement,
  PointElement,
  Tooltip,
  type ChartConfiguration,
} from "chart.js";

Chart.register(BarController, BarElement, CategoryScale, Filler, Legend, LinearScale, LineController, LineElement, PointElement, Tooltip);

export const CHART_TICK_COLOUR = "rgba(148,163,184,0.85)";
export const CHART_GRID_COLOUR = "rgba(148,163,184,0.1)";

/** French digit grouping, whatever the interface language. */
export const FRENCH_NUMBER = new Intl.NumberFormat("fr-FR");

export function formatFrench(value: number): string {
  return FRENCH_NUMBER.format(value);
}

/**
 * Draws `config` on the returned canvas; a new configuration replaces the chart. Without a
 * 2D context (a page that cannot draw) nothing is drawn.
 */
export function useChart<T extends ChartConfiguration>(config: T | null) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const element = canvas.current;
    if (!element || !config) return;
    let context: CanvasRenderingContext2D | null = null;
    try {
      context = element.getContext("2d");
    } catch {
      context = null;
    }
    if (!context) return;
    const chart = new Chart(context, config);
    return () => chart.destroy();
  }, [config]);
  return canvas;
}
