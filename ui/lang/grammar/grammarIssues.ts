/**
 * Grammar issues as the editor holds them: the back end's answer plus the text of each issue's
 * span, which tells later whether the issue still describes the text in front of the author.
 */
import { invoke } from "../../platform/commands";
import { translate } from "../../i18n";
import { detachedText } from "../../platform/detachedText";

export type IssueType = "orthographe" | "grammaire" | "style";

/** One problem found by the check; lines count from 0, columns and lengths in UTF-16 units. */
export interface GrammarIssue {
  line: number;
  column: number;
  length: number;
  message: string;
  short_message: string;
  replacements: string[];
  rule_id: string;
  issue_type: IssueType | string;
  context: string;
  /** The span's text in the checked content when the answer arrived. */
  text?: string;
}

/**
 * Lines of a text found on demand: only as far as the highest line asked for is scanned, so
 * looking at the issues of a chapter's first pages never walks the rest of the book.
 */
export class LineReader {
  private readonly starts: number[] = [0];
  private scanned = false;

  constructor(readonly text: string) {}

  line(index: number): string | undefined {
    if (!Number.isInteger(index) || index < 0) return undefined;
    const { starts, text } = this;
    while (starts.length <= index && !this.scanned) {
      const next = text.indexOf("\n", starts[starts.length - 1]);
      if (next === -1) this.scanned = true;
      else starts.push(next + 1);
    }
    if (index >= starts.length) return undefined;
    const end = text.indexOf("\n", starts[index]);
    return text.slice(starts[index], end === -1 ? text.length : end);
  }
}

type Lines = string | readonly string[] | LineReader;

function lineOf(source: Lines, index: number): string | undefined {
  if (source instanceof LineReader) return source.line(index);
  if (typeof source === "string") return new LineReader(source).line(index);
  return source[index];
}

function spanOf(line: string | undefined, issue: Pick<GrammarIssue, "column" | "length">): string {
  return line === undefined ? "" : line.slice(issue.column, issue.column + issue.length);
}

/** Calls the check and notes each issue's text; a rejection passes through unchanged. */
export async function checkGrammar(content: string, lang: string, languageToolUrl?: string | null): Promise<GrammarIssue[]> {
  const issues = await invoke<GrammarIssue[]>("check_grammar", {
    content,
    lang,
    cliPath: null,
    languagetoolUrl: languageToolUrl ?? null,
  });
  const lines = new LineReader(content);
  // Issues outlive many versions of the text (those of other chapters are kept while the author
  // types elsewhere): a span cut from the checked text would keep that whole text alive.
  return issues.map((issue) => ({ ...issue, text: detachedText(spanOf(lines.line(issue.line), issue)) }));
}

/** Whether the issue's span on its line still holds the text it was found on. */
export function isIssueStillValid(source: Lines, issue: GrammarIssue): boolean {
  if (issue.text === undefined) return true;
  const line = lineOf(source, issue.line);
  return line !== undefined && spanOf(line, issue) === issue.text;
}

/** The text with the issue's span replaced; a missing line counts as empty. */
export function applyIssueReplacement(text: string, issue: GrammarIssue, replacement: string): string {
  const lines = text.split("\n");
  while (lines.length <= issue.line) lines.push("");
  const line = lines[issue.line];
  lines[issue.line] = line.slice(0, issue.column) + replacement + line.slice(issue.column + issue.length);
  return lines.join("\n");
}

/** Two issues are the same when they sit on the same span with the same message. */
export function sameIssue(a: GrammarIssue, b: GrammarIssue): boolean {
  return a.line === b.line && a.column === b.column && a.length === b.length && a.message === b.message;
}

export function grammarTypeLabel(type: string): string {
  const key = `grammar.type.${type}`;
  const text = translate(key);
  return text === key ? type : text;
}

/** The engine the back end picks for a language, for the texts that name it. */
export function grammarEngineName(lang: string): "Grammalecte" | "LanguageTool" {
  return lang.startsWith("fr") ? "Grammalecte" : "LanguageTool";
}
