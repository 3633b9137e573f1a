/**
 * Translation units and translation files. A source Org file is cut into units (the text before
 * the first heading, then one unit per heading); its translation `i18n/<base>.<lang>.org` holds
 * one translated unit per source unit, tied to it by the `TRAD_SOURCE` property and stamped with
 * the hash of the source text it was made from, so a changed source shows as "outdated".
 *
 * Everything here is pure: the translations view and the book context read and write the files.
 */

/** Key of the unit made of the lines before the first heading. */
export const PREAMBLE_KEY = "__preamble__";

export type TranslatedStatus = "draft" | "validated";
export type UnitStatus = "missing" | TranslatedStatus | "outdated";

export interface SourceUnit {
  key: string;
  /** 0 for the preamble, else the heading's number of stars. */
  level: number;
  title: string;
  headingLine: string;
  /** Drawer lines as written, without `ID` and `TRAD_` lines. */
  props: string[];
  body: string;
  hash: string;
}

export interface TranslatedUnit {
  key: string;
  level: number;
  headingLine: string;
  props: string[];
  status: TranslatedStatus;
  /** Hash of the source unit this translation was made from; empty when not recorded. */
  sourceHash: string;
  body: string;
}

export interface TranslationDoc {
  sourceLang: string | null;
  units: Map<string, TranslatedUnit>;
}

// The hot loops below write FNV's prime as a literal: the bundler turns module constants into
// module variables, which the page's compiler reads again at every code unit (twice as slow).
const FNV_OFFSET = 0x811c9dc5;

function hexOf(hash: number): string {
  return (hash >>> 0).toString(16).padStart(8, "0");
}

/** 32-bit FNV-1a over UTF-16 code units, as eight lower-case hexadecimal digits. */
export function fnvHash(text: string): string {
  let hash = FNV_OFFSET;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hexOf(hash);
}

/** FNV-1a of `text` from `from` on, continued from `hash` up to `to`. */
function fnvContinue(text: string, hash: number, from: number, to: number): number {
  for (let i = from; i < to; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash;
}

/**
 * `fnvHash` of each part [starts[k], ends[k]) of `text`, read in place. Each code unit waits
 * for the one before it (an exclusive-or, then a multiplication), so one part at a time leaves
 * the processor idle most of the time; four parts of about the same length are hashed side by
 * side instead, which takes half the time for a whole manuscript.
 */
export function fnvHashParts(text: string, starts: readonly number[], ends: readonly number[]): string[] {
  const count = starts.length;
  const hashes = new Array<string>(count);
  // Parts of about the same length go together, so that little is left to each one alone.
  const order = Array.from({ length: count }, (_, k) => k).sort((a, b) => ends[b] - starts[b] - (ends[a] - starts[a]));
  let k = 0;
  for (; k + 4 <= count; k += 4) {
    const p = order[k], q = order[k + 1], r = order[k + 2], t = order[k + 3];
    let a = starts[p], b = starts[q], c = starts[r], d = starts[t];
    const stop = a + ends[t] - d;
    let hp = 0x811c9dc5, hq = hp, hr = hp, ht = hp;
    while (a < stop) {
      hp = Math.imul(hp ^ text.charCodeAt(a++), 0x01000193);
      hq = Math.imul(hq ^ text.charCodeAt(b++), 0x01000193);
      hr = Math.imul(hr ^ text.charCodeAt(c++), 0x01000193);
      ht = Math.imul(ht ^ text.charCodeAt(d++), 0x01000193);
    }
    hashes[p] = hexOf(fnvContinue(text, hp, a, ends[p]));
    hashes[q] = hexOf(fnvContinue(text, hq, b, ends[q]));
    hashes[r] = hexOf(fnvContinue(text, hr, c, ends[r]));
    hashes[t] = hexOf(ht);
  }
  for (; k < count; k++) hashes[order[k]] = hexOf(fnvContinue(text, FNV_OFFSET, starts[order[k]], ends[order[k]]));
  return hashes;
}

/**
 * Hashes of the sections of one source file, kept from one split to the next: a file read
 * again after one chapter was edited hashes that chapter only. Only the sections of the last
 * split are kept, so the cache never grows past one copy of the file.
 */
export class SectionHashCache {
  private kept = new Map<string, string>();
  private seen = new Map<string, string>();
  /** Code units hashed so far (what the cache could not answer). */
  hashedChars = 0;

  hash(section: string): string {
    return this.hashParts(section, [0], [section.length])[0];
  }

  /** The hashes of the parts [starts[k], ends[k]) of `text`, those not kept hashed together. */
  hashParts(text: string, starts: readonly number[], ends: readonly number[]): string[] {
    const hashes = new Array<string>(starts.length);
    const sections = starts.map((start, k) => text.slice(start, ends[k]));
    const missing: number[] = [];
    sections.forEach((section, k) => {
      const kept = this.kept.get(section);
      if (kept === undefined) missing.push(k);
      else hashes[k] = kept;
    });
    const fresh = fnvHashParts(text, missing.map((k) => starts[k]), missing.map((k) => ends[k]));
    missing.forEach((k, m) => {
      hashes[k] = fresh[m];
      this.hashedChars += ends[k] - starts[k];
    });
    sections.forEach((section, k) => this.seen.set(section, hashes[k]));
    return hashes;
  }

  /** Ends a split: its sections are the ones kept. */
  commit(): void {
    this.kept = this.seen;
    this.seen = new Map();
  }
}

// --- headings and drawers -----------------------------------------------------------------------

const HEADING = /^\*+\s+\S/;
const BLOCK_OPEN = /^\s*#\+begin_/i;
const BLOCK_CLOSE = /^\s*#\+end_/i;

/**
 * Whether a line's first code unit rules out both a heading and a block's start: any but "*",
 * "#" and the white space of regular expressions. Most lines of a manuscript are prose, and a
 * look at one code unit is cheaper than two expressions.
 */
function plainLineStart(code: number): boolean {
  return code > 32 && code < 0x1680 && code !== 42 && code !== 35 && code !== 0xa0;
}

/** Indices of the heading lines, leaving out lines inside blocks ("#+BEGIN_" ... "#+END_"). */
export function unitHeadingIndices(lines: readonly string[]): number[] {
  return headingIndicesOf(lines.length, (i) => lines[i], (i) => lines[i].charCodeAt(0));
}

/** The same over `count` lines read by `line`, whose first code unit `firstCode` gives alone. */
function headingIndicesOf(count: number, line: (i: number) => string, firstCode: (i: number) => number): number[] {
  const found: number[] = [];
  let inBlock = false;
  for (let i = 0; i < count; i++) {
    if (inBlock) {
      if (BLOCK_CLOSE.test(line(i))) inBlock = false;
      continue;
    }
    if (plainLineStart(firstCode(i))) continue;
    const text = line(i);
    if (BLOCK_OPEN.test(text)) inBlock = true;
    else if (HEADING.test(text)) found.push(i);
  }
  return found;
}

export interface UnitHeading {
  stars: string;
  /** Keyword, priority and COMMENT as written, each with its following blanks. */
  prefix: string;
  title: string;
  /** The trailing tag group with its leading blanks, or the empty text. */
  tags: string;
}

const HEADING_PARTS =
  /^(\*+)\s+((?:(?:TODO|DONE|NEXT|WAITING|CANCELLED|CANCELED)\s+)?(?:\[#[^\]\s]\]\s+)?(?:COMMENT\s+)?)(.*?)(\s+:[\p{L}\p{N}_@#%:]+:)?\s*$/u;

export function parseUnitHeading(line: string): UnitHeading {
  const parts = HEADING_PARTS.exec(line);
  if (!parts) return { stars: "*", prefix: "", title: line, tags: "" };
  return { stars: parts[1], prefix: parts[2], title: parts[3], tags: parts[4] ?? "" };
}

/** The heading line with as many stars as `level` (at least one). */
export function setHeadingLevel(line: string, level: number): string {
  return "*".repeat(Math.max(1, level)) + line.replace(/^\*+/, "");
}

export interface UnitDrawer {
  /** Properties by upper-cased name, values trimmed. */
  properties: Map<string, string>;
  /** The lines between ":PROPERTIES:" and ":END:", as written. */
  drawerLines: string[];
  /** The planning line, then the lines after the drawer (all lines when there is none). */
  rest: string[];
}

const PLANNING = /^\s*(SCHEDULED|DEADLINE|CLOSED):/;
const PROPERTY = /^:([A-Za-z0-9_+-]+):(?:\s+(.*))?$/;
const LINK_LINE = /^\s*:(ID|TRAD_[A-Za-z_]*):/i;
const DRAWER_OPEN = /^\s*:properties:\s*$/i;
const DRAWER_CLOSE = /^\s*:end:\s*$/i;

/**
 * Where the property drawer lies among `lines[from..to)`, the lines under a heading: the
 * indices of its ":PROPERTIES:" and ":END:" lines and whether a planning line comes first;
 * null without a drawer.
 */
function drawerSpan(line: (i: number) => string, from: number, to: number): { planning: boolean; open: number; close: number } | null {
  const planning = from < to && PLANNING.test(line(from));
  const open = planning ? from + 1 : from;
  if (open >= to || !DRAWER_OPEN.test(line(open))) return null;
  for (let i = open + 1; i < to; i++) {
    if (DRAWER_CLOSE.test(line(i))) return { planning, open, close: i };
  }
  return null;
}

function readProperties(drawerLines: readonly string[]): Map<string, string> {
  const properties = new Map<string, string>();
  for (const line of drawerLines) {
    const property = PROPERTY.exec(line.trim());
    if (property) properties.set(property[1].toUpperCase(), (property[2] ?? "").trim());
  }
  return properties;
}

/** Reads the property drawer among the lines under a heading. */
export function splitUnitDrawer(lines: readonly string[]): UnitDrawer {
  const span = drawerSpan((i) => lines[i], 0, lines.length);
  if (!span) return { properties: new Map(), drawerLines: [], rest: [...lines] };
  const drawerLines = lines.slice(span.open + 1, span.close);
  return {
    properties: readProperties(drawerLines),
    drawerLines,
    rest: [...lines.slice(0, span.planning ? 1 : 0), ...lines.slice(span.close + 1)],
  };
}

/** Drawer lines that tie a unit to its source (`ID`, `TRAD_…`) and are never carried over. */
export function isLinkLine(line: string): boolean {
  return LINK_LINE.test(line);
}

// --- source units -------------------------------------------------------------------------------

/**
 * Cuts a source file into translation units, in file order. Sections and bodies are taken from
 * the text by their offsets rather than joined again from lines: a long manuscript is cut
 * without copying it line by line.
 */
export function splitSourceUnits(text: string, hashes?: SectionHashCache): SourceUnit[] {
  // offsets[i]: where line i starts; offsets[lineCount]: one past the text's end. The lines
  // themselves are only made for the few that are read (headings, drawers): a manuscript is
  // mostly prose that is hashed, never looked at line by line.
  const offsets: number[] = [0];
  for (let at = text.indexOf("\n"); at !== -1; at = text.indexOf("\n", at + 1)) offsets.push(at + 1);
  offsets.push(text.length + 1);
  const lineCount = offsets.length - 1;
  const line = (i: number) => text.slice(offsets[i], offsets[i + 1] - 1);
  /** Where the lines [from, to) joined by line feeds begin and end in the text. */
  const startOf = (from: number, to: number) => (from >= to ? 0 : offsets[from]);
  const endOf = (from: number, to: number) => (from >= to ? 0 : offsets[to] - 1);
  const range = (from: number, to: number) => text.slice(startOf(from, to), endOf(from, to));

  const headings = headingIndicesOf(lineCount, line, (i) => text.charCodeAt(offsets[i]));
  const units: SourceUnit[] = [];
  // What each unit's hash is taken over, hashed all together once the units are cut.
  const hashStarts: number[] = [];
  const hashEnds: number[] = [];
  const firstHeading = headings.length > 0 ? headings[0] : lineCount;
  if (/\S/.test(range(0, firstHeading))) {
    const body = range(0, firstHeading);
    units.push({ key: PREAMBLE_KEY, level: 0, title: "", headingLine: "", props: [], body, hash: "" });
    hashStarts.push(startOf(0, firstHeading));
    hashEnds.push(endOf(0, firstHeading));
  }
  const ancestors: { level: number; title: string }[] = [];
  const seen = new Map<string, number>();
  for (let h = 0; h < headings.length; h++) {
    const start = headings[h];
    const end = h + 1 < headings.length ? headings[h + 1] : lineCount;
    const headingLine = line(start);
    const heading = parseUnitHeading(headingLine);
    const level = heading.stars.length;
    const title = heading.title.trim();
    while (ancestors.length > 0 && ancestors[ancestors.length - 1].level >= level) ancestors.pop();
    ancestors.push({ level, title });

    const span = drawerSpan(line, start + 1, end);
    let props: string[] = [];
    let id: string | undefined;
    let body: string;
    if (span) {
      const drawerLines = Array.from({ length: span.close - span.open - 1 }, (_, k) => line(span.open + 1 + k));
      id = readProperties(drawerLines).get("ID");
      props = drawerLines.filter((drawerLine) => !isLinkLine(drawerLine));
      const after = range(span.close + 1, end);
      body = span.planning ? (span.close + 1 < end ? `${line(start + 1)}\n${after}` : line(start + 1)) : after;
    } else {
      body = range(start + 1, end);
    }

    let key = id ? `id:${id}` : `path:${ancestors.map((ancestor) => ancestor.title).join("/")}`;
    const occurrence = (seen.get(key) ?? 0) + 1;
    seen.set(key, occurrence);
    if (occurrence > 1) key = `${key}#${occurrence}`;
    units.push({ key, level, title, headingLine, props, body, hash: "" });
    hashStarts.push(startOf(start, end));
    hashEnds.push(endOf(start, end));
  }
  const found = hashes ? hashes.hashParts(text, hashStarts, hashEnds) : fnvHashParts(text, hashStarts, hashEnds);
  units.forEach((unit, k) => (unit.hash = found[k]));
  hashes?.commit();
  return units;
}

// --- translation files --------------------------------------------------------------------------

const KEYWORD = /^#\+(TRAD_[A-Za-z_]*):\s*(.*)$/i;

/** Reads a translation file. Headings without `TRAD_SOURCE` belong to the unit before them. */
export function parseTranslationFile(text: string): TranslationDoc {
  const lines = text.split("\n");
  const headings = unitHeadingIndices(lines);
  const firstHeading = headings.length > 0 ? headings[0] : lines.length;
  const keywords = new Map<string, string>();
  const preambleLines: string[] = [];
  for (const line of lines.slice(0, firstHeading)) {
    const keyword = KEYWORD.exec(line);
    if (keyword) keywords.set(keyword[1].toUpperCase(), keyword[2].trim());
    else preambleLines.push(line);
  }
  const preambleStatus = keywords.get("TRAD_PREAMBLE_STATUS");
  const preamble: TranslatedUnit = {
    key: PREAMBLE_KEY,
    level: 0,
    headingLine: "",
    props: [],
    status: preambleStatus === "validated" ? "validated" : "draft",
    sourceHash: keywords.get("TRAD_PREAMBLE_HASH") ?? "",
    body: preambleLines.join("\n"),
  };
  let keepPreamble = !!preambleStatus || preamble.body.trim() !== "";
  const units = new Map<string, TranslatedUnit>();
  let previous: TranslatedUnit | null = null;
  for (let h = 0; h < headings.length; h++) {
    const start = headings[h];
    const end = h + 1 < headings.length ? headings[h + 1] : lines.length;
    const section = lines.slice(start, end);
    const drawer = splitUnitDrawer(section.slice(1));
    const source = drawer.properties.get("TRAD_SOURCE");
    if (source === undefined) {
      const owner = previous ?? preamble;
      const joined = section.join("\n");
      owner.body = owner.body === "" ? joined : `${owner.body}\n${joined}`;
      if (owner === preamble) keepPreamble = true;
      continue;
    }
    const unit: TranslatedUnit = {
      key: source,
      level: parseUnitHeading(section[0]).stars.length,
      headingLine: section[0],
      props: drawer.drawerLines.filter((line) => !isLinkLine(line)),
      status: drawer.properties.get("TRAD_STATUS") === "validated" ? "validated" : "draft",
      sourceHash: drawer.properties.get("TRAD_HASH") ?? "",
      body: drawer.rest.join("\n"),
    };
    units.set(source, unit);
    previous = unit;
  }
  const ordered = new Map<string, TranslatedUnit>();
  if (keepPreamble) ordered.set(PREAMBLE_KEY, preamble);
  for (const [key, unit] of units) if (key !== PREAMBLE_KEY || !keepPreamble) ordered.set(key, unit);
  return { sourceLang: keywords.get("TRAD_SOURCE_LANG") ?? null, units: ordered };
}

/**
 * Writes a translation file: the header, the preamble, then the units in the order of the
 * source, then the units whose source section is gone (kept, so no translation is lost).
 */
export function serializeTranslationFile(
  targetLang: string,
  sourceLang: string,
  sourceUnits: readonly SourceUnit[],
  units: ReadonlyMap<string, TranslatedUnit>,
): string {
  const out = [`#+TRAD_LANG: ${targetLang}`, `#+TRAD_SOURCE_LANG: ${sourceLang}`];
  const preamble = units.get(PREAMBLE_KEY);
  if (preamble) {
    out.push(`#+TRAD_PREAMBLE_STATUS: ${preamble.status}`, `#+TRAD_PREAMBLE_HASH: ${preamble.sourceHash}`);
    const body = preamble.body.trimEnd();
    if (body !== "") out.push(body);
  }
  out.push("");
  const sourceHeadings = new Map(sourceUnits.map((source) => [source.key, source.headingLine]));
  const writeUnit = (unit: TranslatedUnit, level: number) => {
    // A heading line without a title is no heading: the unit's drawer and text would join the
    // unit before it. Such a unit keeps the source's title (or its key, when the source is gone).
    const fallback = sourceHeadings.get(unit.key);
    const headingLine = hasTitle(unit.headingLine) ? unit.headingLine : fallback && hasTitle(fallback) ? fallback : `* ${unit.key}`;
    out.push(setHeadingLevel(headingLine, level));
    out.push(":PROPERTIES:", ...unit.props);
    out.push(`:TRAD_SOURCE: ${unit.key}`, `:TRAD_STATUS: ${unit.status}`, `:TRAD_HASH: ${unit.sourceHash}`, ":END:");
    const body = unit.body.trimEnd();
    if (body !== "") out.push(body);
    out.push("");
  };
  const sourceKeys = new Set<string>();
  for (const source of sourceUnits) {
    sourceKeys.add(source.key);
    if (source.key === PREAMBLE_KEY) continue;
    const unit = units.get(source.key);
    if (unit) writeUnit(unit, source.level);
  }
  // The preamble lives in the header only, even when the source has none any more: written
  // again as an orphan it would come back as a heading of its own on every save.
  for (const [key, unit] of units) {
    if (key !== PREAMBLE_KEY && !sourceKeys.has(key)) writeUnit(unit, unit.level);
  }
  return out.join("\n");
}

export function translationStatus(source: SourceUnit, unit: TranslatedUnit | undefined): UnitStatus {
  if (!unit) return "missing";
  if (unit.sourceHash !== source.hash) return "outdated";
  return unit.status;
}

/** The text shown for editing: the heading line, then the body. */
export function unitText(unit: Pick<SourceUnit, "headingLine" | "body">): string {
  const body = unit.body.trimEnd();
  return unit.headingLine === "" ? body : `${unit.headingLine}\n${body}`;
}

/** Whether a line is a heading with a title: stars, blanks, then something. */
export function hasTitle(headingLine: string): boolean {
  return HEADING.test(headingLine);
}

/**
 * The heading line and body of an edited text; the preamble has no heading line. A first
 * line left blank, or holding stars and no title, takes `sourceHeading` (the source unit's
 * heading line): a heading line is never written without a title.
 */
export function splitUnitText(text: string, isPreamble: boolean, sourceHeading = ""): { headingLine: string; body: string } {
  if (isPreamble) return { headingLine: "", body: text };
  const cut = text.indexOf("\n");
  const first = cut === -1 ? text : text.slice(0, cut);
  const typed = /^\*+\s/.test(first) || /^\*+$/.test(first) ? first : `* ${first}`;
  return {
    headingLine: hasTitle(typed) ? typed : sourceHeading,
    body: cut === -1 ? "" : text.slice(cut + 1),
  };
}

// --- merging ------------------------------------------------------------------------------------

/** Two translated units say the same thing (trailing white space of the body does not count). */
export function sameUnit(a: TranslatedUnit | undefined, b: TranslatedUnit | undefined): boolean {
  if (!a || !b) return a === b;
  return (
    a.headingLine === b.headingLine &&
    a.status === b.status &&
    a.sourceHash === b.sourceHash &&
    a.body.trimEnd() === b.body.trimEnd() &&
    a.props.join("\n") === b.props.join("\n")
  );
}

/**
 * Three-way merge of a translation file by units: `mine` was edited from `base` while the file
 * became `theirs` (another program, the editor, a batch). Units changed on one side only take
 * that side; units changed on both sides take mine. A unit deleted on one side and changed on
 * the other is kept: a deletion never takes translated text with it.
 */
export function mergeTranslationUnits(
  base: TranslationDoc,
  mine: TranslationDoc,
  theirs: TranslationDoc,
): Map<string, TranslatedUnit> {
  const merged = new Map(mine.units);
  for (const [key, their] of theirs.units) {
    const original = base.units.get(key);
    const own = mine.units.get(key);
    if (!original) {
      if (!own) merged.set(key, their);
      continue;
    }
    if (sameUnit(original, their)) continue;
    if (!own || sameUnit(original, own)) merged.set(key, their);
  }
  for (const [key, original] of base.units) {
    if (theirs.units.has(key)) continue;
    if (sameUnit(original, mine.units.get(key))) merged.delete(key);
  }
  return merged;
}
