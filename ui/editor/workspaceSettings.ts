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

/** The grid columns of the editor view outside full screen. */
export function gridColumns(columns: EditorColumns, sourceShown: boolean, sidePanel: "grammar" | "moodboard" | null): string {
  const main = sourceShown ? `${columns.tree}px 5px ${columns.editor}px 5px 1fr` : `${columns.tree}px 5px 1fr`;
  const side = sidePanel === "moodboard" ? " minmax(240px, 340px)" : sidePanel === "grammar" ? " minmax(260px, 360px)" : "";
  return main + side;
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
