// The plot help: a checklist of narrative steps and story models, and a canvas of questions
// that can be added once at the end of intrigues.org.

import { useEffect, useState } from "react";
import { useBook, useBookStore } from "../book/BookContext";
import { hasPlotCanvas, PLOT_MODELS, PLOT_STEPS, withPlotCanvas } from "./plotHelpModel";
import "./plots.css";

export function PlotHelpButton() {
  const { intriguesContent } = useBook();
  const { setFileContent } = useBookStore();
  const [open, setOpen] = useState(false);
  // Kept while the button stays mounted, across closing and opening the dialog.
  const [inserted, setInserted] = useState(false);
  const present = hasPlotCanvas(intriguesContent);

  // Escape closes it, as it does the application's other dialogs.
  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [open]);

  const insert = () => {
    if (hasPlotCanvas(intriguesContent)) return;
    setFileContent("intrigues", withPlotCanvas(intriguesContent));
    setInserted(true);
  };

  return (
    <>
      <button type="button" className="btn icon-btn plot-help-btn" title="Aide à la création d'intrigues" aria-label="Aide intrigues" onClick={() => setOpen(true)}>
        <span className="plot-help-glyph">ⓘ</span>
      </button>
      {open && (
        <div className="plot-help-overlay" onClick={() => setOpen(false)}>
          <div className="plot-help-dialog" role="dialog" aria-modal="true" aria-labelledby="plot-help-title" onClick={(event) => event.stopPropagation()}>
            <div className="plot-help-dialog-header">
              <h2 id="plot-help-title">Aide intrigues</h2>
              <button type="button" className="mention-close" aria-label="Fermer" onClick={() => setOpen(false)}>
                ×
              </button>
            </div>
            <p className="panel-hint">Repères inspirés des structures narratives courantes — checklist, pas recette obligatoire.</p>
            <div className="plot-help-dialog-actions">
              <button type="button" className="btn primary small" disabled={present} onClick={insert}>
                {present ? "Canevas déjà présent" : "Insérer le canevas"}
              </button>
              {inserted && <span className="plot-help-success">Canevas ajouté dans le fichier intrigues.</span>}
            </div>
            <div className="plot-help-dialog-body">
              <section className="plot-help-section">
                <h3>Étapes possibles</h3>
                <div className="plot-step-grid">
                  {PLOT_STEPS.map((step, k) => (
                    <article key={step.title} className="plot-step-card">
                      <div className="plot-step-head">
                        <span className="plot-step-number">{k + 1}</span>
                        <strong>{step.title}</strong>
                      </div>
                      <em>{step.theory}</em>
                      <p>{step.description}</p>
                      <ul>
                        {step.prompts.map((prompt) => (
                          <li key={prompt}>{prompt}</li>
                        ))}
                      </ul>
                    </article>
                  ))}
                </div>
              </section>
              <section className="plot-help-section">
                <h3>Modèles utiles</h3>
                <div className="plot-model-list">
                  {PLOT_MODELS.map((model) => (
                    <article key={model.name} className="plot-model-card">
                      <strong>{model.name}</strong>
                      <p>{model.note}</p>
                    </article>
                  ))}
                </div>
              </section>
            </div>
          </div>
        </div>
      )}
    </>
  );
}
