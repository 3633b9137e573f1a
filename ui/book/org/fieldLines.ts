// Field lines of a record ("- key: value" list items) and the in-place rewrite of a record's
// fields: only the lines of the fields whose value changes are touched, so that the author's
// other list items, links and notes keep every byte.

import { singleLine, type LineSplice } from "./lines";

// The key is a plain word: a letter, then letters, digits, "_" or "-". A list item such as
// "- [[https://…][Lyon]]" or "- 10:30 réveil" holds a colon without being a field. The
// classes on either side of the key exclude each other, so a long line costs one pass.
const FIELD_LINE = /^(\s*-\s*(\p{L}[\p{L}\p{M}\p{N}_-]*)\s*:)([ \t]*)(.*)$/su;
const FIELD_KEY = /^\p{L}[\p{L}\p{M}\p{N}_-]*$/u;

/** Whether a key can be written as a field and read back as the same field. */
export function isFieldKey(key: string): boolean {
  return FIELD_KEY.test(key);
}

/** The key (trimmed, lower case) and value (trimmed) of a field line; null for any other line. */
export function parseFieldLine(line: string): { key: string; value: string } | null {
  const match = FIELD_LINE.exec(line);
  return match ? { key: match[2].toLowerCase(), value: match[4].trim() } : null;
}

/** A new field line. */
function fieldLine(key: string, value: string): string {
  return `- ${key}: ${value}`;
}

/** The field line with another value, keeping how its key was written (indent, case, spacing). */
function withFieldValue(line: string, value: string): string {
  const match = FIELD_LINE.exec(line.endsWith("\r") ? line.slice(0, -1) : line);
  if (!match) return line;
  return `${match[1]}${match[3] === "" ? " " : match[3]}${value}`;
}

/** A field's key as written and read back: one line, trimmed, lower case; "" when it cannot be a field. */
export function fieldKey(key: string): string {
  const name = singleLine(key).trim().toLowerCase();
  return isFieldKey(name) ? name : "";
}

/** A field's value as written: one line, trimmed. */
export function fieldValue(value: string | null | undefined): string {
  return value === null || value === undefined ? "" : singleLine(value).trim();
}

/** Where a record's field lines may lie. */
export interface FieldRecordLines {
  /** The text's lines. */
  lines: readonly string[];
  /** First and last line of the record's own body (the lines under its heading). */
  first: number;
  last: number;
  /** Where the fields go when the record has none (below a drawer that must stay under the heading). */
  opening: number;
}

/**
 * The splices that give a record's fields new values: `changes` maps a key (as `fieldKey`
 * gives it) to its new value (as `fieldValue` gives it; "" removes the field). A field is read
 * from its last line, so only that line changes; an emptied field loses its line, unless an
 * earlier line holds the same key (it keeps the line with no value, so that the earlier value
 * does not come back). New fields follow the last field line, in the order of `order` then of
 * `changes`; without field lines they go at `opening`.
 */
export function fieldRecordSplices(record: FieldRecordLines, changes: ReadonlyMap<string, string>, order: readonly string[]): LineSplice[] {
  const { lines, first, last, opening } = record;
  const lineOf = new Map<string, number>();
  const repeated = new Set<string>();
  let lastField = -1;
  for (let i = first; i <= last; i++) {
    const field = parseFieldLine(lines[i]);
    if (!field) continue;
    if (lineOf.has(field.key)) repeated.add(field.key);
    lineOf.set(field.key, i);
    lastField = i;
  }
  const splices: LineSplice[] = [];
  const added: string[] = [];
  const keys = [...order.filter((key) => changes.has(key)), ...[...changes.keys()].filter((key) => !order.includes(key))];
  for (const key of keys) {
    const value = changes.get(key)!;
    const at = lineOf.get(key);
    if (at === undefined) {
      if (value !== "") added.push(fieldLine(key, value));
      continue;
    }
    if (parseFieldLine(lines[at])!.value === value) continue;
    if (value === "" && !repeated.has(key)) splices.push({ start: at, deleteCount: 1, lines: [] });
    else splices.push({ start: at, deleteCount: 1, lines: [withFieldValue(lines[at], value)] });
  }
  if (added.length > 0) {
    // After the last field line, which may itself be rewritten: never inside its splice.
    const start = lastField >= 0 ? lastField + 1 : opening;
    splices.push({ start, deleteCount: 0, lines: added });
  }
  return splices;
}
