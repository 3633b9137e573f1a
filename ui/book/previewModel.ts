// The formatted view of an Org text: one block per shown line with its HTML, the inline markup
// of a line as HTML, and the way back from a block edited in the preview to its Org line.
//
// Book files come from anywhere. Every text that ends up in HTML goes through `escapeHtml`,
// links never carry the book's target in their href, and edited HTML is read through an inert
// template element, never a live one.

import {
  characterAliases,
  characterColour,
  extractTags,
  isAuthorOnlyTitle,
  stripTags,
  type Character,
  type GlossaryEntry,
} from "./org";

export type PreviewBlockKind = "heading" | "comment" | "blank" | "image" | "todo" | "list" | "paragraph";

export interface PreviewBlock {
  id: string;
  kind: PreviewBlockKind;
  innerHtml: string;
  lineStart: number;
  lineEnd: number;
  editable: boolean;
  authorOnly?: boolean;
  level?: number;
  headingStars?: string;
  headingTags?: string;
  headingTagList?: string[];
  commentPrefix?: string;
  imagePath?: string;
  imageAlt?: string;
  listMarker?: string;
  todoKeyword?: string;
  done?: boolean;
  /** A paragraph inside a verse block: shown as written, its leading blanks included. */
  verse?: boolean;
}

export interface InlineOptions {
  glossary?: readonly GlossaryEntry[];
  characters?: readonly Character[];
  linkCharacters?: boolean;
}

export interface PreviewOptions extends InlineOptions {
  exportMode?: boolean;
  showComments?: boolean;
}

const UNDEFINED_TERM = "Non défini";

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

// ---------------------------------------------------------------------------------------------
// Image paths

const IMAGE_EXTENSIONS = "png|jpe?g|gif|webp|svg|bmp";
const ENDS_WITH_IMAGE_EXTENSION = new RegExp(`\\.\\s*(?:${IMAGE_EXTENSIONS})$`, "i");
const HAS_IMAGE_EXTENSION = new RegExp(`\\.(?:${IMAGE_EXTENSIONS})`, "i");

export function normaliseImagePath(text: string): string {
  const trimmed = text.trim();
  if (!/^file:/i.test(trimmed)) return trimmed;
  const rest = trimmed.slice(5);
  const slashes = /^\/{1,3}/.exec(rest);
  return slashes ? "/" + rest.slice(slashes[0].length) : rest;
}

export function isImagePath(text: string): boolean {
  return ENDS_WITH_IMAGE_EXTENSION.test(normaliseImagePath(text));
}

/** The spellings an image may really have on disk when the one written fails to load. */
export function imagePathVariants(path: string): string[] {
  const variants = [path];
  const closed = path.replace(/\.\s+(?=\S)/g, ".");
  variants.push(closed);
  const extension = /\.([A-Za-z]+)$/.exec(closed);
  if (extension) {
    const stem = closed.slice(0, closed.length - extension[1].length);
    variants.push(stem + extension[1].toLowerCase(), stem + extension[1].toUpperCase());
  }
  return [...new Set(variants)];
}

function decodeAttribute(value: string): string {
  return value.replace(/&(amp|lt|gt|quot|#39);/g, (_, name: string) =>
    name === "amp" ? "&" : name === "lt" ? "<" : name === "gt" ? ">" : name === "quot" ? '"' : "'",
  );
}

/**
 * Gives inline images a source where the resolver knows one. The resolver sees the normalised
 * path; null leaves the image waiting (for the lazy loader).
 */
export function resolveInlineImages(html: string, resolver: (path: string) => string | null): string {
  if (!html.includes("data-src-path")) return html;
  return html.replace(/<img\b[^>]*>/g, (tag) => {
    const pathMatch = /\sdata-src-path="([^"]*)"/.exec(tag);
    if (!pathMatch) return tag;
    const source = resolver(normaliseImagePath(decodeAttribute(pathMatch[1])));
    if (source === null) return tag;
    const attribute = ` src="${escapeHtml(source)}"`;
    if (/\ssrc="[^"]*"/.test(tag)) return tag.replace(/\ssrc="[^"]*"/, attribute);
    return tag.replace(pathMatch[0], pathMatch[0] + attribute);
  });
}

// ---------------------------------------------------------------------------------------------
// Inline markup

/** Pieces of finished HTML stand in the line as NUL, their number, NUL until the end. */
const PLACEHOLDER = /\u0000(\d+)\u0000/g;

function inlineFigure(path: string, caption: string, orgSource: string): string {
  return (
    `<span class="org-inline-figure" contenteditable="false" data-org-src="${escapeHtml(orgSource)}">` +
    `<img class="org-inline-image" data-src-path="${escapeHtml(path)}" alt="${escapeHtml(caption)}" loading="lazy" decoding="async">` +
    `<span class="org-inline-path">${escapeHtml(caption || path)}</span></span>`
  );
}

// A colour written by the author lands in a style attribute: only plain colour notations pass.
const SAFE_COLOUR = /^(?:#[0-9a-f]{3,8}|[a-z]{3,30}|(?:rgb|rgba|hsl|hsla)\([0-9.,%\s/a-z]*\))$/i;

function safeColour(colour: string): string {
  return SAFE_COLOUR.test(colour) && !/url|expression/i.test(colour) ? colour : "var(--accent)";
}

interface MentionIndex {
  pattern: RegExp | null;
  byTerm: Map<string, Character>;
}

const mentionIndexes = new WeakMap<readonly Character[], MentionIndex>();

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

function mentionIndex(characters: readonly Character[]): MentionIndex {
  const known = mentionIndexes.get(characters);
  if (known) return known;
  const byTerm = new Map<string, Character>();
  for (const character of characters) {
    for (const alias of characterAliases(character)) {
      if (alias.length < 2) continue;
      const term = alias.toLocaleLowerCase();
      if (!byTerm.has(term)) byTerm.set(term, character);
    }
  }
  const terms = [...byTerm.keys()].sort((a, b) => b.length - a.length);
  const pattern =
    terms.length === 0 ? null : new RegExp(`(?<![\\p{L}\\p{N}])(?:${terms.map(escapeRegExp).join("|")})(?![\\p{L}\\p{N}])`, "giu");
  const index = { pattern, byTerm };
  mentionIndexes.set(characters, index);
  return index;
}

function mentionHtml(character: Character, text: string): string {
  const image = character.fields.image?.trim();
  const style = `text-decoration:underline;text-decoration-color:${safeColour(characterColour(character))};text-underline-offset:2px;cursor:pointer;`;
  return (
    `<span class="char-mention" role="button" tabindex="0" data-char-name="${escapeHtml(character.name)}" ` +
    `data-char-id="${escapeHtml(character.id)}"` +
    (image ? ` data-char-image="${escapeHtml(image)}"` : "") +
    ` style="${escapeHtml(style)}">${escapeHtml(text)}</span>`
  );
}

function normaliseInlineOptions(options: InlineOptions | readonly GlossaryEntry[] | undefined): InlineOptions {
  if (!options) return {};
  return Array.isArray(options) ? { glossary: options as readonly GlossaryEntry[] } : (options as InlineOptions);
}

/** The inline markup of one line (links, glossary links, images, mentions, emphasis) as HTML. */
// Emphasis takes whole pieces (a character's name, a link) and whole emphasis made by an
// earlier step, never part of one: the tags it makes always nest, and markers around a name
// ("*/Jeanne/*") apply to it instead of being shown, or of pairing with the next name's markers.
const WHOLE_PIECE = "\\u0000\\d+\\u0000";
const WHOLE_BOLD = "<strong>[^<>]*<\\/strong>";
const WHOLE_ITALIC = `<em>(?:[^<>]|${WHOLE_BOLD})*<\\/em>`;
const BOLD = new RegExp(`\\*((?:[^*\\u0000<>]|${WHOLE_PIECE})+)\\*`, "g");
const ITALIC = new RegExp(
  `(^|[\\s(\\[_]|<strong>)\\/((?:[^/\\u0000<>]|${WHOLE_PIECE}|${WHOLE_BOLD})+)\\/(?=$|[\\s).,!?;:_]|<\\/strong>)`,
  "g",
);
const UNDERLINE = new RegExp(
  `(^|[\\s(]|<strong>|<em>)_((?:[^_\\u0000<>]|${WHOLE_PIECE}|${WHOLE_BOLD}|${WHOLE_ITALIC})+)_(?=$|[\\s).,!?;:]|<\\/strong>|<\\/em>)`,
  "g",
);

export function renderInlineOrg(line: string, options?: InlineOptions | readonly GlossaryEntry[]): string {
  const { glossary = [], characters = [], linkCharacters = false } = normaliseInlineOptions(options);
  const pieces: string[] = [];
  const keep = (html: string): string => `\u0000${pieces.push(html) - 1}\u0000`;
  // A NUL written in the book must never pass for one of our placeholders.
  let text = line.includes("\u0000") ? line.replace(/\u0000/g, "\uFFFD") : line;

  text = text.replace(/\[\[gloss:([^\]]*)\]\]/gi, (_, raw: string) => {
    const term = raw.trim();
    const wanted = term.toLowerCase();
    const entry = glossary.find((candidate) => candidate.term.toLowerCase() === wanted);
    const definition = entry ? entry.definition : UNDEFINED_TERM;
    return keep(`<span class="gloss-link" data-term="${escapeHtml(term)}" title="${escapeHtml(definition)}">${escapeHtml(term)}</span>`);
  });

  text = text.replace(/\[\[([^[\]]+)\](?:\[([^\]]*)\])?\]/g, (whole: string, rawTarget: string, rawLabel: string | undefined) => {
    const target = rawTarget.trim();
    const label = rawLabel === undefined || rawLabel.trim() === "" ? target : rawLabel.trim();
    if (isImagePath(target)) return keep(inlineFigure(normaliseImagePath(target), label !== target ? label : "", whole));
    return keep(`<a class="org-link" data-target="${escapeHtml(target)}" href="#">${escapeHtml(label)}</a>`);
  });

  if (HAS_IMAGE_EXTENSION.test(text)) {
    const address = new RegExp(
      `(^|[\\s(,;])((?:https?:\\/\\/|file:\\/{1,3}|\\/)[^\\s()<>\\u0000]*\\.(?:${IMAGE_EXTENSIONS}))(?=$|[\\s).,!?;:])`,
      "gi",
    );
    text = text.replace(address, (_, before: string, found: string) => before + keep(inlineFigure(normaliseImagePath(found), "", found)));
    const relative = new RegExp(
      `(^|[\\s(,;:])((?:[\\p{L}\\p{N}_.~-]+\\/)+[^,;\\n<>()\\u0000]*?\\.(?:${IMAGE_EXTENSIONS}))(?=$|[\\s,;).!?])`,
      "giu",
    );
    text = text.replace(relative, (_, before: string, found: string) => before + keep(inlineFigure(found, "", found)));
  }

  const mentions = linkCharacters && characters.length > 0 ? mentionIndex(characters) : null;
  // Mentions and escaping work between the pieces so that neither can reach into one.
  const segments = text.split(/(\u0000\d+\u0000)/);
  for (let i = 0; i < segments.length; i += 2) {
    let segment = segments[i];
    if (mentions?.pattern) {
      segment = segment.replace(mentions.pattern, (found: string) => {
        const character = mentions.byTerm.get(found.toLocaleLowerCase());
        return character ? keep(mentionHtml(character, found)) : found;
      });
      // The mention placeholders just made are split out again before escaping.
      segments[i] = segment
        .split(/(\u0000\d+\u0000)/)
        .map((part, j) => (j % 2 === 0 ? escapeHtml(part) : part))
        .join("");
    } else {
      segments[i] = escapeHtml(segment);
    }
  }
  let html = segments.join("");

  html = html.replace(BOLD, "<strong>$1</strong>");
  html = html.replace(ITALIC, "$1<em>$2</em>");
  html = html.replace(UNDERLINE, "$1<u>$2</u>");

  return html.replace(PLACEHOLDER, (_, n: string) => pieces[Number(n)] ?? "");
}

// ---------------------------------------------------------------------------------------------
// Blocks

const HEADING_WITH_ANY_REST = /^(\*+)\s+(.+)$/s;
/** The trailing tag group of a heading's title, in either form: its first group is the run itself. */
export const TRAILING_TAGS = /(?:^|\s)(:(?:[^:\s]+:)+(?: :(?:[^:\s]+:)+)*)\s*$/;
const LIST_ITEM = /^\s*([-*+])\s+(\S.*)$/s;
const TODO_ITEM = /^\s*([-*+])\s+(TODO|DONE|WAITING)\s+(\S.*)$/is;
const HASH_COMMENT = /^(\s*#\s?)(.*)$/s;

interface ImageLine {
  path: string;
  alt: string;
}

function imageLine(trimmed: string): ImageLine | null {
  const markdown = /^!\[([^\]]*)\]\(([^)]*)\)$/.exec(trimmed);
  if (markdown) return { path: normaliseImagePath(markdown[2]), alt: markdown[1] };
  const link = /^\[\[([^[\]]+)\](?:\[([^\]]*)\])?\]$/.exec(trimmed);
  if (link) {
    return isImagePath(link[1]) ? { path: normaliseImagePath(link[1]), alt: link[2]?.trim() ?? "" } : null;
  }
  if (/^(?:https?:\/\/|file:\/{1,3}|\/)\S+$/i.test(trimmed) && isImagePath(trimmed)) {
    return { path: normaliseImagePath(trimmed), alt: "" };
  }
  return null;
}

function startsWithIgnoringCase(text: string, prefix: string): boolean {
  return text.slice(0, prefix.length).toUpperCase() === prefix;
}

type Render = (line: string) => string;

/** Two backslashes ending a line (blanks around them): Org's forced line break. */
const FORCED_LINE_BREAK = /[ \t]*\\\\[ \t]*$/;

/** How many lines apart a scan notes where it stands (see `ScanPoint`). */
export const SCAN_POINT_LINES = 256;

/**
 * Where a scan stands between two lines: the next line's offset and number, the state the lines
 * before it left, and how many blocks they made. A scan can go on from any such point of an
 * earlier text whose lines up to it are the same.
 */
export interface ScanPoint {
  start: number;
  n: number;
  inComment: boolean;
  inExport: boolean;
  inVerse: boolean;
  skipping: boolean;
  blockCount: number;
}

/** A scan going on from a point of an earlier scan: its blocks, heading lines and points up to there. */
export interface ScanResume {
  point: ScanPoint;
  blocks: PreviewBlock[];
  headingLines: Set<number>;
  points: ScanPoint[];
}

export function sameScanState(a: ScanPoint, b: ScanPoint): boolean {
  return a.inComment === b.inComment && a.inExport === b.inExport && a.inVerse === b.inVerse && a.skipping === b.skipping;
}

/**
 * Cuts a text into blocks, line by line, with `render` for inline markup. The work can be done
 * in slices (`run` with a deadline) so that a long text never holds the page for long; the
 * live preview hands in a render that remembers lines it has seen. Every block is one line,
 * made from that line and the state the lines above left; the scan notes where it stands every
 * `pointLines` lines, so that a later scan of an edited text can go on from the point before
 * the edit.
 */
export class BlockScanner {
  readonly blocks: PreviewBlock[];
  /** Every heading line of the text, shown or not. */
  readonly headingLines: Set<number>;
  readonly points: ScanPoint[];
  private readonly hideAuthorMatter: boolean;
  private readonly showComments: boolean;
  private inComment = false;
  private inExport = false;
  private inVerse = false;
  private skipping = false;
  private n = 0;
  private start = 0;
  private nextPoint = 0;

  constructor(
    private readonly text: string,
    options: PreviewOptions,
    private readonly render: Render,
    resume?: ScanResume,
    private readonly pointLines = SCAN_POINT_LINES,
  ) {
    this.hideAuthorMatter = Boolean(options.exportMode) && !options.showComments;
    this.showComments = Boolean(options.showComments);
    this.blocks = resume?.blocks ?? [];
    this.headingLines = resume?.headingLines ?? new Set();
    this.points = resume?.points ?? [];
    if (resume) {
      const { point } = resume;
      this.start = point.start;
      this.n = this.nextPoint = point.n;
      this.inComment = point.inComment;
      this.inExport = point.inExport;
      this.inVerse = point.inVerse;
      this.skipping = point.skipping;
    }
  }

  /** Where the scan stands now, between two lines. */
  point(): ScanPoint {
    const { start, n, inComment, inExport, inVerse, skipping } = this;
    return { start, n, inComment, inExport, inVerse, skipping, blockCount: this.blocks.length };
  }

  /** The next line, or null past the end. */
  private nextLine(): string | null {
    if (this.start > this.text.length) return null;
    const newline = this.text.indexOf("\n", this.start);
    const end = newline === -1 ? this.text.length : newline;
    const line = this.text.slice(this.start, end);
    this.start = end + 1;
    return line;
  }

  /**
   * Scans lines until the text ends, `stop` says the rest is known (it is asked between two
   * lines once the scan has reached offset `stopFrom`), or, every 256 lines, the clock passes
   * `deadline`. Returns whether it has finished (at the end or stopped).
   */
  run(deadline = Infinity, stopFrom = Infinity, stop?: (scanner: BlockScanner) => boolean): boolean {
    const { blocks, render, showComments, hideAuthorMatter } = this;
    for (let count = 0; ; count++) {
      if ((count & 255) === 255 && performance.now() > deadline) return false;
      if (this.n >= this.nextPoint) {
        this.points.push(this.point());
        this.nextPoint = this.n + this.pointLines;
      }
      if (this.start >= stopFrom && stop?.(this)) return true;
      const line = this.nextLine();
      if (line === null) return true;
      const n = this.n++;
      this.scanLine(line, n, blocks, render, showComments, hideAuthorMatter);
    }
  }

  private scanLine(line: string, n: number, blocks: PreviewBlock[], render: Render, showComments: boolean, hideAuthorMatter: boolean): void {
    const trimmed = line.trim();
    const leading = trimmed.charCodeAt(0);

    if (leading === 35 /* # */ && trimmed.charCodeAt(1) === 43 /* + */) {
      if (startsWithIgnoringCase(trimmed, "#+BEGIN_COMMENT")) {
        this.inComment = true;
        return;
      }
      if (startsWithIgnoringCase(trimmed, "#+END_COMMENT")) {
        this.inComment = false;
        return;
      }
      if (startsWithIgnoringCase(trimmed, "#+BEGIN_EXPORT")) {
        this.inExport = true;
        return;
      }
      if (startsWithIgnoringCase(trimmed, "#+END_EXPORT")) {
        this.inExport = false;
        this.skipping = false;
        return;
      }
      if (startsWithIgnoringCase(trimmed, "#+BEGIN_VERSE")) {
        this.inVerse = true;
        return;
      }
      if (startsWithIgnoringCase(trimmed, "#+END_VERSE")) {
        this.inVerse = false;
        return;
      }
    }
    if (this.inExport) return;

    const heading = line.charCodeAt(0) === 42 ? HEADING_WITH_ANY_REST.exec(line) : null;
    if (heading) {
      this.headingLines.add(n);
      const stars = heading[1];
      const rest = heading[2].replace(/^\s+/, "");
      const authorOnly = isAuthorOnlyTitle(rest);
      const isTitle = /:(?:title|titre):/i.test(rest);
      if (hideAuthorMatter && authorOnly) {
        this.skipping = true;
        return;
      }
      this.skipping = false;
      if (hideAuthorMatter && !isTitle) return;
      const tagMatch = TRAILING_TAGS.exec(rest);
      const headingTags = tagMatch ? tagMatch[1] : "";
      blocks.push({
        id: `h-${n}`,
        kind: "heading",
        innerHtml: render(stripTags(rest)),
        lineStart: n,
        lineEnd: n,
        editable: true,
        authorOnly,
        level: stars.length,
        headingStars: stars,
        headingTags,
        headingTagList: headingTags ? extractTags(headingTags) : [],
      });
      return;
    }

    if (this.inComment) {
      if (!showComments) return;
      if (trimmed === "") {
        blocks.push({ id: `comment-blank-${n}`, kind: "blank", innerHtml: "", lineStart: n, lineEnd: n, editable: false, authorOnly: true });
      } else {
        const prefix = /^\s*/.exec(line)![0];
        blocks.push({
          id: `comment-${n}`,
          kind: "comment",
          innerHtml: render(line.slice(prefix.length)),
          lineStart: n,
          lineEnd: n,
          editable: true,
          authorOnly: true,
          commentPrefix: prefix,
        });
      }
      return;
    }

    if (hideAuthorMatter && this.skipping) return;

    if (leading === 58 /* : */ && startsWithIgnoringCase(trimmed, ":PROPERTIES:")) {
      // The drawer's lines up to its end line (or the text's end) show nothing.
      for (let next = this.nextLine(); next !== null; next = this.nextLine()) {
        this.n++;
        if (startsWithIgnoringCase(next.trim(), ":END:")) break;
      }
      return;
    }

    if (line.startsWith("#+")) return;

    if (leading === 35) {
      if (!showComments) return;
      const comment = HASH_COMMENT.exec(line)!;
      blocks.push({
        id: `hash-comment-${n}`,
        kind: "comment",
        innerHtml: render(comment[2]),
        lineStart: n,
        lineEnd: n,
        editable: true,
        authorOnly: true,
        commentPrefix: comment[1],
      });
      return;
    }

    const image = imageLine(trimmed);
    if (image) {
      blocks.push({
        id: `img-${n}`,
        kind: "image",
        innerHtml: "",
        lineStart: n,
        lineEnd: n,
        editable: false,
        imagePath: image.path,
        imageAlt: image.alt,
      });
      return;
    }

    const todo = TODO_ITEM.exec(line);
    if (todo) {
      const keyword = todo[2].toUpperCase();
      blocks.push({
        id: `todo-${n}`,
        kind: "todo",
        innerHtml: render(todo[3]),
        lineStart: n,
        lineEnd: n,
        editable: true,
        listMarker: todo[1],
        todoKeyword: keyword,
        done: keyword === "DONE",
      });
      return;
    }

    const item = LIST_ITEM.exec(line);
    if (item) {
      blocks.push({ id: `li-${n}`, kind: "list", innerHtml: render(item[2]), lineStart: n, lineEnd: n, editable: true, listMarker: item[1] });
      return;
    }

    if (trimmed === "") {
      blocks.push({ id: `blank-${n}`, kind: "blank", innerHtml: "", lineStart: n, lineEnd: n, editable: false });
      return;
    }

    // A forced line break at the line's end shows as the end of the line it is.
    const paragraph: PreviewBlock = { id: `p-${n}`, kind: "paragraph", innerHtml: render(line.replace(FORCED_LINE_BREAK, "")), lineStart: n, lineEnd: n, editable: true };
    if (this.inVerse) paragraph.verse = true;
    blocks.push(paragraph);
  }
}

export function parseBlocksWith(text: string, options: PreviewOptions, render: Render): PreviewBlock[] {
  const scanner = new BlockScanner(text, options, render);
  scanner.run();
  return scanner.blocks;
}

/** One block per shown line of the text, in line order. */
export function parsePreviewBlocks(text: string, options: PreviewOptions = {}): PreviewBlock[] {
  return parseBlocksWith(text, options, (line) => renderInlineOrg(line, options));
}

// ---------------------------------------------------------------------------------------------
// From edited HTML back to Org

const BLOCK_ELEMENTS = new Set(["DIV", "P", "LI", "UL", "OL", "H1", "H2", "H3", "H4", "H5", "H6", "BLOCKQUOTE", "PRE", "TR", "FIGURE"]);

function wrap(mark: string, content: string): string {
  return content === "" ? "" : mark + content + mark;
}

function childrenToOrg(parent: ParentNode): string {
  let out = "";
  for (const child of Array.from(parent.childNodes)) out += nodeToOrg(child);
  return out;
}

// Line breaks stand in the result as line feeds until the end, where every run of white space
// that holds one becomes a single blank: words on both sides of a break stay apart.
function nodeToOrg(node: Node): string {
  if (node.nodeType === 3 /* text */) return node.nodeValue ?? "";
  if (node.nodeType !== 1 /* element */) return "";
  const element = node as Element;
  const tag = element.tagName.toUpperCase();
  switch (tag) {
    case "STRONG":
    case "B":
      return wrap("*", childrenToOrg(element));
    case "EM":
    case "I":
      return wrap("/", childrenToOrg(element));
    case "U":
      return wrap("_", childrenToOrg(element));
    case "BR":
      return "\n";
  }
  const classes = element.classList;
  if (tag === "SPAN" && element.hasAttribute("data-org-src")) return element.getAttribute("data-org-src") ?? "";
  if ((tag === "SPAN" || tag === "A") && classes.contains("gloss-link")) {
    return `[[gloss:${element.getAttribute("data-term") ?? childrenToOrg(element)}]]`;
  }
  if (tag === "A" && element.hasAttribute("data-target")) {
    const target = element.getAttribute("data-target") ?? "";
    const content = childrenToOrg(element);
    return content !== "" && content !== target ? `[[${target}][${content}]]` : `[[${target}]]`;
  }
  if (tag === "IMG" && classes.contains("org-inline-image")) {
    const path = element.hasAttribute("data-src-path")
      ? normaliseImagePath(element.getAttribute("data-src-path") ?? "")
      : (element.getAttribute("src") ?? "");
    const alt = element.getAttribute("alt");
    return alt && alt !== path ? `[[${path}][${alt}]]` : `[[${path}]]`;
  }
  const content = childrenToOrg(element);
  // An element that editing made into a line of its own (Enter in an editable block) is
  // separated from its neighbours like a line break.
  return BLOCK_ELEMENTS.has(tag) && content !== "" ? `\n${content}\n` : content;
}

/**
 * The Org text of a block's edited HTML. The HTML is parsed in a template element, whose
 * content is inert: no script runs, no image loads, no handler fires.
 */
export function htmlToOrg(html: string): string {
  return htmlToOrgAsShown(html).replace(/\u00a0/g, " ");
}

/**
 * `htmlToOrg` with the no-break spaces left where the page holds them: what the author changed
 * in a block is found between two such texts, telling the line's own no-break spaces apart.
 */
export function htmlToOrgAsShown(html: string): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  // One block is one Org line: a line break left in the text would start a new line, which
  // could become a heading or a drawer of its own.
  return childrenToOrg(template.content)
    .replace(/[^\S\r\n\u2028\u2029]*(?:[\r\n\u2028\u2029]\s*)+/g, " ")
    .trim();
}

/** The whole Org line of a block whose content was edited into `html`. */
export function blockToOrgLine(block: PreviewBlock, html: string): string {
  const text = htmlToOrg(html);
  switch (block.kind) {
    case "heading": {
      const stars = block.headingStars ?? "*".repeat(Math.max(1, block.level ?? 1));
      const tags = block.headingTags ? " " + block.headingTags : "";
      return `${stars} ${text}${tags}`;
    }
    case "todo":
      return `${block.listMarker ?? "-"} ${block.todoKeyword ?? "TODO"} ${text}`;
    case "list":
      return `${block.listMarker ?? "-"} ${text}`;
    case "comment": {
      const prefix = block.commentPrefix ?? "";
      return prefix.endsWith("#") && text !== "" ? `${prefix} ${text}` : prefix + text;
    }
    default:
      return text;
  }
}

// ---------------------------------------------------------------------------------------------
// Inserting lines

const HEADING_LINE = /^\*+\s/;

/** The level of a heading inserted below the given line: one deeper than the heading above. */
export function newHeadingLevel(text: string, lineIndex: number): number {
  const lines = text.split("\n");
  for (let i = Math.min(lineIndex, lines.length - 1); i >= 0; i--) {
    const match = /^(\*+)\s/.exec(lines[i]);
    if (match) return Math.min(match[1].length + 1, 6);
  }
  return 2;
}

/**
 * The last line that belongs to a heading's head: the heading itself, or the end of the
 * property drawer right below it. A line inside such a drawer also answers the drawer's end.
 * New lines go after it so that they never come between a heading and its drawer (a heading
 * put there would take over the chapter's ID and plot links; a comment would break the drawer).
 */
export function endOfHeadingHead(lines: readonly string[], index: number): number {
  let heading = -1;
  if (HEADING_LINE.test(lines[index] ?? "")) heading = index;
  else {
    // Inside a drawer: walk up to its start, which must sit right below a heading.
    for (let i = index; i >= 0; i--) {
      const trimmed = lines[i].trim().toUpperCase();
      if (trimmed.startsWith(":END:") && i !== index) return index;
      if (trimmed.startsWith(":PROPERTIES:")) {
        if (i > 0 && HEADING_LINE.test(lines[i - 1])) heading = i - 1;
        break;
      }
      if (HEADING_LINE.test(lines[i]) || !trimmed.startsWith(":")) return index;
    }
    if (heading === -1) return index;
  }
  if (!(lines[heading + 1] ?? "").trim().toUpperCase().startsWith(":PROPERTIES:")) return index;
  for (let i = heading + 2; i < lines.length; i++) {
    const trimmed = lines[i].trim().toUpperCase();
    if (trimmed.startsWith(":END:")) return Math.max(i, index);
    if (HEADING_LINE.test(lines[i])) break;
  }
  // A drawer that never ends is no drawer to step over.
  return index;
}

export function insertLinesAfter(text: string, lineIndex: number, newLines: readonly string[]): { text: string; firstLine: number } {
  const lines = text.split("\n");
  const at = endOfHeadingHead(lines, Math.max(0, Math.min(lineIndex, lines.length - 1)));
  lines.splice(at + 1, 0, ...newLines);
  return { text: lines.join("\n"), firstLine: at + 1 };
}

export function insertLineAfter(text: string, lineIndex: number, line = ""): { text: string; firstLine: number } {
  return insertLinesAfter(text, lineIndex, [line]);
}

export function insertHeadingAfter(
  text: string,
  lineIndex: number,
  level: number,
  title = "Nouveau titre",
): { text: string; firstLine: number } {
  const stars = "*".repeat(Math.max(1, Math.min(6, Math.trunc(level) || 1)));
  return insertLinesAfter(text, lineIndex, [`${stars} ${title}`]);
}
