import { useEffect, useRef, useState } from "react";
import { applyTheme, loadTheme, saveTheme, THEME_CHANGED_EVENT, THEMES, type ThemeId } from "./themes";

/** The colour theme menu of the editor's options row. */
export function ThemePicker() {
  const [theme, setTheme] = useState<ThemeId>(loadTheme);
  const [open, setOpen] = useState(false);
  const wrapper = useRef<HTMLDivElement>(null);

  // The stored theme is read again each time the picker is shown: a view kept while hidden
  // shows it again after another view (the settings) may have chosen one.
  useEffect(() => {
    const reread = () => {
      const stored = loadTheme();
      setTheme(stored);
      applyTheme(stored);
    };
    reread();
    window.addEventListener(THEME_CHANGED_EVENT, reread);
    return () => window.removeEventListener(THEME_CHANGED_EVENT, reread);
  }, []);

  useEffect(() => {
    if (!open) return;
    const closeOutside = (event: MouseEvent) => {
      if (!wrapper.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", closeOutside);
    return () => document.removeEventListener("mousedown", closeOutside);
  }, [open]);

  const choose = (id: ThemeId) => {
    saveTheme(id);
    setTheme(id);
    setOpen(false);
  };

  return (
    <div className="theme-picker" ref={wrapper}>
      <button
        type="button"
        className="btn icon-btn"
        title="Thème de couleurs"
        aria-label="Thème"
        aria-expanded={open}
        onClick={() => setOpen((wasOpen) => !wasOpen)}
      >
        <i className="fa fa-cog" aria-hidden="true" />
      </button>
      {open && (
        <div className="theme-picker-menu">
          {THEMES.map((entry) => (
            <button
              key={entry.id}
              type="button"
              className={entry.id === theme ? "theme-picker-item active" : "theme-picker-item"}
              onClick={() => choose(entry.id)}
            >
              {entry.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
