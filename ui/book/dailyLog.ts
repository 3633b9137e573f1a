/**
 * The daily line of the writing log. Both the guard and the rows are compared by the author's
 * local calendar day: the log stores UTC instants, and comparing those by UTC day would miss
 * the row of a local day that straddles UTC midnight or write a second one.
 */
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
