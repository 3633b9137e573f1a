// The tasks of the tasks file: TODO, DONE and WAITING headings and list items, each heading
// task optionally pointing at a line of livre.org. Pure functions over whole texts.

import { isDrawerEnd, isDrawerStart, isHeadingLine, isWhiteSpaceCode } from "../book/org/lines";

export const TASK_STATUSES = ["TODO", "DONE", "WAITING"] as const;
export type TaskStatus = (typeof TASK_STATUSES)[number];

export interface Task {
  /**
   * The task's identity across changes of the file: its kind and title, and which of the
   * tasks of that kind and title it is. Never its line, which a task added above changes.
   */
  id: string;
  lineStart: number;
  lineEnd: number;
  /** Stars of the heading; 0 for a list item. */
  headingLevel: number;
  status: TaskStatus;
  title: string;
  description: string;
  /** 0-based line of livre.org, or null. */
  livreLine: number | null;
  isListItem: boolean;
  listMarker?: "-" | "*" | "+";
}

// The title runs to the end of the line, a carriage return included (kept when rewritten).
const HEADING_TASK = /^(\*+)[ \t]+(todo|done|waiting)[ \t]+(\S[^\n]*)$/i;
const LIST_TASK = /^([ \t]*)([-*+])[ \t]+(todo|done|waiting)[ \t]+(\S[^\n]*)$/i;
const BOOK_LINE_PROPERTY = /^:(LIVRE_LINE|LIVRE_LIGNE|LINE):[ \t]*(\d+)[ \t]*$/i;
const BOOK_LINE_NAME = /^:(LIVRE_LINE|LIVRE_LIGNE|LINE):/i;
// "livre@120" or "L: 12" written in a body line. The word must stand on its own: "Appel : 3"
// ends in an "l" but points at nothing.
const BOOK_LINE_MENTION = /(?<![\p{L}\p{N}_])(?:livre|l)[ \t]*[:@][ \t]*(\d+)/iu;
// Org's planning line (deadline, schedule, closing time) belongs to the task, not its text.
const PLANNING_LINE = /^[ \t]*(?:SCHEDULED|DEADLINE|CLOSED):/;

function starsOf(line: string): number {
  let n = 0;
  while (line.charCodeAt(n) === 42) n++;
  return n;
}

function isBlank(line: string): boolean {
  for (let i = 0; i < line.length; i++) if (!isWhiteSpaceCode(line.charCodeAt(i))) return false;
  return true;
}

function lineNumber(digits: string): number {
  return Math.max(0, Number.parseInt(digits, 10) - 1);
}

/** The 0-based book line a task's lines point to, or null. */
export function taskBookLine(lines: readonly string[], first: number, last: number): number | null {
  for (let i = first + 1; i <= last && i < lines.length; i++) {
    const line = lines[i];
    if (isDrawerStart(line)) {
      for (let j = i + 1; j <= last && j < lines.length && !isDrawerEnd(lines[j]); j++) {
        const property = BOOK_LINE_PROPERTY.exec(lines[j].trim());
        if (property) return lineNumber(property[2]);
      }
    }
    const mention = BOOK_LINE_MENTION.exec(line);
    if (mention) return lineNumber(mention[1]);
  }
  return null;
}

/**
 * The text of a task: its lines after the first up to its first sub-heading, without property
 * drawers and planning lines. Blank lines between paragraphs stay, so that an edit of the text
 * never joins the author's paragraphs.
 */
export function taskDescription(lines: readonly string[], first: number, last: number): string {
  const kept: string[] = [];
  let inDrawer = false;
  for (let i = first + 1; i <= last && i < lines.length; i++) {
    const line = lines[i];
    if (isHeadingLine(line)) break;
    if (inDrawer) {
      if (isDrawerEnd(line)) inDrawer = false;
      continue;
    }
    if (isDrawerStart(line)) {
      inDrawer = true;
      continue;
    }
    if (PLANNING_LINE.test(line)) continue;
    kept.push(line);
  }
  return kept.join("\n").replace(/^(?:[ \t]*\n)+/, "").trim();
}

function identify(tasks: Task[]): Task[] {
  const seen = new Map<string, number>();
  for (const task of tasks) {
    const name = `${task.isListItem ? "item" : "heading"}:${task.title}`;
    const count = (seen.get(name) ?? 0) + 1;
    seen.set(name, count);
    task.id = `${name}#${count}`;
  }
  return tasks;
}

export function parseTasks(text: string): Task[] {
  return identify(parseTaskLines(text));
}

/**
 * The task `id` names in this text, or null when it is gone or no longer the only task of its
 * kind and title: a change meant for it must not land on another task.
 */
export function findTask(text: string, id: string): Task | null {
  const name = id.slice(0, id.lastIndexOf("#"));
  const matching = parseTasks(text).filter((task) => task.id.slice(0, task.id.lastIndexOf("#")) === name);
  return matching.length === 1 ? matching[0] : null;
}

function parseTaskLines(text: string): Task[] {
  const lines = text.split("\n");
  const tasks: Task[] = [];
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const heading = HEADING_TASK.exec(line);
    if (heading) {
      const level = heading[1].length;
      let last = i;
      while (last + 1 < lines.length && !(isHeadingLine(lines[last + 1]) && starsOf(lines[last + 1]) <= level)) last++;
      tasks.push({
        id: "",
        lineStart: i,
        lineEnd: last,
        headingLevel: level,
        status: heading[2].toUpperCase() as TaskStatus,
        title: heading[3].trim(),
        description: taskDescription(lines, i, last),
        livreLine: taskBookLine(lines, i, last),
        isListItem: false,
      });
      i = last;
      continue;
    }
    const item = LIST_TASK.exec(line);
    if (item) {
      tasks.push({
        id: "",
        lineStart: i,
        lineEnd: i,
        headingLevel: 0,
        status: item[3].toUpperCase() as TaskStatus,
        title: item[4].trim(),
        description: "",
        livreLine: null,
        isListItem: true,
        listMarker: item[2] as "-" | "*" | "+",
      });
    }
  }
  return tasks;
}

/** The task as it stands in this text (see `findTask`), or null. */
function locate(text: string, task: Task): { lines: string[]; task: Task } | null {
  const found = findTask(text, task.id);
  return found ? { lines: text.split("\n"), task: found } : null;
}

export function setTaskStatus(text: string, given: Task, status: TaskStatus): string {
  const located = locate(text, given);
  if (!located) return text;
  const { lines, task } = located;
  const line = lines[task.lineStart];
  if (line === undefined) return text;
  if (task.isListItem) {
    const item = LIST_TASK.exec(line);
    if (!item) return text;
    lines[task.lineStart] = `${item[1]}${item[2]} ${status} ${item[4]}`;
  } else {
    const heading = HEADING_TASK.exec(line);
    if (!heading) return text;
    lines[task.lineStart] = `${heading[1]} ${status} ${heading[3]}`;
  }
  return lines.join("\n");
}

/** First drawer among the task's own lines: [":PROPERTIES:" line, ":END:" line]. */
function drawerOf(lines: readonly string[], task: Task): [number, number] | null {
  for (let i = task.lineStart + 1; i <= task.lineEnd && i < lines.length; i++) {
    if (!isDrawerStart(lines[i])) continue;
    for (let j = i + 1; j <= task.lineEnd && j < lines.length; j++) if (isDrawerEnd(lines[j])) return [i, j];
    return null;
  }
  return null;
}

export function setTaskBookLine(text: string, given: Task, line: number | null): string {
  const located = locate(text, given);
  if (!located) return text;
  const { lines, task } = located;
  if (task.isListItem || task.lineStart >= lines.length) return text;
  const drawer = drawerOf(lines, task);
  const property = line === null ? [] : [`:LIVRE_LINE: ${line + 1}`];
  if (drawer) {
    const [start, end] = drawer;
    const others = lines.slice(start + 1, end).filter((entry) => !BOOK_LINE_NAME.test(entry.trim()));
    lines.splice(start + 1, end - start - 1, ...property, ...others);
  } else if (line !== null) {
    lines.splice(task.lineStart + 1, 0, ":PROPERTIES:", ...property, ":END:");
  } else {
    return text;
  }
  return lines.join("\n");
}

/**
 * Replaces the task's own text (up to its first sub-heading). Its drawers and planning lines
 * stay at the top in their order, its sub-headings and the blank lines before them stay
 * where they are.
 */
export function setTaskDescription(text: string, given: Task, description: string): string {
  const located = locate(text, given);
  if (!located) return text;
  const { lines, task } = located;
  // A list item has no lines of its own: text written under it would not read back as its own.
  if (task.isListItem || task.lineStart >= lines.length) return text;
  let end = task.lineStart + 1;
  while (end <= task.lineEnd && end < lines.length && !isHeadingLine(lines[end])) end++;
  // The empty piece after the file's final line feed is no line of the task.
  if (end === lines.length && lines[end - 1] === "" && end - 1 > task.lineStart) end--;
  const body = lines.slice(task.lineStart + 1, end);

  const kept: string[] = [];
  let inDrawer = false;
  for (const line of body) {
    if (inDrawer) {
      kept.push(line);
      if (isDrawerEnd(line)) inDrawer = false;
      continue;
    }
    if (isDrawerStart(line)) {
      kept.push(line);
      inDrawer = true;
      continue;
    }
    if (PLANNING_LINE.test(line)) kept.push(line);
  }
  // The blank lines that separated the text from a sub-heading keep separating them.
  let trailingBlanks = 0;
  if (end <= task.lineEnd) while (trailingBlanks < body.length && isBlank(body[body.length - 1 - trailingBlanks])) trailingBlanks++;

  const trimmed = description.trim();
  const replacement = [...kept];
  if (trimmed !== "") {
    if (kept.length > 0) replacement.push("");
    replacement.push(...trimmed.split("\n"));
  }
  for (let k = 0; k < trailingBlanks && replacement.length > 0; k++) replacement.push("");
  lines.splice(task.lineStart + 1, body.length, ...replacement);
  return lines.join("\n");
}
