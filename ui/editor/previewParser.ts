// The live preview parses its text again after every pause in typing. A parse that renders
// every line's inline markup anew would cost the whole book each time: this parser remembers
// the HTML of the lines it has seen and hands back the very same block objects for blocks
// that did not change, so that only changed blocks are drawn again. After an edit it scans only
// from the point before the edit to the first point after it where the scan is in the state
// the last parse was in: the rest of the blocks are the last parse's, moved by the lines the
// edit added or removed. A parse runs in slices (`PreviewJob.run` with a deadline), so that a
// long book never holds up a keystroke.

import {
  BlockScanner,
  renderInlineOrg,
  sameScanState,
  SCAN_POINT_LINES,
  type PreviewBlock,
  type PreviewOptions,
  type ScanPoint,
} from "../book/previewModel";
import { detachedText } from "../platform/detachedText";

export interface ParsedPreview {
  /** The text the blocks were made of. */
  text: string;
  blocks: PreviewBlock[];
  /** Lines (of that text) that are heading lines, shown or not. */
  headingLines: ReadonlySet<number>;
}

function sameBlock(a: PreviewBlock, b: PreviewBlock): boolean {
  return (
    a.id === b.id &&
    a.innerHtml === b.innerHtml &&
    a.authorOnly === b.authorOnly &&
    a.headingStars === b.headingStars &&
    a.headingTags === b.headingTags &&
    a.commentPrefix === b.commentPrefix &&
    a.imagePath === b.imagePath &&
    a.imageAlt === b.imageAlt &&
    a.listMarker === b.listMarker &&
    a.todoKeyword === b.todoKeyword &&
    a.verse === b.verse
  );
}

/** A block of the last parse moved by `lines` lines (its id names its line). */
function movedBlock(block: PreviewBlock, lines: number): PreviewBlock {
  const line = block.lineStart + lines;
  return { ...block, id: block.id.slice(0, block.id.lastIndexOf("-") + 1) + line, lineStart: line, lineEnd: block.lineEnd + lines };
}

/** A block whose texts share no memory with the text it was scanned from. */
function detachedBlock(block: PreviewBlock): PreviewBlock {
  // Its html is the renderer's, already a string of its own.
  const copy: PreviewBlock = { ...block, id: detachedText(block.id) };
  for (const key of ["headingStars", "headingTags", "commentPrefix", "imagePath", "imageAlt", "listMarker", "todoKeyword"] as const) {
    const value = block[key];
    if (value !== undefined) copy[key] = detachedText(value);
  }
  if (block.headingTagList) copy.headingTagList = block.headingTagList.map(detachedText);
  return copy;
}

/** Length of the text `a` and `b` start with, compared a stretch at a time. */
export function commonPrefixLength(a: string, b: string): number {
  const max = Math.min(a.length, b.length);
  let at = 0;
  for (let step = 1024; at < max; ) {
    const end = Math.min(max, at + step);
    if (a.slice(at, end) !== b.slice(at, end)) break;
    at = end;
    step = Math.min(step * 2, 1 << 20);
  }
  while (at < max && a.charCodeAt(at) === b.charCodeAt(at)) at++;
  return at;
}

/** Length of the text `a` and `b` end with, not reaching into their first `prefix` characters. */
export function commonSuffixLength(a: string, b: string, prefix: number): number {
  const max = Math.min(a.length, b.length) - prefix;
  let length = 0;
  for (let step = 1024; length < max; ) {
    const next = Math.min(max, length + step);
    if (a.slice(a.length - next, a.length - length) !== b.slice(b.length - next, b.length - length)) break;
    length = next;
    step = Math.min(step * 2, 1 << 20);
  }
  while (length < max && a.charCodeAt(a.length - 1 - length) === b.charCodeAt(b.length - 1 - length)) length++;
  return length;
}

export interface PreviewJob {
  /** Works until the text is parsed (its result) or the clock passes `deadline` (null). */
  run(deadline?: number): ParsedPreview | null;
}

/** The last parse, as the next one may go on from it. */
interface LastParse {
  result: ParsedPreview;
  points: ScanPoint[];
  /** The options that decide how lines are cut into blocks. */
  scanning: string;
}

/** Where the scan met the last parse again: the rest of the blocks are the last parse's from `point`. */
interface Join {
  point: ScanPoint;
  lines: number;
  /** How many blocks the scan had made when it met the last parse. */
  scanned: number;
}

/** The blocks of a parse handed back for the last parse's where nothing changed. */
interface Assembly {
  blocks: PreviewBlock[];
  done: number;
  /** Where the last parse's blocks are looked up for the next block (they are in line order). */
  cursor: number;
  /** The parse goes on from the last one: its blocks outlive this version of the text. */
  afterEdit: boolean;
}

const scanningOf = (options: PreviewOptions) => `${Boolean(options.exportMode)}/${Boolean(options.showComments)}`;

export class PreviewParser {
  private html = new Map<string, string>();
  private inline: unknown[] = [];
  private last: LastParse | null = null;

  constructor(private readonly pointLines = SCAN_POINT_LINES) {}

  start(text: string, options: PreviewOptions): PreviewJob {
    const inline = [options.glossary, options.characters, options.linkCharacters];
    const sameInline = inline.every((value, i) => value === this.inline[i]);
    const seen = sameInline ? this.html : new Map<string, string>();
    const scanning = scanningOf(options);
    const last = this.last;
    // An edit of the last text keeps most of it; another text (a chapter, a file) is parsed whole.
    let edit: { last: LastParse; prefix: number; suffix: number } | null = null;
    if (sameInline && last !== null && last.scanning === scanning) {
      const prefix = commonPrefixLength(last.result.text, text);
      const suffix = commonSuffixLength(last.result.text, text, prefix);
      if (2 * (prefix + suffix) >= text.length) edit = { last, prefix, suffix };
    }
    // Lines rendered by a whole parse are remembered for the next whole one (the memory follows
    // the text, not its history); a parse after an edit renders only the lines it scans.
    const kept = edit ? null : new Map<string, string>();
    const render = (line: string): string => {
      let html = kept?.get(line) ?? seen.get(line);
      if (html === undefined) {
        html = renderInlineOrg(line, options);
        // Rendered after an edit, it may be the line itself, cut from this version of the text,
        // and later parses keep it while the line stays as it is. Lines found rendered share
        // the remembered html instead of holding a copy of their own.
        if (edit) html = detachedText(html);
      }
      kept?.set(line, html);
      return html;
    };

    let scanner: BlockScanner;
    let stopFrom = Infinity;
    let stop: ((scanner: BlockScanner) => boolean) | undefined;
    let join: Join | null = null;
    let firstScanned = 0;
    let firstLine = 0;
    if (edit) {
      const { prefix, suffix } = edit;
      const growth = text.length - edit.last.result.text.length;
      // Every line up to the last point at or before the first changed character is the same.
      const points = edit.last.points;
      let index = 0;
      while (index + 1 < points.length && points[index + 1].start <= prefix) index++;
      const from = points[index];
      firstScanned = from.blockCount;
      firstLine = from.n;
      scanner = new BlockScanner(
        text,
        options,
        render,
        {
          point: from,
          blocks: edit.last.result.blocks.slice(0, from.blockCount),
          headingLines: new Set([...edit.last.result.headingLines].filter((line) => line < from.n)),
          points: points.slice(0, index),
        },
        this.pointLines,
      );
      // From a line whose line feed before it is in the unchanged end, the text is the last one's
      // moved by `growth`: where the last parse had a point there in the same state, it goes on alike.
      const pointsAt = new Map(points.slice(index + 1).map((point) => [point.start, point]));
      stopFrom = text.length - suffix + 1;
      stop = (now) => {
        const at = now.point();
        const known = pointsAt.get(at.start - growth);
        if (!known || !sameScanState(known, at)) return false;
        join = { point: known, lines: at.n - known.n, scanned: at.blockCount };
        return true;
      };
    } else {
      scanner = new BlockScanner(text, options, render, undefined, this.pointLines);
    }

    let assembly: Assembly | null = null;
    return {
      run: (deadline = Infinity) => {
        if (!assembly) {
          if (!scanner.run(deadline, stopFrom, stop)) return null;
          assembly = {
            blocks: scanner.blocks,
            done: firstScanned,
            cursor: edit ? lowerBound(edit.last.result.blocks, firstLine) : 0,
            afterEdit: edit !== null,
          };
        }
        // A job compares with the parse it started from, whatever finished meanwhile.
        if (!this.assemble(assembly, last?.result.blocks ?? [], join, deadline)) return null;
        const result: ParsedPreview = { text, blocks: assembly.blocks, headingLines: scanner.headingLines };
        this.finish(result, last, scanner, join, inline, kept, scanning);
        return result;
      },
    };
  }

  parse(text: string, options: PreviewOptions): ParsedPreview {
    return this.start(text, options).run()!;
  }

  /**
   * Hands back the last parse's block object for each block that did not change, then adds the
   * last parse's blocks after the join, until every block is placed (true) or the clock passes
   * `deadline`: in a whole book this is tens of thousands of blocks.
   */
  private assemble(assembly: Assembly, previous: readonly PreviewBlock[], join: Join | null, deadline: number): boolean {
    const { blocks } = assembly;
    const scanned = join ? join.point.blockCount : 0;
    const scannedEnd = join ? join.scanned : blocks.length;
    const total = join ? scannedEnd + previous.length - scanned : scannedEnd;
    const first = assembly.done;
    for (let i = first; i < total; i++) {
      if (i > first && (i & 1023) === 0 && performance.now() > deadline) {
        assembly.done = i;
        return false;
      }
      if (join && i >= scannedEnd && join.lines === 0) {
        // Unchanged lines at unchanged places: the very same blocks.
        blocks[i] = previous[scanned + i - scannedEnd];
        continue;
      }
      const fresh = i < scannedEnd ? blocks[i] : movedBlock(previous[scanned + i - scannedEnd], join!.lines);
      let cursor = assembly.cursor;
      while (cursor < previous.length && previous[cursor].lineStart < fresh.lineStart) cursor++;
      assembly.cursor = cursor;
      const old = previous[cursor];
      if (old && old.lineStart === fresh.lineStart && sameBlock(old, fresh)) blocks[i] = old;
      // A block scanned after an edit is kept by later parses while its lines stay as they are:
      // made of this version of the text, it would keep all of it alive.
      else blocks[i] = assembly.afterEdit && i < scannedEnd ? detachedBlock(fresh) : fresh;
    }
    assembly.done = total;
    return true;
  }

  private finish(
    result: ParsedPreview,
    base: LastParse | null,
    scanner: BlockScanner,
    join: Join | null,
    inline: unknown[],
    kept: Map<string, string> | null,
    scanning: string,
  ): void {
    const points = scanner.points;
    const headingLines = scanner.headingLines;
    if (join && base) {
      const { point, lines } = join;
      const growth = result.text.length - base.result.text.length;
      const blockGrowth = join.scanned - point.blockCount;
      for (const line of base.result.headingLines) if (line >= point.n) headingLines.add(line + lines);
      const lastNoted = points.length > 0 ? points[points.length - 1].n : -1;
      for (const old of base.points) {
        if (old.n < point.n || old.n + lines <= lastNoted) continue;
        points.push({ ...old, start: old.start + growth, n: old.n + lines, blockCount: old.blockCount + blockGrowth });
      }
    }
    if (kept) this.html = kept;
    this.inline = inline;
    this.last = { result, points, scanning };
  }
}

/** Index of the first block at or after `line`. */
function lowerBound(blocks: readonly PreviewBlock[], line: number): number {
  let low = 0;
  let high = blocks.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (blocks[middle].lineStart < line) low = middle + 1;
    else high = middle;
  }
  return low;
}
