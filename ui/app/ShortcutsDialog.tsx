/**
 * The list of shortcuts, where the author records new combinations. Edits stay in a working copy
 * until "Enregistrer"; any other way of closing drops them.
 */
import { useEffect, useState } from "react";
import { createPortal } from "react-dom";
import {
  defaultShortcutBindings,
  formatShortcut,
  loadShortcutBindings,
  recordShortcut,
  saveShortcutBindings,
  SHORTCUT_ACTIONS,
  type ShortcutBindings,
} from "./shortcuts";
import { showToast } from "../platform/toasts";

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta"]);

export interface ShortcutsDialogProps {
  open: boolean;
  onClose: () => void;
  onSaved?: () => void;
}

export function ShortcutsDialog({ open, onClose, onSaved }: ShortcutsDialogProps) {
  const [bindings, setBindings] = useState<ShortcutBindings>(loadShortcutBindings);
  const [recording, setRecording] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setBindings(loadShortcutBindings());
    setRecording(null);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    // Capturing phase: the dialog sees a press before the key hook does.
    const onKeyDown = (event: KeyboardEvent) => {
      if (recording === null) {
        if (event.key === "Escape") {
          // Escape closes the dialog and nothing else: full-screen writing stays on.
          event.preventDefault();
          event.stopImmediatePropagation();
          onClose();
        }
        return;
      }
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.key === "Escape") {
        setRecording(null);
        return;
      }
      if (MODIFIER_KEYS.has(event.key)) return;
      const combo = recordShortcut(event);
      setBindings((current) => ({ ...current, [recording]: combo }));
      setRecording(null);
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [open, recording, onClose]);

  if (!open) return null;

  const save = () => {
    try {
      saveShortcutBindings(bindings);
    } catch (error) {
      // A storage that refuses the write must not pass for a saved change.
      showToast(String(error), "error");
      return;
    }
    onSaved?.();
    onClose();
  };

  // Drawn on the page's body, above the whole window: the sidebar that opens it is hidden in
  // full-screen writing, and a dialog inside it would be hidden with it.
  return createPortal(
    <div className="shortcuts-dialog-backdrop" onClick={onClose}>
      <div className="shortcuts-dialog" role="dialog" aria-labelledby="shortcuts-title" onClick={(event) => event.stopPropagation()}>
        <div className="shortcuts-dialog-header">
          <h2 id="shortcuts-title">Raccourcis clavier</h2>
          <button type="button" className="mention-close" onClick={onClose} aria-label="Fermer">
            ×
          </button>
        </div>
        <p className="panel-hint">
          Cliquez sur un raccourci puis appuyez sur la nouvelle combinaison. Échap annule l’enregistrement ou ferme cette fenêtre.
        </p>
        <table className="shortcuts-table">
          <thead>
            <tr>
              <th>Action</th>
              <th>Raccourci</th>
              <th>Portée</th>
            </tr>
          </thead>
          <tbody>
            {SHORTCUT_ACTIONS.map((action) => (
              <tr key={action.id}>
                <td>
                  <strong>{action.label}</strong>
                  <br />
                  <span className="shortcut-desc">{action.description}</span>
                </td>
                <td>
                  <button
                    type="button"
                    data-action={action.id}
                    className={`shortcut-bind-btn${recording === action.id ? " recording" : ""}`}
                    onClick={() => setRecording(action.id)}
                  >
                    {recording === action.id ? "Appuyez sur une touche…" : formatShortcut(bindings[action.id] ?? "")}
                  </button>
                </td>
                <td className="shortcut-scope">{action.scope === "global" ? "Global" : "Éditeur"}</td>
              </tr>
            ))}
          </tbody>
        </table>
        <div className="shortcuts-dialog-footer">
          <button type="button" className="btn secondary" onClick={() => setBindings(defaultShortcutBindings())}>
            Réinitialiser
          </button>
          <button type="button" className="btn primary" onClick={save}>
            Enregistrer
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
