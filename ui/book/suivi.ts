/**
 * Readers of the book's CSV files: the writing log `suivi_livre.csv` and the word-frequency
 * table. They never fail: an unreadable field reads as 0 and an unusable line is dropped.
 */

/** One snapshot of the writing log. */
export interface SuiviRow {
  date: string;
  mots: number;
  chapitres: number;
  personnages: number;
  intrigues: number;
  sousChapitres: number;
  motsPersonnages: number;
}

export interface WordFrequencyRow {
  word: string;
  count: number;
}

/**
 * The non-empty, non-comment lines, each cut into fields at semicolons, or at commas when the
 * line holds no semicolon.
 */
export function splitCsvLines(text: string): string[][] {
  const rows: string[][] = [];
  for (const line of text.split("\n")) {
    const trimmed = line.trim();
    if (trimmed === "" || trimmed.startsWith("#")) continue;
    const bySemicolon = line.split(";");
    rows.push(bySemicolon.length > 1 ? bySemicolon : line.split(","));
  }
  return rows;
}

/** The leading decimal digits of a trimmed field (an optional sign included); 0 without any. */
export function leadingInteger(field: string | undefined): number {
  if (field === undefined) return 0;
  const match = /^[+-]?\d+/.exec(field.trim());
  if (!match) return 0;
  const value = Number.parseInt(match[0], 10);
  return Number.isFinite(value) ? value : 0;
}

export function parseSuiviRows(text: string): SuiviRow[] {
  return splitCsvLines(text)
    .filter((fields) => fields.length >= 2)
    .map((fields) => ({
      date: fields[0].trim(),
      mots: leadingInteger(fields[1]),
      chapitres: leadingInteger(fields[2]),
      personnages: leadingInteger(fields[3]),
      intrigues: leadingInteger(fields[4]),
      sousChapitres: leadingInteger(fields[5]),
      motsPersonnages: leadingInteger(fields[6]),
    }));
}

/** The first line is the table's header and is skipped. */
export function parseWordFrequencyRows(text: string): WordFrequencyRow[] {
  return splitCsvLines(text)
    .slice(1)
    .map((fields) => ({ word: fields[0].trim(), count: leadingInteger(fields[1]) }))
    .filter((row) => row.word !== "");
}
