/**
 * Machine translation of one translation unit with its Org structure kept: the body is cut into
 * segments (paragraphs, list items, verse lines, title keywords) and untouched lines (blocks,
 * tables, drawers, keywords, blank lines); each segment goes to the server as a little HTML in
 * which links, footnotes, code and the like are numbered anchors, and comes back as Org text.
 */
import { parseUnitHeading, PREAMBLE_KEY, type SourceUnit } from "./translationUnits";

export const BATCH_MAX_ITEMS = 40;
/** Characters (UTF-16 code units) of one call. */
export const BATCH_MAX_CHARS = 4000;

export type BodyItem = { kind: "raw"; text: string } | { kind: "seg"; prefix: string; text: string };

export interface InlineToken {
  orig: string;
  target: string;
  hasDesc: boolean;
}

/** Sends texts to translate and resolves to their translations, same order, same length. */
export type TranslateBatch = (texts: string[]) => Promise<string[]>;

// --- segmenting ---------------------------------------------------------------------------------

const BLOCK_BEGIN = /^\s*#\+begin_(\w+)/i;
const BLOCK_END = /^\s*#\+end_/i;
const DRAWER_OPEN = /^:[A-Za-z0-9_-]+:$/;
const TITLE_KEYWORD = /^(\s*#\+(?:title|subtitle|description|caption):\s*)(.*)$/i;
const LIST_ITEM = /^(?:\s*(?:[-+]|\d+[.)])|\s+\*)[ \t]+(?:\[[ Xx-]\][ \t]*)?/;

const leadingBlanks = (line: string) => /^\s*/.exec(line)![0];

/** Cuts a unit's body lines into segments to translate and lines kept as they are. */
export function segmentUnitBody(lines: readonly string[]): BodyItem[] {
  const out: BodyItem[] = [];
  let open: { prefix: string; text: string } | null = null;
  let block: string | null = null;
  /** Position in `out` of the open drawer's first line, or -1 without a drawer. */
  let drawerStart = -1;

  const flush = () => {
    if (open) out.push({ kind: "seg", ...open });
    open = null;
  };
  const raw = (text: string) => {
    flush();
    out.push({ kind: "raw", text });
  };
  const join = (line: string, trimmed: string) => {
    if (open) open.text += ` ${trimmed}`;
    else open = { prefix: leadingBlanks(line), text: trimmed };
  };

  for (const line of lines) {
    const t = line.trim();
    if (block !== null) {
      if (BLOCK_END.test(line)) {
        block = null;
        raw(line);
      } else if (block === "VERSE" && t !== "") {
        flush();
        out.push({ kind: "seg", prefix: leadingBlanks(line), text: t });
      } else if ((block === "QUOTE" || block === "CENTER") && t !== "") {
        join(line, t);
      } else {
        raw(line);
      }
      continue;
    }
    const begin = BLOCK_BEGIN.exec(line);
    if (begin) {
      block = begin[1].toUpperCase();
      raw(line);
      continue;
    }
    if (drawerStart !== -1) {
      if (t.toUpperCase() === ":END:") {
        // A drawer left empty by dropping its ID line goes entirely.
        if (out.length - 1 === drawerStart) out.pop();
        else raw(line);
        drawerStart = -1;
      } else if (!/^:ID:/i.test(t)) {
        raw(line);
      }
      continue;
    }
    if (DRAWER_OPEN.test(t) && t.toUpperCase() !== ":END:") {
      raw(line);
      drawerStart = out.length - 1;
      continue;
    }
    if (t === "") {
      raw(line);
      continue;
    }
    const keyword = TITLE_KEYWORD.exec(line);
    if (keyword) {
      flush();
      out.push({ kind: "seg", prefix: keyword[1], text: keyword[2] });
      continue;
    }
    if (/^\s*[#|]/.test(line) || /^\s*:(\s|$)/.test(line) || /^-{5,}$/.test(t)) {
      raw(line);
      continue;
    }
    const item = LIST_ITEM.exec(line);
    if (item) {
      flush();
      open = { prefix: item[0], text: line.slice(item[0].length).trim() };
      continue;
    }
    join(line, t);
  }
  flush();
  return out;
}

// --- inline Org to HTML and back ----------------------------------------------------------------

const INLINE_TOKEN = new RegExp(
  [
    /\[\[([^\]]*)\](?:\[([^\]]*)\])?\]/.source,
    /\[fn:[^\]]*\]/.source,
    /\{\{\{[\s\S]*?\}\}\}/.source,
    /src_[A-Za-z0-9_-]+(?:\[[^\]]*\])?\{[^}]*\}/.source,
    String.raw`(?<![\p{L}\p{N}_=~])([=~])[^\s=~](?:[^\n]*?\S)?\3(?![\p{L}\p{N}_=~])`,
    /\\[A-Za-z0-9_]+(?:\{[^}]*\})?/.source,
    /\$[^$\s][^$]*\$/.source,
  ].join("|"),
  "gu",
);

export function escapeSegmentHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

const OPENERS = `(^|[\\s"('«{])`;
const CLOSERS = `(?=[\\s".,:;!?')»}\\-]|$)`;
const BOLD = new RegExp(`${OPENERS}\\*([^\\s*](?:[^\\n*]*[^\\s*])?)\\*${CLOSERS}`, "g");
const ITALIC = new RegExp(`${OPENERS}/([^\\s/](?:[^\\n/]*[^\\s/])?)/${CLOSERS}`, "g");

/** `*x*` to bold and `/x/` to italics, where Org would read them as emphasis. */
export function orgEmphasisToHtml(text: string): string {
  return text.replace(BOLD, "$1<b>$2</b>").replace(ITALIC, "$1<i>$2</i>");
}

const inlineHtml = (text: string) => orgEmphasisToHtml(escapeSegmentHtml(text));

/** The segment as HTML with every inline Org token replaced by a numbered anchor. */
export function protectInline(text: string): { html: string; tokens: InlineToken[] } {
  const tokens: InlineToken[] = [];
  let html = "";
  let position = 0;
  for (const match of text.matchAll(INLINE_TOKEN)) {
    const index = match.index!;
    html += inlineHtml(text.slice(position, index));
    const n = tokens.length;
    const hasDesc = match[2] !== undefined && match[0].startsWith("[[");
    tokens.push({ orig: match[0], target: hasDesc ? match[1] : "", hasDesc });
    html += `<a href="${n}">${hasDesc ? inlineHtml(match[2]) : n}</a>`;
    position = index + match[0].length;
  }
  html += inlineHtml(text.slice(position));
  return { html, tokens };
}

/** A numeric character reference that names no character: the segment cannot be read back. */
export class MalformedEntityError extends Error {}

function characterOf(code: number, written: string): string {
  if (!Number.isInteger(code) || code <= 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
    throw new MalformedEntityError(`Référence de caractère invalide : ${written}`);
  }
  return String.fromCodePoint(code);
}

export function unescapeSegmentHtml(text: string): string {
  return text
    .replace(/&nbsp;/g, " ")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&#(\d+);/g, (written, digits: string) => characterOf(Number(digits), written))
    .replace(/&#[xX]([0-9a-fA-F]+);/g, (written, digits: string) => characterOf(parseInt(digits, 16), written))
    .replace(/&amp;/g, "&");
}

const ANCHOR = /<a\b[^>]*?\bhref\s*=\s*["']?(\d+)["']?[^>]*>([\s\S]*?)<\/a\s*>/gi;
// Restored tokens wait behind these marks until the translated text around them is cleaned:
// their own Org text must not be un-escaped, stripped of tags or have its blanks squeezed.
const HOLD_OPEN = "\uE000";
const HOLD_CLOSE = "\uE001";

const stripTags = (html: string) => html.replace(/<[^>]*>/g, "");

/**
 * The translated HTML as Org text, tokens put back. Tokens the server dropped are appended.
 * Throws `MalformedEntityError` when the answer holds a character reference to no character.
 */
export function restoreInline(html: string, tokens: readonly InlineToken[]): string {
  const restored: string[] = [];
  const used = new Set<number>();
  let text = html.replace(ANCHOR, (whole, digits: string, content: string) => {
    const n = Number(digits);
    const token = tokens[n];
    if (!token) return whole;
    used.add(n);
    const orgText = token.hasDesc
      ? `[[${token.target}][${unescapeSegmentHtml(stripTags(content)).trim()}]]`
      : token.orig;
    restored.push(orgText);
    return `${HOLD_OPEN}${restored.length - 1}${HOLD_CLOSE}`;
  });
  text = text
    .replace(/<b>\s*([\s\S]*?)\s*<\/b>/gi, "*$1*")
    .replace(/<i>\s*([\s\S]*?)\s*<\/i>/gi, "/$1/");
  text = unescapeSegmentHtml(stripTags(text))
    .replace(/[ \t]+/g, " ")
    .trim();
  text = text.replace(new RegExp(`${HOLD_OPEN}(\\d+)${HOLD_CLOSE}`, "g"), (_, i: string) => restored[Number(i)]);
  tokens.forEach((token, n) => {
    if (!used.has(n)) text += ` ${token.orig}`;
  });
  return text;
}

// --- batches and units --------------------------------------------------------------------------

/** Translates texts in calls of at most 40 texts and 4000 characters, one call at a time. */
export async function translateInBatches(texts: readonly string[], batch: TranslateBatch): Promise<string[]> {
  const results: string[] = new Array(texts.length);
  let positions: number[] = [];
  let chars = 0;
  const send = async () => {
    if (positions.length === 0) return;
    const sent = positions;
    positions = [];
    chars = 0;
    const answers = await batch(sent.map((i) => texts[i]));
    sent.forEach((position, i) => (results[position] = answers[i] ?? ""));
  };
  for (let i = 0; i < texts.length; i++) {
    if (positions.length >= BATCH_MAX_ITEMS || chars + texts[i].length > BATCH_MAX_CHARS) await send();
    positions.push(i);
    chars += texts[i].length;
  }
  await send();
  return results;
}

/** The document's declared language (`#+LANGUAGE:` and `:language "…"`) set to `lang`. */
export function setDocumentLanguage(text: string, lang: string): string {
  return text
    .replace(/^([ \t]*#\+language:[ \t]*)\S*/im, (_, head: string) => head + lang)
    .replace(/(:language\s+")[^"]*"/, (_, head: string) => `${head}${lang}"`);
}

/** Translates one unit: its body segment by segment and its heading's title. */
export async function translateUnit(
  unit: SourceUnit,
  targetLang: string,
  batch: TranslateBatch,
): Promise<{ headingLine: string; body: string }> {
  const items = segmentUnitBody(unit.body.split("\n"));
  const texts: string[] = [];
  for (const item of items) if (item.kind === "seg" && item.text.trim() !== "") texts.push(item.text);
  const heading = unit.headingLine === "" ? null : parseUnitHeading(unit.headingLine);
  const title = heading ? heading.title.trim() : "";
  if (title !== "") texts.push(title);

  const protectedTexts = texts.map(protectInline);
  const answers = await translateInBatches(
    protectedTexts.map((p) => p.html),
    batch,
  );
  // A segment whose answer cannot be read keeps its own text; the rest of the unit goes on.
  const results = answers.map((answer, i) => {
    try {
      return restoreInline(answer, protectedTexts[i].tokens);
    } catch (error) {
      if (error instanceof MalformedEntityError) return texts[i];
      throw error;
    }
  });

  let next = 0;
  let body = items
    .map((item) => {
      if (item.kind === "raw") return item.text;
      if (item.text.trim() === "") return item.prefix + item.text;
      return item.prefix + results[next++];
    })
    .join("\n");
  if (unit.key === PREAMBLE_KEY) body = setDocumentLanguage(body, targetLang);
  const headingLine =
    heading && title !== "" ? `${heading.stars} ${heading.prefix}${results[next]}${heading.tags}` : unit.headingLine;
  return { headingLine, body };
}
