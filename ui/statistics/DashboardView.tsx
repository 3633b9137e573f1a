/**
 * The dashboard: the book's counts, its writing pace and pauses, the progress charts, who
 * appears with whom, how the plots overlap and the most frequent words. It also records a
 * snapshot in the writing log and, for a book kept in git, rebuilds the per-commit history.
 * Texts are French and numbers use French grouping whatever the interface language.
 */
import { useEffect, useMemo, useState } from "react";
import { readTextFile } from "../platform/commands";
import { showToast } from "../platform/toasts";
import { useBook, useBookStore } from "../book/BookContext";
import { requestCharacterSelection } from "../book/characterSelection";
import { characterGraph, readGoals } from "../book/org";
import { parseWordFrequencyRows, type WordFrequencyRow } from "../book/suivi";
import { formatFrench } from "./chartSetup";
import { CharacterNetworkGraph } from "./CharacterNetworkGraph";
import { exposeForMeasurement, readManuscript } from "./dashboardComputation";
import { longDateLabel } from "./dates";
import { PlotOverlapChart } from "./PlotOverlapChart";
import { ProgressChartPanel } from "./ProgressChartPanel";
import { writingActivity } from "./statistics";
import { SHOWN_WORDS, WordFrequencyPanel } from "./WordFrequencyPanel";
import "./stats.css";

exposeForMeasurement();

function StatCard({ label, value }: { label: string; value: string | number }) {
  return (
    <div className="stat-card">
      <div className="stat-label">{label}</div>
      <div className="stat-value">{value}</div>
    </div>
  );
}

export function DashboardView() {
  const {
    project,
    livreContent,
    characters,
    plotArcs,
    wordCount,
    bookStats,
    countsSettled,
    suiviEntries,
    gitSuiviEntries,
    hasGitRepo,
    bookMetaContent,
  } = useBook();
  const { syncGitSuiviFromRepo, setCurrentView, reloadSuiviEntries, recordSuiviSnapshot } = useBookStore();
  const [frequencyRows, setFrequencyRows] = useState<WordFrequencyRow[]>([]);
  const [syncing, setSyncing] = useState(false);
  const [saving, setSaving] = useState(false);

  // The log may have grown outside the program since the book opened: read it again, then the
  // frequency table. A file that cannot be read leaves what was shown.
  useEffect(() => {
    if (!project) return;
    let live = true;
    void (async () => {
      if (project.files.suivi) await reloadSuiviEntries().catch(() => undefined);
      if (project.files.frequence_mots) {
        try {
          const rows = parseWordFrequencyRows(await readTextFile(project.files.frequence_mots));
          if (live) setFrequencyRows(rows);
        } catch {
          // No table: the words are counted live.
        }
      }
    })();
    return () => {
      live = false;
    };
  }, [project?.path]);

  const activity = useMemo(() => writingActivity(suiviEntries, gitSuiviEntries), [suiviEntries, gitSuiviEntries]);
  // The graph and the live word counts come from one reading of the manuscript; with a
  // frequency table the words are not counted.
  const countLive = frequencyRows.length === 0;
  const { graph, frequencies } = useMemo(
    () =>
      countLive
        ? readManuscript(livreContent, characters, project?.path ?? "", SHOWN_WORDS)
        : { graph: characterGraph(livreContent, characters, project?.path ?? ""), frequencies: [] },
    [livreContent, characters, project?.path, countLive],
  );
  const totalWordGoal = useMemo(() => readGoals(bookMetaContent, "").totalWordGoal, [bookMetaContent]);

  if (!project) return null;

  const snapshot = () => {
    setSaving(true);
    recordSuiviSnapshot(bookStats, { settled: countsSettled })
      .catch((error: unknown) => showToast(String(error), "error"))
      .finally(() => setSaving(false));
  };
  const sync = () => {
    setSyncing(true);
    syncGitSuiviFromRepo()
      .catch((error: unknown) => window.alert(String(error)))
      .finally(() => setSyncing(false));
  };
  const openCharacter = (name: string) => {
    setCurrentView("characters");
    requestCharacterSelection(name);
  };
  const pauses = activity.stagnationPeriods;

  return (
    <div className="dashboard-view">
      <div className="view-header">
        <h2>Tableau de bord</h2>
        <div className="view-header-actions">
          <button type="button" className="btn secondary" disabled={saving} onClick={snapshot}>
            Enregistrer un snapshot
          </button>
          {hasGitRepo && (
            <button type="button" className="btn secondary" disabled={syncing} onClick={sync}>
              {syncing ? "Synchronisation…" : "Synchroniser depuis git"}
            </button>
          )}
        </div>
      </div>

      <div className="stats-grid">
        <StatCard label="Mots" value={formatFrench(wordCount)} />
        <StatCard label="Chapitres" value={formatFrench(bookStats.chapitres)} />
        <StatCard label="Personnages" value={formatFrench(characters.length)} />
        <StatCard label="Intrigues" value={formatFrench(plotArcs.length)} />
      </div>

      <section className="dashboard-panel">
        <h3>Rythme d'écriture</h3>
        <p className="panel-hint">
          Moyenne sur les intervalles où le nombre de mots a augmenté
          {gitSuiviEntries.length > 0 ? " (historique git inclus)" : ""}.
        </p>
        <div className="stats-grid compact">
          <StatCard label="Mots / 24 h (jours actifs)" value={formatFrench(activity.avgWordsPer24hWhenActive)} />
          <StatCard label="Intervalles actifs" value={activity.activeIntervals} />
          <StatCard label="Stagnations détectées" value={pauses.length} />
        </div>
        {pauses.length > 0 && (
          <details className="stagnation-details">
            <summary>
              Voir les {pauses.length} période{pauses.length > 1 ? "s" : ""} de pause
            </summary>
            <ul className="stagnation-list">
              {pauses.map((pause, k) => (
                <li key={k}>
                  <strong>
                    {longDateLabel(pause.start)} → {longDateLabel(pause.end)}
                  </strong>
                  {` · ${pause.days.toLocaleString("fr-FR")} j`}
                  {pause.wordsAdded > 0 ? (
                    <span className="words-added"> · +{formatFrench(pause.wordsAdded)} mots</span>
                  ) : (
                    <span className="words-none"> · aucun mot</span>
                  )}
                </li>
              ))}
            </ul>
          </details>
        )}
      </section>

      <section className="dashboard-panel">
        <h3>Progression</h3>
        <ProgressChartPanel
          entries={suiviEntries}
          gitSuivi={gitSuiviEntries}
          currentWords={wordCount}
          totalWordGoal={totalWordGoal}
        />
      </section>

      <div className="dashboard-row">
        <section className="dashboard-panel">
          <h3>Réseau des personnages</h3>
          <p className="panel-hint">Co-occurrences par chapitre · cliquer sur un nom pour ouvrir la fiche</p>
          <CharacterNetworkGraph data={graph} onNodeClick={openCharacter} />
        </section>
        <section className="dashboard-panel">
          <h3>Chevauchement des intrigues</h3>
          <PlotOverlapChart arcs={plotArcs} />
        </section>
      </div>

      <section className="dashboard-panel">
        <h3>Fréquence des mots</h3>
        <WordFrequencyPanel liveRows={frequencies} csvData={frequencyRows} />
      </section>
    </div>
  );
}
