// Cards of the characters the author clicked in the preview, editable in place: each change is
// written to personnages.org at once, without undo.

import { useEffect, useRef, useState } from "react";
import { useBook, useBookStore } from "../book/BookContext";
import { choosePortrait, pickerColour, portraitNote, portraitSource } from "../book/characterCard";
import { useColourChosen } from "../book/useColourChosen";
import { CHARACTER_FIELDS, characterColour, writeCharacterFields, type Character } from "../book/org";
import { showToast } from "../platform/toasts";
import "./previewEditing.css";

const TEXT_FIELDS = CHARACTER_FIELDS.filter((field) => field !== "image" && field !== "couleur");
const TALL_FIELDS = new Set(["personnalité", "évolution"]);

export interface PreviewCharacterPanelProps {
  characters: readonly Character[];
  bookPath: string;
  personnagesContent: string;
  onSavePersonnages: (text: string) => Promise<void> | void;
  onRemove: (id: string) => void;
  onClose: () => void;
}

export function PreviewCharacterPanel({ characters, bookPath, personnagesContent, onSavePersonnages, onRemove, onClose }: PreviewCharacterPanelProps) {
  if (characters.length === 0) return null;
  return (
    <aside className="preview-char-panel">
      <header className="preview-char-panel-header">
        <h3>Personnage</h3>
        <button type="button" className="mention-close" title="Fermer" onClick={onClose}>
          ×
        </button>
      </header>
      <div className="preview-char-panel-list">
        {characters.map((character) => (
          <PreviewCharacterCard
            key={character.id}
            profile={character}
            bookPath={bookPath}
            personnagesContent={personnagesContent}
            onSave={onSavePersonnages}
            onRemove={() => onRemove(character.id)}
          />
        ))}
      </div>
    </aside>
  );
}

export interface PreviewCharacterCardProps {
  profile: Character;
  bookPath: string;
  personnagesContent: string;
  onSave: (text: string) => Promise<void> | void;
  onRemove: () => void;
}

export function PreviewCharacterCard({ profile, bookPath, personnagesContent, onSave, onRemove }: PreviewCharacterCardProps) {
  const { project } = useBook();
  const { getFileContent } = useBookStore();
  const [fields, setFields] = useState<Record<string, string>>(() => ({ ...profile.fields }));
  useEffect(() => setFields({ ...profile.fields }), [profile]);
  const live = useRef(fields);
  live.current = fields;

  // Built on the book's latest text, not the one of the last drawing: two saves in one turn
  // (a field left by a click on the colour picker) must both land.
  const save = (values: Record<string, string>) => {
    const base = project ? getFileContent("personnages") : personnagesContent;
    const text = writeCharacterFields(base, profile, values);
    if (text === base) return;
    Promise.resolve(onSave(text)).catch((error: unknown) => showToast(String(error), "error"));
  };

  const setField = (key: string, value: string) => {
    const next = { ...live.current, [key]: value };
    live.current = next;
    setFields(next);
    return next;
  };

  const pickerRef = useColourChosen((colour) => save(setField("couleur", colour)));

  const colour = characterColour({ ...profile, fields: { ...profile.fields, ...fields } });
  const portrait = portraitSource(bookPath, fields.image);

  const chooseImage = async () => {
    try {
      const path = await choosePortrait(bookPath, project);
      if (path !== null) save(setField("image", path));
    } catch (error) {
      showToast(String(error), "error");
    }
  };

  return (
    <article className="preview-char-card editable">
      <div className="preview-char-card-top">
        {portrait ? (
          <img className="preview-char-portrait" src={portrait} alt="" title={portraitNote(bookPath, fields.image)} />
        ) : (
          <div className="preview-char-portrait placeholder" style={{ borderColor: colour, color: colour }}>
            {profile.name.charAt(0).toUpperCase()}
          </div>
        )}
        <div className="preview-char-card-head">
          <h4 style={{ borderBottomColor: colour }}>{profile.name}</h4>
          <button type="button" className="btn secondary small" onClick={onRemove}>
            Fermer
          </button>
        </div>
      </div>
      <label className="field-row compact color-row">
        <span>couleur</span>
        <div className="color-input-row">
          <input
            ref={pickerRef}
            type="color"
            className="color-swatch-input"
            value={pickerColour(profile.name, fields.couleur)}
            onChange={(event) => setField("couleur", event.target.value)}
          />
          <input
            type="text"
            value={fields.couleur ?? ""}
            placeholder="#6366f1"
            onChange={(event) => setField("couleur", event.target.value)}
            onBlur={() => save(live.current)}
          />
        </div>
      </label>
      <label className="field-row compact image-row">
        <span>image</span>
        <div className="image-input-row">
          <input
            type="text"
            value={fields.image ?? ""}
            placeholder="assets/portrait.jpg"
            onChange={(event) => setField("image", event.target.value)}
            onBlur={() => save(live.current)}
          />
          <button type="button" className="btn secondary small" onClick={() => void chooseImage()}>
            …
          </button>
        </div>
      </label>
      <div className="preview-char-fields editable-grid">
        {TEXT_FIELDS.map((field) => (
          <label key={field} className="field-row compact">
            <span>{field}</span>
            <textarea
              rows={TALL_FIELDS.has(field) ? 3 : 2}
              value={fields[field] ?? ""}
              onChange={(event) => setField(field, event.target.value)}
              onBlur={() => save(live.current)}
            />
          </label>
        ))}
      </div>
    </article>
  );
}
