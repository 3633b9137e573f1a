/** The side panel of the grammar check: its issues, their fixes, and the check on demand. */
import { memo, useMemo } from "react";
import { useI18n } from "../../i18n";
import { WindowedList } from "../../platform/WindowedList";
import { grammarTypeLabel, type GrammarIssue } from "./grammarIssues";
import "./grammar.css";

export interface GrammarPanelProps {
  issues: readonly GrammarIssue[];
  loading: boolean;
  error: string | null;
  lastCheckedAt: Date | null;
  onRunCheck: () => void;
  onApplyFix: (issue: GrammarIssue, replacement: string) => void;
  onGoToIssue: (issue: GrammarIssue) => void;
  onClear: () => void;
  engine?: string;
  onAddWord?: (issue: GrammarIssue) => void;
  /** Which text the issues were found in. */
  coverage?: string;
}

/** A row's height before it is drawn: a message, a context line and a row of buttons. */
const ESTIMATED_ROW_HEIGHT = 120;
const ROW_GAP = 8;

const TYPE_ORDER: [string, string][] = [
  ["orthographe", " orth."],
  ["grammaire", " gram."],
  ["style", " style"],
];

/** "→ " and the replacement, cut to 25 units and "…" beyond 28. */
export function panelFixLabel(replacement: string): string {
  return `→ ${replacement.length > 28 ? `${replacement.slice(0, 25)}…` : replacement}`;
}

/** The count line: "3 suggestions · 2 orth. · 1 gram.". */
export function issueSummary(issues: readonly GrammarIssue[]): string {
  let text = `${issues.length} suggestion${issues.length === 1 ? "" : "s"}`;
  for (const [type, label] of TYPE_ORDER) {
    const count = issues.filter((issue) => issue.issue_type === type).length;
    if (count > 0) text += ` · ${count}${label}`;
  }
  return text;
}

function EngineHint({ engine }: { engine: string }) {
  return engine === "Grammalecte" ? (
    <p className="editor-grammar-hint">
      Grammalecte (français) — orthographe, grammaire et typographie. Fonctionne localement via <code>grammalecte-cli</code>.
    </p>
  ) : (
    <p className="editor-grammar-hint">
      LanguageTool — orthographe, grammaire et style, par le serveur dont l'adresse est dans Paramètres.
    </p>
  );
}

interface IssueRowProps {
  issue: GrammarIssue;
  onApplyFix: (issue: GrammarIssue, replacement: string) => void;
  onGoToIssue: (issue: GrammarIssue) => void;
  onAddWord?: (issue: GrammarIssue) => void;
}

function IssueRow({ issue, onApplyFix, onGoToIssue, onAddWord }: IssueRowProps) {
  const { t } = useI18n();
  const word = issue.text?.trim() ?? "";
  return (
    <article className={`grammar-issue grammar-issue-${issue.issue_type}`}>
      <div className="grammar-issue-head">
        <span className={`grammar-badge grammar-badge-${issue.issue_type}`}>{grammarTypeLabel(issue.issue_type)}</span>
        <span className="grammar-line">L.{issue.line + 1}</span>
      </div>
      <p className="grammar-message">{issue.message}</p>
      {issue.context !== "" && <p className="grammar-context">{issue.context}</p>}
      <div className="grammar-issue-actions">
        <button type="button" className="btn secondary small" onClick={() => onGoToIssue(issue)}>
          Aller à la ligne
        </button>
        {issue.replacements.map((replacement, i) => (
          <button
            key={i}
            type="button"
            className="btn small grammar-fix-btn"
            title={`Remplacer par « ${replacement} »`}
            onClick={() => onApplyFix(issue, replacement)}
          >
            {panelFixLabel(replacement)}
          </button>
        ))}
        {onAddWord && word !== "" && (
          <button type="button" className="btn secondary small grammar-add-word" title={t("grammar.addWordTitle")} onClick={() => onAddWord(issue)}>
            {t("grammar.addWord", { word })}
          </button>
        )}
      </div>
    </article>
  );
}

const issueKey = (issue: GrammarIssue, position: number) => `${issue.line}-${issue.column}-${issue.rule_id}-${position}`;

/**
 * Drawn again only when what it shows changes, never for a keystroke alone; and only the rows
 * near its visible part are drawn, however many issues a whole-book check found.
 */
export const GrammarPanel = memo(function GrammarPanel({
  issues,
  loading,
  error,
  lastCheckedAt,
  onRunCheck,
  onApplyFix,
  onGoToIssue,
  onClear,
  engine = "Grammalecte",
  onAddWord,
  coverage = "",
}: GrammarPanelProps) {
  const summary = useMemo(() => issueSummary(issues), [issues]);
  return (
    <aside className="editor-grammar-panel">
      <header className="editor-grammar-header">
        <h3>Corrections</h3>
        <div className="editor-grammar-actions">
          <button type="button" className="btn secondary small" disabled={loading} onClick={onRunCheck}>
            {loading ? "Analyse…" : "Analyser"}
          </button>
          {issues.length > 0 && (
            <button type="button" className="btn secondary small" onClick={onClear}>
              Effacer
            </button>
          )}
        </div>
      </header>
      <EngineHint engine={engine} />
      {lastCheckedAt !== null && !loading && <p className="editor-grammar-meta">{summary}</p>}
      {lastCheckedAt !== null && !loading && coverage !== "" && <p className="editor-grammar-coverage">{coverage}</p>}
      {error !== null && <p className="editor-grammar-error">{error}</p>}
      {!loading && issues.length === 0 && error === null ? (
        <div className="editor-grammar-list">
          <p className="panel-hint">Cliquez sur « Analyser » pour vérifier le texte en cours.</p>
        </div>
      ) : (
        <WindowedList
          className="editor-grammar-list"
          items={issues}
          itemKey={issueKey}
          estimatedHeight={ESTIMATED_ROW_HEIGHT}
          gap={ROW_GAP}
          renderItem={(issue) => <IssueRow issue={issue} onApplyFix={onApplyFix} onGoToIssue={onGoToIssue} onAddWord={onAddWord} />}
        />
      )}
    </aside>
  );
});
