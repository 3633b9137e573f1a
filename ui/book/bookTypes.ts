/**
 * Names shared by the book context and the views: the book's six Org files and the views of
 * the application frame.
 */

/** The book's own Org files, in the order they are read, watched and offered. */
export const FILE_KEYS = ["livre", "intrigues", "personnages", "notes_intention", "taches", "glossaire"] as const;

export type FileKey = (typeof FILE_KEYS)[number];

/** Every view the frame can show. */
export const VIEW_IDS = [
  "editor",
  "dashboard",
  "goals",
  "characters",
  "glossary",
  "moodboard",
  "tasks",
  "bibliography",
  "export",
  "translations",
  "security",
  "settings",
] as const;

export type ViewId = (typeof VIEW_IDS)[number];
