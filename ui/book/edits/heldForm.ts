/**
 * A form over fields read from a book file (a character's sheet, a term's definition, a task's
 * details, a translation's draft). Only what the author typed counts as an edit: a field the
 * author has not touched follows the file when it changes on disk, and is never written back.
 */

export type Fields = Readonly<Record<string, string>>;

export interface HeldForm {
  /** The values read from the file, the last time the form was filled or refilled. */
  readonly base: Fields;
  /** What the author typed, by field, since the form was filled or last written. */
  readonly typed: Fields;
}

export function heldFormOf(fields: Fields): HeldForm {
  return { base: { ...fields }, typed: {} };
}

/** What the form shows: the typed value of each field, else the one read from the file. */
export function shownFields(form: HeldForm): Record<string, string> {
  return { ...form.base, ...form.typed };
}

export function typeField(form: HeldForm, key: string, value: string): HeldForm {
  return { base: form.base, typed: { ...form.typed, [key]: value } };
}

/** The author's edits: the typed fields whose value differs from the one read. */
export function formEdits(form: HeldForm): Record<string, string> {
  const edits: Record<string, string> = {};
  for (const [key, value] of Object.entries(form.typed)) {
    if (value !== (form.base[key] ?? "")) edits[key] = value;
  }
  return edits;
}

/**
 * The form after its file changed: untouched fields take the new values; typed ones stay.
 * `conflicts` names the typed fields whose value on disk changed too: the author's text is
 * kept on screen, and since the new value becomes the base, writing it again is the author's
 * choice, made after being told.
 */
export function refillForm(form: HeldForm, fields: Fields): { form: HeldForm; conflicts: string[] } {
  const conflicts: string[] = [];
  const typed: Record<string, string> = {};
  for (const [key, value] of Object.entries(form.typed)) {
    const before = form.base[key] ?? "";
    const now = fields[key] ?? "";
    // A typed value that now equals the file's is no edit any more.
    if (value === now) continue;
    if (before !== now && value !== before) conflicts.push(key);
    typed[key] = value;
  }
  return { form: { base: { ...fields }, typed }, conflicts };
}

/** Whether two field sets hold the same values. */
export function sameFields(a: Fields, b: Fields): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const key of keys) if ((a[key] ?? "") !== (b[key] ?? "")) return false;
  return true;
}
