// The live preview parses its text again after every pause in typing. A parse that renders
// every line's inline markup anew would cost the whole book each time: this parser remembers
// the HTML of the lines it has seen and hands back the very same block objects for blocks
// that did not change, so that only changed blocks are drawn again.

import { parseBlocksWith, renderInlineOrg, type PreviewBlock, type PreviewOptions } from "./previewModel";

export interface ParsedPreview {
  blocks: PreviewBlock[];
  /** Lines (of the parsed text) that are heading lines, shown or not. */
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
    a.todoKeyword === b.todoKeyword
  );
}

export class PreviewParser {
  private html = new Map<string, string>();
  private previous = new Map<string, PreviewBlock>();
  private inline: unknown[] = [];

  parse(text: string, options: PreviewOptions): ParsedPreview {
    const inline = [options.glossary, options.characters, options.linkCharacters];
    if (inline.some((value, i) => value !== this.inline[i])) this.html.clear();
    this.inline = inline;

    const seen = this.html;
    const kept = new Map<string, string>();
    const render = (line: string): string => {
      let html = kept.get(line) ?? seen.get(line);
      if (html === undefined) html = renderInlineOrg(line, options);
      kept.set(line, html);
      return html;
    };
    const parsed = parseBlocksWith(text, options, render);
    // Only the lines of this text are remembered: the memory follows the text, not its history.
    this.html = kept;

    const blocks = new Array<PreviewBlock>(parsed.length);
    const next = new Map<string, PreviewBlock>();
    for (let i = 0; i < parsed.length; i++) {
      const fresh = parsed[i];
      const old = this.previous.get(fresh.id);
      const block = old && sameBlock(old, fresh) ? old : fresh;
      blocks[i] = block;
      next.set(block.id, block);
    }
    this.previous = next;
    return { blocks, headingLines: headingLinesOf(text) };
  }
}

function headingLinesOf(text: string): Set<number> {
  const lines = new Set<number>();
  let line = 0;
  let start = 0;
  for (;;) {
    if (text.charCodeAt(start) === 42 && /^\*+\s/.test(text.slice(start, start + 32))) lines.add(line);
    const newline = text.indexOf("\n", start);
    if (newline === -1) break;
    start = newline + 1;
    line++;
  }
  return lines;
}
