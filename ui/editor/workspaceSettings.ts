// The editor view's stored preferences: the preview options and the column widths.

import type { PreviewDisplayOptions } from "./LivePreview";

export const PREVIEW_OPTIONS_KEY = "velmora-preview-options";
export const EDITOR_COLUMNS_KEY = "velmora-editor-columns";

export const DEFAULT_PREVIEW_OPTIONS: Readonly<PreviewDisplayOptions> = {
  showTitleTags: false,
  showComments: false,
  characterOverlay: false,
  linkCharacters: true,
};

export interface EditorColumns {
  tree: number;
  editor: number;
}

export const DEFAULT_COLUMNS: Readonly<EditorColumns> = { tree: 200, editor: 480 };
export const COLUMN_LIMITS: Readonly<Record<keyof EditorColumns, { min: number; max: number }>> = {
  tree: { min: 140, max: 480 },
  editor: { min: 240, max: 1200 },
};

function readJson(key: string): unknown {
  try {
    const text = localStorage.getItem(key);
    return text === null ? undefined : (JSON.parse(text) as unknown);
  } catch {
    return undefined;
  }
}

/** Stores a preference; a full or refused storage keeps it for this session only. */
function writeJson(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // the editor works the same without its remembered layout
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function loadPreviewOptions(): PreviewDisplayOptions {
  const stored = readJson(PREVIEW_OPTIONS_KEY);
  const options = { ...DEFAULT_PREVIEW_OPTIONS };
  if (!isRecord(stored)) return options;
  for (const key of Object.keys(options) as (keyof PreviewDisplayOptions)[]) {
    if (typeof stored[key] === "boolean") options[key] = stored[key] as boolean;
  }
  return options;
}

export function savePreviewOptions(options: PreviewDisplayOptions): void {
  writeJson(PREVIEW_OPTIONS_KEY, options);
}

export function clampColumns(columns: EditorColumns): EditorColumns {
  const clamp = (key: keyof EditorColumns, value: unknown) => {
    const number = typeof value === "number" && Number.isFinite(value) ? value : DEFAULT_COLUMNS[key];
    return Math.min(COLUMN_LIMITS[key].max, Math.max(COLUMN_LIMITS[key].min, Math.round(number)));
  };
  return { tree: clamp("tree", columns.tree), editor: clamp("editor", columns.editor) };
}

export function saveEditorColumns(columns: EditorColumns): EditorColumns {
  const clamped = clampColumns(columns);
  writeJson(EDITOR_COLUMNS_KEY, clamped);
  return clamped;
}

/** The stored widths, clamped; the clamped value is stored back at once. */
export function loadEditorColumns(): EditorColumns {
  const stored = readJson(EDITOR_COLUMNS_KEY);
  const columns = isRecord(stored) ? { ...DEFAULT_COLUMNS, ...stored } : { ...DEFAULT_COLUMNS };
  return saveEditorColumns(columns as EditorColumns);
}

/** The preview is kept at least this wide (about fifty characters a line) while others shrink. */
export const PREVIEW_MIN_WIDTH = 420;
/** Narrower than this beside the side panel, the preview has the panel over it instead. */
const PREVIEW_LEAST_WIDTH = 300;
/** Beside a side panel the preview gives way to this width before the source editor narrows. */
const PREVIEW_BESIDE_PANEL_WIDTH = 330;
const RESIZER_WIDTH = 5;
/** The side panels' widths: what they take when there is room, and the least they shrink to. */
const SIDE_WIDTHS = { grammar: { best: 360, least: 260 }, moodboard: { best: 340, least: 240 } } as const;

/** The widths the editor view gives its columns in a view `width` pixels wide. */
export interface FittedColumns extends EditorColumns {
  /** The side panel's width, or null without one. */
  side: number | null;
  /** The side panel lies over the preview's right part instead of taking a column. */
  overlay: boolean;
}

/**
 * Fits the columns into the view: the chapter tree and the source editor take their stored
 * widths and the side panel its best one while the preview keeps `PREVIEW_MIN_WIDTH`;
 * otherwise they shrink in turn, the side panel first, then the tree (its titles wrap), then,
 * beside a side panel, the preview down to `PREVIEW_BESIDE_PANEL_WIDTH`, then the source
 * editor, each down to its least width, and last the preview down to `PREVIEW_LEAST_WIDTH`.
 * The source editor gives way as late as the preview stays readable because it is where the
 * author types: a narrower one wraps its paragraphs into more lines, and every key press that
 * starts a new line lays the editor out again, the slowest keystrokes of all. When even that
 * leaves the preview under `PREVIEW_LEAST_WIDTH`, the side panel lies over the preview instead
 * of beside it. A width of 0 (not measured yet) fits nothing.
 */
export function fitColumns(
  columns: EditorColumns,
  width: number,
  sourceShown: boolean,
  sidePanel: "grammar" | "moodboard" | null,
): FittedColumns {
  const side = sidePanel ? SIDE_WIDTHS[sidePanel] : null;
  const fitted: FittedColumns = { ...columns, side: side?.best ?? null, overlay: false };
  if (!(width > 0)) return fitted;
  const editor = sourceShown ? columns.editor + RESIZER_WIDTH : 0;
  let excess = columns.tree + RESIZER_WIDTH + editor + PREVIEW_MIN_WIDTH + (side?.best ?? 0) - width;
  const shrink = (current: number, least: number) => {
    const taken = Math.max(0, Math.min(excess, current - least));
    excess -= taken;
    return current - taken;
  };
  if (side) fitted.side = shrink(side.best, side.least);
  fitted.tree = shrink(columns.tree, COLUMN_LIMITS.tree.min);
  // What the preview may still give below its width once the others have shrunk.
  let previewSlack = PREVIEW_MIN_WIDTH - PREVIEW_LEAST_WIDTH;
  if (side) {
    const given = Math.max(0, Math.min(excess, PREVIEW_MIN_WIDTH - PREVIEW_BESIDE_PANEL_WIDTH));
    excess -= given;
    previewSlack -= given;
  }
  if (sourceShown) fitted.editor = shrink(columns.editor, COLUMN_LIMITS.editor.min);
  if (excess > previewSlack && side) {
    // Beside the preview the panel would leave it a few words a line: it lies over it instead,
    // and the columns take back what they gave for it.
    const without = fitColumns(columns, width, sourceShown, null);
    const preview = width - without.tree - RESIZER_WIDTH - (sourceShown ? without.editor + RESIZER_WIDTH : 0);
    return { ...without, side: Math.min(side.best, Math.max(side.least, preview)), overlay: true };
  }
  return fitted;
}

/** The grid columns of the editor view outside full screen, for the fitted widths. */
export function gridColumns(fitted: FittedColumns, sourceShown: boolean): string {
  const main = sourceShown ? `${fitted.tree}px 5px ${fitted.editor}px 5px minmax(0, 1fr)` : `${fitted.tree}px 5px minmax(0, 1fr)`;
  return fitted.side !== null && !fitted.overlay ? `${main} ${fitted.side}px` : main;
}

export const FONT_SIZE_DEFAULT = 17;

/** The preview font size after a keyboard shortcut, or null when the key is not one of them. */
export function fontSizeForKey(
  event: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "altKey">,
  size: number,
  limits: { min: number; max: number },
): number | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  let next: number;
  if (event.key === "+" || event.key === "=" || event.code === "NumpadAdd") next = size + 1;
  else if (event.key === "-" || event.key === "_" || event.code === "NumpadSubtract") next = size - 1;
  else if (event.key === "0" || event.code === "Numpad0") next = FONT_SIZE_DEFAULT;
  else return null;
  return Math.min(limits.max, Math.max(limits.min, next));
}
