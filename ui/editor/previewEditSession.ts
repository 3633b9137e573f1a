// The preview's editing mode: which block is being typed in, when its edit is handed to the book,
// and the structural edits (insertions, deletions, tags). A block is written back only after the
// author typed in it, and only over the lines it showed when the author began.

import { ChangeSet } from "@codemirror/state";
import type { ToastKind } from "../platform/toasts";
import { diffLines, followStretch } from "../book/edits/lineDiff";
import { htmlToOrg, insertLinesAfter, type PreviewBlock } from "../book/previewModel";
import {
  anchorOf,
  commitBlockEdit,
  deleteBlock,
  followLine,
  headingWithTags,
  imageLinkLine,
  locateAnchor,
  spliceLines,
  splitOffset,
  type BlockAnchor,
  type ChangedText,
  type DeleteMode,
} from "./previewEditing";
import { blockInfoOf, caretBeforeRedraw, caretPlaceIn, placeCaret, restoreGivenHtml, typingElements, type BlockInfo } from "./previewEditingDom";

/** Pause in typing after which a block's edit is handed to the book. */
export const BLOCK_COMMIT_DELAY_MS = 450;

export interface PreviewEditEnv {
  /** The latest text of the preview: the book's, or the last one this session handed over. */
  localText(): string;
  /** The text the drawn blocks were parsed from: their line numbers count in it. */
  parsedText(): string;
  /** The drawn block that starts at a line of `parsedText`. */
  blockAt(line: number): PreviewBlock | undefined;
  /** Which file (and language) the text belongs to; an edit never goes to another one. */
  fileKey(): string;
  /**
   * Hands a new text to the book with the change that made it from the local text (the book
   * carries the change over whatever it took in meanwhile); `atOnce` when it must not wait
   * behind other work.
   */
  commitText(text: string, change: ChangeSet, atOnce: boolean): void;
  /** The caret goes to the block drawn at `line` once it is drawn: `offset` characters in, at its end for null. */
  requestFocus(line: number, offset?: number | null): void;
  /** Puts the caret in the block drawn at `line`, `offset` characters in (null: at its end). */
  moveCaret(line: number, offset: number | null): void;
  /** The editable element of the block drawn at `line`, if any. */
  editableAt(line: number): HTMLElement | null;
  undo(): void;
  redo(): void;
  closeMenus(): void;
  notify(key: string, kind: ToastKind, params?: Record<string, string | number>, duration?: number): void;
}

interface BlockEdit {
  element: HTMLElement;
  block: PreviewBlock;
  anchor: BlockAnchor;
  /**
   * What the element showed of the anchor's lines before the author's keys: only the change
   * from it to what the element shows now is written. Unknown when the keys came first.
   */
  shownHtml: string | undefined;
  /** What the author's keys gave since `shownHtml`, in order: the words are written as typed. */
  typed: string;
  fileKey: string;
  /** Input arrived since the last hand-over. */
  dirty: boolean;
  /**
   * The element shows keys that the hand-over left out, as the line does not hold them (a blank
   * typed at its end, before the next word): the element keeps them, and the edit its lines, as
   * while the author types, until the next keys are handed over with them or the caret leaves.
   */
  unwritten: boolean;
  timer: ReturnType<typeof setTimeout> | null;
}

export class PreviewEditSession {
  /** The edit of the block that has (or last had) the caret. */
  private edit: BlockEdit | null = null;
  /**
   * Lines this session wrote since the last parse, by the block element that shows them: the
   * drawn blocks still say what the lines were. Kept by element, not by line number: the text
   * written may number its lines otherwise than the one drawn (another program's lines taken in
   * above them, not drawn yet), and a number of the one would name another block in the other.
   */
  private readonly written = new Map<Element, string>();
  /** Elements the author typed in whose text no parse has shown back yet. */
  private readonly typedIn = new Set<HTMLElement>();
  /** Elements whose edit was handed over and that no parse of the text holding it has drawn yet. */
  private readonly awaitingParse = new Set<HTMLElement>();
  private splitFor: string | null = null;
  private splitLines: string[] = [];

  constructor(private env: PreviewEditEnv) {}

  setEnv(env: PreviewEditEnv): void {
    this.env = env;
  }

  /**
   * A new parse was drawn: its line numbers and texts agree again. An edit with nothing typed
   * since its last hand-over takes its block's lines as drawn now: another program may have
   * changed them (or lines above them) meanwhile, and the next keystroke is made on what the
   * author sees, not on what the block said when the caret came.
   */
  parsed(): void {
    this.carryOver();
    // A parse of a text older than this session's last hand-over (the page parses in slices, and
    // another program's text taken in just before may finish drawing after it) shows none of
    // what was handed over: the elements typed in keep the author's text, and the edit its lines,
    // until a parse of the text that holds them.
    let caretBefore: number | null | undefined;
    if (this.awaitingParse.size > 0) {
      if (this.env.parsedText() !== this.env.localText()) return;
      for (const element of this.awaitingParse) if (this.edit?.element !== element || !this.typing(this.edit)) typingElements.delete(element);
      this.awaitingParse.clear();
      if (this.edit && !this.typing(this.edit)) {
        // The element may be given another line than its own here (lines added or removed
        // above): the caret's place in the author's words is what its own line keeps.
        caretBefore = caretPlaceIn(this.edit.element);
        restoreGivenHtml(this.edit.element);
      }
    }
    this.written.clear();
    const edit = this.edit;
    if (!edit || this.typing(edit) || edit.fileKey !== this.env.fileKey()) return;
    const info = edit.element.isConnected ? blockInfoOf(edit.element) : null;
    // Lines added or removed above (another program, the source editor) move the block: the
    // element the caret is in may now draw another line, or be gone with the caret. The caret
    // follows its own line, and leaves when that line is gone, so that no keystroke lands in
    // another paragraph.
    const line = this.lineFollowed(edit.anchor);
    if (info === null || line !== info.lineStart) {
      this.edit = null;
      const caretHere = info !== null && document.activeElement === edit.element;
      const caretLost = info === null && (document.activeElement === null || document.activeElement === document.body);
      if (line === null) {
        if (caretHere) edit.element.blur();
      } else if (caretHere || caretLost) {
        this.env.moveCaret(line, caretHere ? (caretBefore !== undefined ? caretBefore : caretBeforeRedraw(edit.element)) : null);
      }
      return;
    }
    edit.anchor = this.anchorOfDrawn(info);
    edit.shownHtml = edit.element.innerHTML;
    edit.typed = "";
    const drawn = this.env.blockAt(info.lineStart);
    if (drawn) edit.block = drawn.kind === "blank" ? { ...drawn, kind: "paragraph" } : drawn;
  }

  /**
   * The element being typed in was drawn anew under the caret (its line changed kind, or
   * another program's edit moved it): the author's words, the caret and the edit go on in the
   * element that now draws the line, so that the keys that follow land there.
   */
  private carryOver(): void {
    const edit = this.edit;
    if (!edit || edit.element.isConnected || edit.fileKey !== this.env.fileKey()) return;
    const line = this.lineFollowed(edit.anchor);
    const target = line === null ? null : this.env.editableAt(line);
    if (!target || target === edit.element) return;
    const gone = edit.element;
    const typed = edit.dirty || this.typedIn.has(gone) || this.awaitingParse.has(gone);
    const caret = caretBeforeRedraw(gone);
    if (typed) {
      target.innerHTML = gone.innerHTML;
      for (const set of [this.typedIn, this.awaitingParse]) {
        if (set.delete(gone)) set.add(target);
      }
      if (typingElements.has(gone)) typingElements.add(target);
      typingElements.delete(gone);
      const goneBlock = blockInfoOf(gone)?.element;
      const targetBlock = blockInfoOf(target)?.element;
      const written = goneBlock && this.written.get(goneBlock);
      if (goneBlock && targetBlock && written !== undefined) {
        this.written.delete(goneBlock);
        this.written.set(targetBlock, written);
      }
    }
    edit.element = target;
    if (document.activeElement === null || document.activeElement === document.body) {
      target.focus({ preventScroll: true });
      placeCaret(target, caret);
    }
  }

  /** The lines of the drawn text, split once per parse. */
  private drawnLines(): readonly string[] {
    const text = this.env.parsedText();
    if (text !== this.splitFor) {
      this.splitFor = text;
      this.splitLines = text.split("\n");
    }
    return this.splitLines;
  }

  /** Where the anchor's first line stands in the drawn text now; null when it is gone. */
  private lineFollowed(anchor: BlockAnchor): number | null {
    const text = this.env.parsedText();
    if (anchor.within === text) return anchor.lineStart;
    if (anchor.lines.length === 1) {
      const at = followLine(anchor.within.split("\n"), this.drawnLines(), anchor.lineStart);
      return at === -1 ? null : at;
    }
    const { at, length } = followStretch(diffLines(anchor.within.split("\n"), this.drawnLines()), anchor.lineStart, anchor.lines.length);
    return length === 0 ? null : at;
  }

  /** Whether the author's keys stand in the edit's element and not (all) in the text. */
  private typing(edit: BlockEdit): boolean {
    return edit.dirty || edit.unwritten;
  }

  hasPendingEdit(): boolean {
    return this.edit?.dirty ?? false;
  }

  /** The lines a drawn block stands for, as the page shows them now. */
  private anchorOfDrawn({ lineStart, lineEnd, element }: Pick<BlockInfo, "lineStart" | "lineEnd" | "element">): BlockAnchor {
    const text = this.env.parsedText();
    const anchor = anchorOf(this.drawnLines(), lineStart, lineEnd, text);
    const written = this.written.get(element);
    const lines = written === undefined ? anchor.lines : [written, ...anchor.lines.slice(1)];
    return { lineStart, lines, within: text };
  }

  private anchorOfInfo(info: Pick<BlockInfo, "lineStart" | "lineEnd" | "element">): BlockAnchor {
    const edit = this.edit;
    if (edit && info.element.contains(edit.element) && edit.fileKey === this.env.fileKey()) return edit.anchor;
    return this.anchorOfDrawn(info);
  }

  /** The caret entered an editable element: remember what its block says now. */
  focusIn(element: HTMLElement): void {
    if (this.edit?.element === element) return;
    if (this.edit && this.typing(this.edit)) this.commitEdit(this.edit, true);
    const info = blockInfoOf(element);
    if (!info) return;
    const drawn = this.env.blockAt(info.lineStart);
    // A blank line is shown as an empty paragraph and written back as one.
    const block: PreviewBlock = drawn
      ? drawn.kind === "blank"
        ? { ...drawn, kind: "paragraph" }
        : drawn
      : { id: `p-${info.lineStart}`, kind: "paragraph", innerHtml: "", lineStart: info.lineStart, lineEnd: info.lineEnd, editable: true };
    this.edit = {
      element,
      block,
      anchor: this.anchorOfDrawn(info),
      shownHtml: element.innerHTML,
      typed: "",
      fileKey: this.env.fileKey(),
      dirty: false,
      unwritten: false,
      timer: null,
    };
  }

  /**
   * The author is about to type in an editable element: what it shows now is what the keys
   * change. The caret may have stayed in it while its edit ended (Enter, undo, a tag changed).
   */
  beforeInput(element: HTMLElement, data?: string | null): void {
    if (this.edit?.element !== element) this.focusIn(element);
    if (data && this.edit?.element === element) this.edit.typed += data;
  }

  /** The author typed (or pasted) in an editable element. */
  input(element: HTMLElement): void {
    if (this.edit?.element !== element) {
      this.focusIn(element);
      // The keys already changed the element: the whole block is read back.
      if (this.edit?.element === element) this.edit.shownHtml = undefined;
    }
    const edit = this.edit;
    if (!edit || edit.element !== element) return;
    if (edit.timer !== null) clearTimeout(edit.timer);
    edit.dirty = true;
    typingElements.add(element);
    this.typedIn.add(element);
    edit.timer = setTimeout(() => {
      edit.timer = null;
      if (this.edit === edit) this.commitEdit(edit, false);
    }, BLOCK_COMMIT_DELAY_MS);
  }

  /** The caret left an editable element (or Enter ended its line): its edit is handed over now. */
  focusOut(element: HTMLElement): void {
    const edit = this.edit;
    if (!edit) return;
    this.commitEdit(edit, true);
    if (edit.element === element) this.endEdit();
  }

  /** Hands over the pending edit now; before every structural change and when the preview goes. */
  flush(): void {
    if (this.edit?.dirty) this.commitEdit(this.edit, true);
  }

  private commitEdit(edit: BlockEdit, atOnce: boolean): boolean {
    if (edit.timer !== null) clearTimeout(edit.timer);
    edit.timer = null;
    typingElements.delete(edit.element);
    edit.unwritten = false;
    if (!edit.dirty) return true;
    edit.dirty = false;
    if (edit.fileKey !== this.env.fileKey()) {
      this.env.notify("preview.editDropped", "error");
      return false;
    }
    const html = edit.element.innerHTML;
    const result = commitBlockEdit(this.env.localText(), edit.block, html, edit.anchor, edit.shownHtml, edit.typed);
    if (result.kind === "lost") {
      edit.typed = "";
      this.env.notify("preview.editDropped", "error");
      return false;
    }
    edit.anchor = result.anchor;
    if (result.kind === "unchanged" && edit.shownHtml !== undefined && html !== edit.shownHtml && htmlToOrg(html) === htmlToOrg(edit.shownHtml)) {
      // Keys the line does not take (a blank at its end) are still the author's: a redraw must
      // not wipe them from under the caret, nor give the element another line meanwhile (lines
      // added above and drawn now), and the next keys are handed over with them.
      edit.unwritten = true;
      typingElements.add(edit.element);
      return true;
    }
    edit.typed = "";
    edit.shownHtml = html;
    if (result.kind === "changed") {
      // Until a parse of the new text, a redraw from an older one would show the line without
      // the author's words and take it as what the next keys change.
      typingElements.add(edit.element);
      this.awaitingParse.add(edit.element);
      const block = blockInfoOf(edit.element);
      if (block) this.written.set(block.element, result.anchor.lines[0]);
      this.env.commitText(result.text, result.change, atOnce);
    }
    return true;
  }

  /** A structural change: the pending edit goes first; line numbers drawn so far no longer hold. */
  private structural({ text, change }: ChangedText, focusLine: number | null, focusOffset: number | null = null): void {
    this.written.clear();
    this.endEdit();
    this.env.commitText(text, change, true);
    if (focusLine !== null) this.env.requestFocus(focusLine, focusOffset);
  }

  /** Where a drawn line stands in the local text now; -1 (with a toast) when it cannot be found. */
  private locateDrawn(info: Pick<BlockInfo, "lineStart" | "lineEnd" | "element">): number {
    const at = locateAnchor(this.env.localText().split("\n"), this.anchorOfInfo(info));
    if (at === -1) this.env.notify("preview.editDropped", "error");
    return at;
  }

  deleteBlock(info: BlockInfo, mode: DeleteMode, focus: "prev" | "next" | null): void {
    this.flush();
    const anchor = this.anchorOfInfo(info);
    const result = deleteBlock(this.env.localText(), anchor, mode);
    this.env.closeMenus();
    if (!result) {
      this.env.notify("preview.editDropped", "error");
      return;
    }
    let focusLine: number | null = null;
    if (focus === "prev") focusLine = Math.max(0, result.start - 1);
    else if (focus === "next" && result.lineCount > 0) focusLine = Math.min(result.start, result.lineCount - 1);
    this.structural(result, focusLine);
    if (result.removed > 1) this.env.notify("preview.linesDeleted", "info", { count: result.removed }, 3000);
  }

  /** Inserts a line after a drawn block (`info` null: at the very top, before every line). */
  private insertAfter(info: BlockInfo | null, line: string): void {
    this.flush();
    const text = this.env.localText();
    if (info === null) {
      this.structural(text === "" ? { text: line, change: ChangeSet.of({ from: 0, insert: line }, 0) } : spliceLines(text.split("\n"), 0, 0, [line]), 0);
      return;
    }
    const at = this.locateDrawn(info);
    if (at === -1) return;
    // Where the line goes (never between a heading and its drawer); the text itself is made with its change.
    const { firstLine } = insertLinesAfter(text, at + (info.lineEnd - info.lineStart), [line]);
    this.structural(spliceLines(text.split("\n"), firstLine, 0, [line]), firstLine);
  }

  insertParagraph(info: BlockInfo | null): void {
    this.insertAfter(info, "");
  }

  /**
   * Enter in a paragraph (a verse line is one) with the caret after `headHtml`: the line is cut
   * there, what follows the caret going to a new line below, where the caret goes, at its start
   * (the blanks the cut leaves at the start of a prose line, which no page shows, go).
   * With the caret at the end, an empty line is opened below.
   */
  splitParagraph(info: BlockInfo, headHtml: string): void {
    this.flush();
    const editable = this.env.editableAt(info.lineStart);
    const at = editable ? this.locateDrawn(info) : -1;
    if (!editable || at === -1) return;
    const lines = this.env.localText().split("\n");
    const cut = info.lineEnd === info.lineStart ? splitOffset(lines[at], editable.innerHTML, headHtml) : null;
    if (cut === null) {
      this.insertAfter(info, "");
      return;
    }
    // Blanks that would begin a prose line show nowhere (a verse line shows them, as written).
    const verse = this.env.blockAt(info.lineStart)?.verse === true;
    const tail = lines[at].slice(cut);
    this.structural(spliceLines(lines, at, 1, [lines[at].slice(0, cut), verse ? tail : tail.replace(/^[ \t]+/, "")]), at + 1, 0);
  }

  insertHeading(info: BlockInfo | null, level: number, title: string): void {
    this.insertAfter(info, `${"*".repeat(Math.max(1, Math.min(6, Math.trunc(level) || 1)))} ${title}`);
  }

  /** Inserts the link of an image chosen on the disk; a path a link cannot hold is refused. */
  insertImage(info: BlockInfo | null, path: string, bookPath: string | null): void {
    const line = imageLinkLine(path, bookPath);
    if (line === null) {
      this.env.notify("preview.imagePathRefused", "error");
      return;
    }
    this.insertAfter(info, line);
  }

  /** New tags for a heading: its title is taken as the page shows it now. */
  setHeadingTags(info: BlockInfo, tags: readonly string[]): void {
    this.flush();
    const block = this.env.blockAt(info.lineStart);
    if (!block) return;
    const at = this.locateDrawn(info);
    if (at === -1) return;
    const lines = this.env.localText().split("\n");
    const title = info.element.querySelector(".heading-title");
    this.structural(spliceLines(lines, at, 1, [headingWithTags(lines[at], block, title ? title.innerHTML : block.innerHtml, tags)]), null);
  }

  undo(): void {
    this.flush();
    this.env.undo();
    this.historyMoved();
  }

  redo(): void {
    this.flush();
    this.env.redo();
    this.historyMoved();
  }

  /**
   * The text went back or forth in its history: what this session wrote, and the lines its edit
   * was anchored to, may be gone. The next keystroke starts a new edit from the drawn blocks.
   */
  private historyMoved(): void {
    this.written.clear();
    // The text taken back may be the very one drawn: no parse would come to show it.
    for (const element of this.awaitingParse) typingElements.delete(element);
    this.awaitingParse.clear();
    this.endEdit();
  }

  /** The edit ends without a hand-over (one was made just before): its element is drawn as its line again. */
  private endEdit(): void {
    const edit = this.edit;
    if (edit?.unwritten && !this.awaitingParse.has(edit.element)) typingElements.delete(edit.element);
    this.edit = null;
  }

  /**
   * The drawn blocks agree with the text again: every element typed in and not being typed in
   * now shows what its block says (an edit undone before a parse saw it would stay on screen).
   */
  showParsedText(): void {
    for (const element of this.typedIn) {
      const shown = element.innerHTML;
      if (!restoreGivenHtml(element)) continue;
      this.typedIn.delete(element);
      // The caret's block shows its line again: the next keys change that.
      const edit = this.edit;
      if (edit?.element === element && !edit.dirty && element.innerHTML !== shown) {
        edit.shownHtml = element.innerHTML;
        edit.typed = "";
      }
    }
  }

  /** The preview goes away or leaves editing: nothing typed stays behind. */
  dispose(): void {
    this.flush();
    if (this.edit?.timer) clearTimeout(this.edit.timer);
    if (this.edit) typingElements.delete(this.edit.element);
    for (const element of this.awaitingParse) typingElements.delete(element);
    this.awaitingParse.clear();
    this.edit = null;
    this.typedIn.clear();
  }
}
