// Property drawers: ":PROPERTIES:", lines ":KEY: value", ":END:". Keys are compared and
// returned in upper case.

import { firstAtOrAfter, isDrawerEnd, isDrawerStart, isHeadingLine, isWhiteSpaceCode, LineIndex, singleLine } from "./lines";

export type Properties = Record<string, string>;

/** Property updates: a value sets the key, null or "" removes it. */
export type PropertyUpdates = Record<string, string | null | undefined>;

const PROPERTY_LINE = /^:([A-Za-z0-9_]+):(.*)$/s;

/** Key and value of a property line, or null for any other line. */
export function parsePropertyLine(line: string): { key: string; value: string } | null {
  const match = PROPERTY_LINE.exec(line.trim());
  return match ? { key: match[1].toUpperCase(), value: match[2].trim() } : null;
}

/**
 * The properties of the drawer starting at `index`, up to its end line (or up to `limit`,
 * exclusive, which defaults to the end of the text). Empty when that line starts no drawer.
 */
export function readPropertyDrawer(lines: readonly string[], index: number, limit: number = lines.length): Properties {
  const properties: Properties = {};
  if (index < 0 || index >= lines.length || !isDrawerStart(lines[index])) return properties;
  const stop = Math.min(limit, lines.length);
  for (let i = index + 1; i < stop; i++) {
    const line = lines[i];
    if (isDrawerEnd(line)) break;
    const property = parsePropertyLine(line);
    if (property) properties[property.key] = property.value;
  }
  return properties;
}

/** Same as `readPropertyDrawer`, over a line index. */
function readDrawerAt(index: LineIndex, start: number, limit: number): Properties {
  const properties: Properties = {};
  for (let i = start + 1; i < limit; i++) {
    const line = index.line(i);
    if (isDrawerEnd(line)) break;
    const property = parsePropertyLine(line);
    if (property) properties[property.key] = property.value;
  }
  return properties;
}

/**
 * The drawer of the section whose heading is at `headingLine`: the first drawer start before
 * the next heading line, read up to its end line and never past that next heading (a drawer
 * left open must not lend the next section's properties).
 */
export function sectionPropertiesAt(index: LineIndex, headingLine: number): Properties {
  const limit = index.nextHeadingLine(headingLine);
  const colonLines = index.linesLedBy(":");
  for (let k = firstAtOrAfter(colonLines, headingLine + 1); k < colonLines.length && colonLines[k] < limit; k++) {
    if (isDrawerStart(index.line(colonLines[k]))) return readDrawerAt(index, colonLines[k], limit);
  }
  return {};
}

/**
 * The start of a section's body (the lines under its heading, up to the next heading) that
 * holds what its drawer says: up to the end line of the first drawer, the whole body when that
 * drawer has no end line, nothing when no line starts a drawer. The section's properties read
 * the same from it as from the whole body, without reading or copying a long chapter's prose:
 * only the lines that begin with ":" are looked at.
 */
export function bodyThroughFirstDrawer(body: string): string {
  for (let colon = body.indexOf(":"); colon !== -1; ) {
    const lineStart = body.lastIndexOf("\n", colon) + 1;
    const newline = body.indexOf("\n", colon);
    const lineEnd = newline === -1 ? body.length : newline;
    let lead = lineStart;
    while (lead < colon && isWhiteSpaceCode(body.charCodeAt(lead))) lead++;
    if (lead === colon && isDrawerStart(body.slice(lineStart, lineEnd))) {
      for (let start = lineEnd + 1; start <= body.length; ) {
        const next = body.indexOf("\n", start);
        const end = next === -1 ? body.length : next;
        if (isDrawerEnd(body.slice(start, end))) return body.slice(0, end);
        start = end + 1;
      }
      return body;
    }
    // Any other colon on this line leads nothing.
    colon = newline === -1 ? -1 : body.indexOf(":", newline);
  }
  return "";
}

/** The properties of the drawer of the section at `headingLine`; empty when it has none. */
export function readSectionProperties(text: string, headingLine: number): Properties {
  const index = LineIndex.of(text);
  if (headingLine < 0 || headingLine >= index.count) return {};
  return sectionPropertiesAt(index, headingLine);
}

/**
 * Line indexes of the start and end lines of the section's drawer, both before the next
 * heading line; null when the section has no drawer or its drawer has no end line.
 */
export function findDrawerRange(lines: readonly string[], headingLine: number): { start: number; end: number } | null {
  let i = headingLine + 1;
  while (i < lines.length && !isHeadingLine(lines[i]) && !isDrawerStart(lines[i])) i++;
  if (i >= lines.length || isHeadingLine(lines[i])) return null;
  const start = i;
  for (let j = start + 1; j < lines.length && !isHeadingLine(lines[j]); j++) {
    if (isDrawerEnd(lines[j])) return { start, end: j };
  }
  return null;
}

/** The property line this program writes; a value never spans lines. */
function propertyLine(key: string, value: string): string {
  return `:${key}: ${singleLine(value)}`;
}

/**
 * Sets and removes properties in the drawer of the section at `headingLine`. New or changed
 * pairs go first, the drawer's other lines follow in order; an emptied drawer is removed; a
 * drawer is created under the heading when needed. When `headingLine` does not hold a heading
 * (the text changed since it was read) the lines come back unchanged.
 */
export function setSectionProperties(lines: readonly string[], headingLine: number, updates: PropertyUpdates): string[] {
  if (headingLine < 0 || headingLine >= lines.length || !isHeadingLine(lines[headingLine])) return lines.slice();
  const updatedKeys = new Set(Object.keys(updates).map((key) => key.toUpperCase()));
  const newLines: string[] = [];
  for (const [key, value] of Object.entries(updates)) {
    if (value !== null && value !== undefined && value !== "") newLines.push(propertyLine(key, value));
  }
  const range = findDrawerRange(lines, headingLine);
  if (range === null) {
    if (newLines.length === 0) return lines.slice();
    return [
      ...lines.slice(0, headingLine + 1),
      ":PROPERTIES:",
      ...newLines,
      ":END:",
      ...lines.slice(headingLine + 1),
    ];
  }
  const kept = lines.slice(range.start + 1, range.end).filter((line) => {
    const property = parsePropertyLine(line);
    return property === null || !updatedKeys.has(property.key);
  });
  const body = [...newLines, ...kept];
  const drawer = body.length === 0 ? [] : [":PROPERTIES:", ...body, ":END:"];
  return [...lines.slice(0, range.start), ...drawer, ...lines.slice(range.end + 1)];
}
