/** The manuscript's most frequent words: from the frequency table when the book has one, else counted live. */
import { useMemo } from "react";
import type { WordFrequencyRow } from "../book/suivi";
import { formatFrench } from "./chartSetup";
import type { WordCount } from "./wordFrequency";

/** How many words the panel lists. */
export const SHOWN_WORDS = 30;

/** `liveRows` are the words counted in the manuscript, shown when the book has no frequency table. */
export function WordFrequencyPanel({ liveRows, csvData }: { liveRows: readonly WordCount[]; csvData: readonly WordFrequencyRow[] }) {
  const fromFile = csvData.length > 0;
  const rows = useMemo(() => (fromFile ? csvData : liveRows).slice(0, SHOWN_WORDS), [fromFile, csvData, liveRows]);
  const largest = Math.max(1, ...rows.map((row) => row.count));
  return (
    <div className="word-freq">
      <p className="panel-hint">{fromFile ? "Données de frequence_mots_top500.csv" : "Calcul en direct depuis livre.org"}</p>
      <ul className="freq-list">
        {rows.map((row, k) => (
          <li key={`${k}:${row.word}`}>
            <span className="freq-word">{row.word}</span>
            <span className="freq-bar-wrap">
              <span className="freq-bar" style={{ width: `${(row.count / largest) * 100}%` }} />
            </span>
            <span className="freq-count">{formatFrench(row.count)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
