/** Grammar issues as lint marks of the source editor, each with its replacements as actions. */
import { diagnosticCount, linter, setDiagnostics, type Action, type Diagnostic } from "@codemirror/lint";
import type { Extension, Text } from "@codemirror/state";
import { ViewPlugin, type EditorView } from "@codemirror/view";
import type { GrammarIssue } from "./grammarIssues";

const MAX_EDITOR_ACTIONS = 4;

export function lintSeverity(type: string): "info" | "warning" {
  return type === "style" ? "info" : "warning";
}

/** "→ " and the replacement, cut to its first 37 units and "…" beyond 40. */
export function editorActionLabel(replacement: string): string {
  return `→ ${replacement.length > 40 ? `${replacement.slice(0, 37)}…` : replacement}`;
}

/** The marks of the issues in a document; issues outside it, or empty once clamped, get none. */
export function issueDiagnostics(doc: Text, issues: readonly GrammarIssue[]): Diagnostic[] {
  const diagnostics: Diagnostic[] = [];
  for (const issue of issues) {
    if (issue.line + 1 < 1 || issue.line + 1 > doc.lines) continue;
    const line = doc.line(issue.line + 1);
    const from = Math.min(line.from + issue.column, line.to);
    const to = Math.min(from + issue.length, line.to);
    if (from >= to) continue;
    // The mark stays off words that changed since the check: its text is the issue's own.
    if (issue.text !== undefined && doc.sliceString(from, to) !== issue.text) continue;
    const actions: Action[] = issue.replacements.slice(0, MAX_EDITOR_ACTIONS).map((replacement) => ({
      name: editorActionLabel(replacement),
      apply: (view, actionFrom, actionTo) => view.dispatch({ changes: { from: actionFrom, to: actionTo, insert: replacement }, userEvent: "input" }),
    }));
    diagnostics.push({
      from,
      to,
      severity: lintSeverity(issue.issue_type),
      message: issue.short_message || issue.message,
      actions,
    });
  }
  return diagnostics;
}

/**
 * Without issues there is nothing to mark. A lint source would still run after every pause in
 * typing and hand the editor an empty list, a transaction that draws its gutter again (about
 * 10 ms in a whole book, when the author's next key may come): the marks of earlier issues are
 * cleared once instead.
 */
const noIssues = ViewPlugin.fromClass(
  class {
    private gone = false;

    constructor(view: EditorView) {
      // The editor is being configured: the marks go just after.
      if (diagnosticCount(view.state) > 0) {
        queueMicrotask(() => {
          if (!this.gone) view.dispatch(setDiagnostics(view.state, []));
        });
      }
    }

    destroy() {
      this.gone = true;
    }
  },
);

/** A lint source over a fixed list of issues; the component runs it after each change. */
export function grammarLinter(issues: readonly GrammarIssue[]): Extension {
  if (issues.length === 0) return noIssues;
  return linter((view) => issueDiagnostics(view.state.doc, issues), { delay: 300 });
}
