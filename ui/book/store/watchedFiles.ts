/** The files of the open book that the store watches, and how each is named to the author. */
import { translate } from "../../i18n";
import type { BookProject } from "../../platform/commands";
import { FILE_KEYS, type FileKey } from "../bookTypes";
import { translationFilePath } from "../translationFiles";
import type { EditLangs } from "./bookState";

export interface WatchEntry {
  /** The file's key, or null for a file named by its file name (settings, bibliography). */
  key: FileKey | null;
  path: string;
}

/** Every file the book's views write: the six Org files, the translations being edited, the rest. */
export function watchList(project: BookProject, editLangs: EditLangs, others: Iterable<string>): WatchEntry[] {
  const entries: WatchEntry[] = [];
  for (const key of FILE_KEYS) {
    const path = project.files[key];
    if (path) entries.push({ key, path });
  }
  for (const key of FILE_KEYS) {
    const lang = editLangs[key];
    const path = lang ? translationFilePath(project, key, lang) : null;
    if (path) entries.push({ key, path });
  }
  for (const path of others) entries.push({ key: null, path });
  return entries;
}

/** How a file is named to the author: the label of its key (a translation's too), else its file name. */
export function fileLabel(project: BookProject | null, editLangs: EditLangs, path: string): string {
  const entry = project ? watchList(project, editLangs, []).find((candidate) => candidate.path === path) : undefined;
  return entry?.key ? translate(`files.${entry.key}`) : path.slice(path.lastIndexOf("/") + 1);
}
