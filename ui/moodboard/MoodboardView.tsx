// The moodboard: the book's pictures as a grid, the illustrations of the manuscript, and the
// search of openly licensed pictures.

import { useState } from "react";
import { useI18n } from "../i18n";
import { useBook } from "../book/BookContext";
import { useBookImages } from "../book/pictures/bookImages";
import { CcSearchPanel } from "./CcSearchPanel";
import { LivreImagesPanel } from "./LivreImagesPanel";
import { DENSITIES, loadDensity, MoodboardGrid, saveDensity, type MoodboardDensity } from "./MoodboardGrid";

type Tab = "folders" | "livre" | "search";
const TABS: readonly [Tab, string][] = [
  ["folders", "moodboard.tabFolders"],
  ["livre", "moodboard.tabLivre"],
  ["search", "moodboard.tabSearch"],
];

const capitalised = (density: MoodboardDensity) => density[0].toUpperCase() + density.slice(1);

export function MoodboardView() {
  const { t } = useI18n();
  const { project } = useBook();
  const { images, reload, bookPath } = useBookImages();
  const [tab, setTab] = useState<Tab>("folders");
  const [density, setDensity] = useState<MoodboardDensity>(loadDensity);

  if (!project) return null;
  return (
    <div className="moodboard-view">
      <header className="view-header">
        <h2>{t("moodboard.title")}</h2>
        <div className="moodboard-header-actions">
          <div className="moodboard-tabs">
            {TABS.map(([id, key]) => (
              <button key={id} type="button" className={`btn small ${tab === id ? "primary" : "secondary"}`} onClick={() => setTab(id)}>
                {t(key)}
              </button>
            ))}
          </div>
          {tab === "folders" && (
            <div className="moodboard-density-picker" title={t("moodboard.density")}>
              {DENSITIES.map((choice) => (
                <button
                  key={choice}
                  type="button"
                  data-density={choice}
                  className={`btn small ${density === choice ? "primary" : "secondary"}`}
                  title={t(`moodboard.density${capitalised(choice)}Title`)}
                  onClick={() => {
                    setDensity(choice);
                    saveDensity(choice);
                  }}
                >
                  {t(`moodboard.density${capitalised(choice)}`)}
                </button>
              ))}
            </div>
          )}
        </div>
      </header>
      {tab === "folders" && (
        <>
          <p className="panel-hint">{t("moodboard.foldersHint")}</p>
          <MoodboardGrid images={images} bookPath={bookPath} density={density} />
        </>
      )}
      {tab === "livre" && (
        <>
          <p className="panel-hint">{t("moodboard.livreHint")}</p>
          <LivreImagesPanel moodboardPaths={images} onAdded={reload} />
        </>
      )}
      {tab === "search" && <CcSearchPanel onAdded={reload} />}
    </div>
  );
}

/** The editor's compact moodboard beside the text. */
export function EditorMoodboardPanel({ onClose }: { onClose: () => void }) {
  const { images, reload, bookPath } = useBookImages();
  return (
    <aside className="editor-moodboard-panel">
      <header className="editor-moodboard-header">
        <h3>Moodboard</h3>
        <div className="editor-moodboard-actions">
          <button type="button" className="btn secondary small" onClick={reload}>
            Recharger
          </button>
          <button type="button" className="mention-close" onClick={onClose}>
            ×
          </button>
        </div>
      </header>
      <div className="editor-moodboard-content">
        <MoodboardGrid images={images} bookPath={bookPath} density="compact" />
      </div>
    </aside>
  );
}
