/**
 * The daily line of the writing log. Both the guard and the rows are compared by the author's
 * local calendar day: the log stores UTC instants, and comparing those by UTC day would miss
 * the row of a local day that straddles UTC midnight or write a second one.
 */
import type { BookStats } from "../platform/commands";
import type { SuiviRow } from "./suivi";

/** The local calendar day of a moment, as the date's own date-only text. */
export function localDayText(at: Date): string {
  return at.toDateString();
}

/** Whether some row was recorded on the same local day as `now`. */
export function hasRowOfLocalDay(rows: readonly SuiviRow[], now: Date): boolean {
  const today = localDayText(now);
  return rows.some((row) => {
    const at = new Date(row.date);
    return !Number.isNaN(at.getTime()) && localDayText(at) === today;
  });
}

/**
 * Why a snapshot of `stats` may not be written now, as the key of the text that says so; null
 * when it may. A row of counts taken before they settled (`…;0;0;0;0;0;0` just after the book
 * opened) would stay in the log and distort every pace figure and estimate drawn from it.
 */
export function snapshotRefusal(
  stats: BookStats,
  settled: boolean,
  livre: string,
): "toast.snapshotCountsPending" | "toast.snapshotNoWords" | null {
  if (!settled) return "toast.snapshotCountsPending";
  if (stats.mots <= 0 && /\S/.test(livre)) return "toast.snapshotNoWords";
  return null;
}
