/**
 * The chapter of the manuscript isolated when the book was last open: kept whenever the scope
 * changes (and as the window closes), found again as the book opens.
 */
import { indexHeadings, initialScopeIndex, type HeadingIndex } from "../chapterScope";
import { findRememberedScope, headingLineText, rememberedScope, rememberScope } from "../scopeMemory";
import { currentPathOf, type BookState } from "./bookState";

/** The heading position the manuscript opens on: the one remembered when it can still be found, else the first part. */
export function openingScopeIndex(bookPath: string, livreText: string, livreIndex: HeadingIndex): number | null {
  const remembered = rememberedScope(bookPath);
  const found = remembered === undefined ? undefined : findRememberedScope(livreText, livreIndex, remembered);
  return found === undefined ? initialScopeIndex(livreIndex) : found;
}

export class ManuscriptScopeKeeper {
  /** The last scope kept in storage per book, so that storage is written only on a change. */
  private readonly kept = new Map<string, string>();

  /** `currentIndex` gives the heading index of the current text, kept by the store. */
  constructor(private readonly currentIndex: () => HeadingIndex) {}

  /** A scope moved within the same book is kept at once. */
  follow = (before: BookState, after: BookState): void => {
    if (after.scope !== before.scope && after.project === before.project) this.remember(after);
  };

  /** Keeps the manuscript's isolated chapter (or the whole book) for the book's next opening. */
  remember(state: BookState): void {
    const { project, scope, texts } = state;
    if (!project) return;
    const livre = project.files.livre;
    const path = currentPathOf(state);
    let remembered: { index: number; heading: string } | null;
    if (scope && scope.path === livre) {
      const text = texts.get(livre) ?? "";
      const index = path === livre ? this.currentIndex() : indexHeadings(text);
      const heading = headingLineText(text, index, scope.index);
      if (heading === "") return;
      remembered = { index: scope.index, heading };
    } else if (!scope && path === livre && texts.has(livre)) remembered = null;
    else return;
    const key = JSON.stringify(remembered);
    if (this.kept.get(project.path) === key) return;
    this.kept.set(project.path, key);
    rememberScope(project.path, remembered);
  }
}
