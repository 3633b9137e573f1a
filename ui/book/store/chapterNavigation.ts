/**
 * The chapter scope of the current text and the go-to-line requests: which chapter the editor
 * shows, and which line the editor and the preview are asked to show.
 */
import { enclosingHeading, headingPositionOfLine, indexHeadings, scopeRange, type HeadingIndex, type ScopeRange } from "../chapterScope";
import { currentPathOf, type StoreHost } from "./bookState";
import type { DerivedOutline } from "./derivedOutline";

/** `scrollTarget` = request number x this + line. */
export const GO_TO_LINE_FACTOR = 10_000_000;

export class ChapterNavigation {
  constructor(
    private readonly host: StoreHost,
    private readonly outline: DerivedOutline,
  ) {}

  /** Heading lines of the current text, kept until the text changes. */
  headingIndex(): HeadingIndex {
    const path = currentPathOf(this.host.state());
    return path === null ? indexHeadings("") : this.outline.headingIndex(path);
  }

  /** The scope's heading position when the scope is on the current text. */
  private scopeOfCurrent(): { path: string; index: number } | null {
    const { scope } = this.host.state();
    const path = currentPathOf(this.host.state());
    return scope && path && scope.path === path ? scope : null;
  }

  /** Line of the scope heading in the current text, or null when the current file is unscoped. */
  scopedHeadingLine(): number | null {
    const scope = this.scopeOfCurrent();
    if (!scope) return null;
    const heading = this.headingIndex().headings[scope.index];
    return heading ? heading.line : null;
  }

  scopeRange(): ScopeRange | null {
    const scope = this.scopeOfCurrent();
    if (!scope) return null;
    const text = this.host.state().texts.get(scope.path) ?? "";
    return scopeRange(text, this.headingIndex(), scope.index);
  }

  /** The text of `range` in the current text: the chapter the scoped editor shows. */
  chapterText(range: ScopeRange): string {
    const path = currentPathOf(this.host.state());
    return path === null ? "" : this.outline.cut(path, range).chapter;
  }

  setScopedHeadingLine(line: number | null): void {
    this.host.apply({ kind: "takeHeldEdits" });
    const path = currentPathOf(this.host.state());
    if (line === null || !path) {
      this.host.apply({ kind: "set", patch: { scope: null } });
      return;
    }
    const position = headingPositionOfLine(this.headingIndex(), line);
    this.host.apply({ kind: "set", patch: { scope: position === -1 ? null : { path, index: position } } });
  }

  /**
   * Asks the editor and the preview to show a line of the whole current text. A line past the
   * end means the last line. When the line lies outside the chapter scope, the scope moves to
   * the chapter that holds it and the request is made again, once: the new scope holds the line.
   */
  goToLine(line: number): void {
    this.host.apply({ kind: "takeHeldEdits" });
    const state = this.host.state();
    const path = currentPathOf(state);
    const index = this.headingIndex();
    const wanted = Number.isFinite(line) ? Math.trunc(line) : 0;
    const target = Math.min(Math.max(wanted, 0), index.lineCount - 1);
    let counter = state.goToLineCounter + 1;
    let scope = state.scope;
    const range = this.scopeRange();
    if (path && range && (target < range.startLine || target >= range.endLine)) {
      const position = enclosingHeading(index, target, range.level);
      scope = position === null ? null : { path, index: position };
      counter += 1;
    }
    this.host.apply({ kind: "set", patch: { goToLineCounter: counter, cursorLine: target, scrollTarget: counter * GO_TO_LINE_FACTOR + target, scope } });
  }

  /** Shows a line of the untranslated manuscript in the editor, from any file or view. */
  navigateToLivreLine(line: number): void {
    this.host.apply({ kind: "takeHeldEdits" });
    const { livre: _untranslated, ...others } = this.host.state().editLangs;
    this.host.apply({ kind: "set", patch: { editLangs: others, currentFile: "livre", currentView: "editor" } });
    this.goToLine(line);
  }
}
