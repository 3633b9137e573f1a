// The characters view: the sheets of personnages.org as a list and a form, each character's
// presence in the manuscript, and an excerpt of the book around a chosen mention.

import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { useBook, useBookStore } from "../book/BookContext";
import { choosePortrait, pickerColour, portraitNote, portraitSource } from "../book/characterCard";
import { useColourChosen } from "../book/useColourChosen";
import { takePendingCharacterSelection } from "../book/characterSelection";
import {
  addCharacter,
  CHARACTER_FIELDS,
  characterColour,
  characterInspirations,
  characterMentions,
  characterStats,
  parseCharacters,
  removeCharacter,
  resolveBookPath,
  SELECT_CHARACTER_EVENT,
  type Character,
  type CharacterMention,
} from "../book/org";
import { bookPictureNote, bookPictureSource } from "../book/pictures/refusedPicture";
import { askDialog } from "../platform/dialogs";
import { showToast } from "../platform/toasts";
import { WindowedList } from "../platform/WindowedList";
import { BookPreviewPane } from "./BookPreviewPane";
import { translate } from "../i18n";
import { heldFormOf, refillForm, sameFields, shownFields, typeField, type HeldForm } from "../book/edits/heldForm";
import { characterNamed, plural, sheetEdits, withSheetEdits } from "./charactersModel";
import "./characters.css";

const PLAIN_FIELDS = CHARACTER_FIELDS.filter((field) => field !== "image" && field !== "couleur");
/** A row of the list before it is drawn: the small picture and its padding. */
const CHARACTER_ROW_HEIGHT = 36;
const characterKey = (character: Character) => character.id;
const CO_PRESENCE_SHOWN = 8;

/** A character without a portrait is a dot of its own colour (a colour the page cannot read is not drawn). */
function avatarStyle(character: Character): { backgroundColor: string; borderColor: string } {
  const colour = characterColour(character);
  return { backgroundColor: colour, borderColor: colour };
}


function showError(error: unknown): void {
  showToast(String(error), "error");
}

export function CharactersView() {
  const { project, livreContent, characters, glossaryEntries } = useBook();
  const { updatePersonnagesContent, getFileContent, navigateToLivreLine, addViewEditTaker, setFileContentAgainst, reloadFile } = useBookStore();
  const bookPath = project?.path ?? "";

  const [selectedName, setSelectedName] = useState(() => characters[0]?.name ?? "");
  // The sheet holds what the file says and, apart, what the author typed: only the typed
  // fields are ever written, and the others follow the file when another program changes it.
  const [sheet, setSheet] = useState<HeldForm>(() => heldFormOf(characters[0]?.fields ?? {}));
  const [newName, setNewName] = useState("");
  const [mention, setMention] = useState<CharacterMention | null>(null);
  const sheetRef = useRef(sheet);
  sheetRef.current = sheet;
  // The characters file as it stood when the sheet's typed fields were filled: the author's
  // edits are changes of that text, and lines another program changed since are not replaced
  // without the author's choice.
  const sheetSource = useRef(getFileContent("personnages"));
  const form = useMemo(() => shownFields(sheet), [sheet]);
  const putSheet = (next: HeldForm) => {
    if (Object.keys(next.typed).length === 0) sheetSource.current = getFileContent("personnages");
    sheetRef.current = next;
    setSheet(next);
  };

  const selectedIndex = useMemo(() => characters.findIndex((character) => character.name === selectedName), [characters, selectedName]);
  const selected = selectedIndex === -1 ? null : characters[selectedIndex];

  const select = (character: Character | null, keepUnsaved = true) => {
    if (keepUnsaved) keepUnsavedSheet();
    setSelectedName(character?.name ?? "");
    setMention(null);
    putSheet(heldFormOf(character?.fields ?? {}));
  };

  // The characters file changed (another program, the moodboard, a save): the sheet follows it.
  useEffect(() => {
    if (!selected || sameFields(sheetRef.current.base, selected.fields)) return;
    // A field both typed here and changed there keeps the author's text on screen; saving it
    // asks the author which to keep.
    putSheet(refillForm(sheetRef.current, selected.fields).form);
  }, [selected]);

  // A book whose characters arrive after the view: the first one is shown.
  useEffect(() => {
    if (selectedName === "" && characters.length > 0) select(characters[0]);
  }, [characters]);

  // A character asked for by another view: taken when the view mounts, or while it is shown.
  const live = useRef({ characters, select });
  live.current = { characters, select };
  useEffect(() => {
    const pick = (name: string | null | undefined) => {
      const found = characterNamed(live.current.characters, name);
      if (found) live.current.select(found);
    };
    pick(takePendingCharacterSelection());
    const onSelect = (event: Event) => {
      // The request is acted on here; it must not come back at the next mount.
      takePendingCharacterSelection();
      pick((event as CustomEvent<{ name?: string }>).detail?.name);
    };
    window.addEventListener(SELECT_CHARACTER_EVENT, onSelect);
    return () => window.removeEventListener(SELECT_CHARACTER_EVENT, onSelect);
  }, []);

  /**
   * The characters file with the author's edits of the selected sheet, made on the text the
   * typed fields were filled from and handed over with it: the book applies only the lines they
   * change on its latest text, so what another program wrote meanwhile stays, and its change of
   * the same lines waits for the author's choice. Null when there is nothing to write. A sheet
   * whose character is gone from the file keeps its text on screen, and the author is told.
   */
  const withEdits = (edited: HeldForm): { text: string; against: string } | null => {
    if (!selected || !project) return null;
    const edits = sheetEdits(edited);
    if (Object.keys(edits).length === 0) return null;
    const against = sheetSource.current;
    const text = withSheetEdits(against, selected.name, edits);
    if (text === null) {
      showToast(translate("toast.changeHeld", { file: translate("files.personnages") }), "error");
      return null;
    }
    return text === against ? null : { text, against };
  };

  /** Writes the sheet's edits now; once written (or held for the author's choice), the sheet follows the file. */
  const save = (edited: HeldForm): Promise<void> => {
    const next = withEdits(edited);
    if (!next) return Promise.resolve();
    return setFileContentAgainst("personnages", next.against, next.text, { now: true }).then(() => {
      if (sheetRef.current === edited) putSheet(heldFormOf(characterNamed(parseCharacters(getFileContent("personnages")), selectedName)?.fields ?? shownFields(edited)));
    }, showError);
  };

  // Text typed in the sheet is written when the author turns to another character or view,
  // or when the book's writes are flushed (closing the book or the window), rather than
  // dropped with the form. The outside-change watch never asks for it: a sheet the author
  // did not touch follows the file.
  const keepUnsavedSheet = () => {
    const next = withEdits(sheetRef.current);
    // Written by the book's autosave, or by the flush under way.
    if (next) void setFileContentAgainst("personnages", next.against, next.text);
  };
  const leaving = useRef(keepUnsavedSheet);
  leaving.current = keepUnsavedSheet;
  useEffect(() => {
    const remove = addViewEditTaker(() => leaving.current());
    return () => {
      remove();
      leaving.current();
    };
  }, [addViewEditTaker]);

  const setField = (key: string, value: string): HeldForm => {
    const next = typeField(sheetRef.current, key, value);
    putSheet(next);
    return next;
  };

  /** Leaving the colour or image field saves its trimmed text when it differs from the stored one. */
  const saveFieldOnLeave = (key: string) => {
    const typed = (sheetRef.current.typed[key] ?? sheetRef.current.base[key] ?? "").trim();
    if (!selected || typed === (selected.fields[key] ?? "")) return;
    void save(setField(key, typed));
  };

  const pickerRef = useColourChosen((colour) => void save(setField("couleur", colour)), selected !== null);

  const add = (event: FormEvent) => {
    event.preventDefault();
    const name = newName.trim();
    if (name === "" || !project) return;
    if (characters.some((character) => character.name.toLowerCase() === name.toLowerCase())) {
      showToast(`Un personnage nommé « ${name} » existe déjà.`, "error");
      return;
    }
    // The sheet being typed in is kept first: the new character is added after it.
    keepUnsavedSheet();
    updatePersonnagesContent(addCharacter(getFileContent("personnages"), name)).then(() => {
      setNewName("");
      setSelectedName(name);
      putSheet(heldFormOf({}));
      setMention(null);
    }, showError);
  };

  const remove = async () => {
    if (!selected || !project) return;
    const name = selected.name;
    const consent = await askDialog(`Supprimer définitivement la fiche de « ${name} » ? Cette action ne peut pas être annulée.`, {
      title: "Supprimer ce personnage ?",
      kind: "warning",
    }).catch(() => false);
    if (!consent) return;
    const text = removeCharacter(getFileContent("personnages"), selected);
    try {
      await updatePersonnagesContent(text);
    } catch (error) {
      showError(error);
      return;
    }
    // Another program added to the sheet meanwhile: the deletion waits for the author's choice.
    if (characterNamed(parseCharacters(getFileContent("personnages")), name)) return;
    // The deleted sheet's typed text goes with it.
    select(parseCharacters(text)[0] ?? null, false);
    showToast(`« ${name} » supprimé.`, "success");
  };

  const reload = async () => {
    const path = project?.files.personnages;
    if (!path) return;
    try {
      // The file as it is on disk, and a sheet that drops what was typed in it.
      await reloadFile(path);
      putSheet(heldFormOf(characterNamed(parseCharacters(getFileContent("personnages")), selectedName)?.fields ?? {}));
    } catch (error) {
      showError(error);
    }
  };

  const browse = async () => {
    if (!project || !selected) return;
    try {
      const path = await choosePortrait(bookPath, project);
      if (path !== null) await save(setField("image", path));
    } catch (error) {
      showError(error);
    }
  };

  const stats = useMemo(() => (selected ? characterStats(livreContent, selected, characters) : null), [livreContent, selected, characters]);
  const mentions = useMemo(() => (selected ? characterMentions(livreContent, selected) : []), [livreContent, selected]);
  const colour = selected ? characterColour({ ...selected, fields: { ...selected.fields, ...form } }) : "";
  const portrait = portraitSource(bookPath, form.image);
  const inspirations = selected ? characterInspirations(selected) : [];

  return (
    <div className="characters-view">
      <header className="view-header">
        <h2>Personnages</h2>
        <button type="button" className="btn secondary" onClick={() => void reload()}>
          Recharger
        </button>
      </header>
      <div className={`characters-layout${mention ? " with-mention-pane" : ""}`}>
        <div className="character-list-column">
          <form className="character-add-form" onSubmit={add}>
            <input type="text" value={newName} placeholder="Nouveau personnage…" onChange={(event) => setNewName(event.target.value)} />
            <button type="submit" className="btn secondary small" disabled={newName.trim() === ""}>
              Ajouter
            </button>
          </form>
          {/* Only the rows near the visible part are drawn: a book may hold thousands of characters. */}
          <WindowedList
            className="character-list"
            items={characters}
            itemKey={characterKey}
            estimatedHeight={CHARACTER_ROW_HEIGHT}
            revealIndex={selectedIndex === -1 ? null : selectedIndex}
            renderItem={(character) => {
              const thumb = portraitSource(bookPath, character.fields.image);
              return (
                <button
                  type="button"
                  className={`char-btn${character.name === selectedName ? " active" : ""}`}
                  onClick={() => select(character)}
                >
                  {thumb ? (
                    <img className="char-thumb" src={thumb} alt="" title={portraitNote(bookPath, character.fields.image)} />
                  ) : (
                    <span className="char-thumb placeholder" style={avatarStyle(character)} />
                  )}
                  <span>{character.name}</span>
                </button>
              );
            }}
          />
        </div>

        {selected && (
          <div className="character-detail">
            <div className="character-header-card">
              {portrait ? (
                <img className="character-portrait" src={portrait} alt={selected.name} title={portraitNote(bookPath, form.image)} />
              ) : (
                <div className="character-portrait placeholder">{selected.name.charAt(0).toUpperCase()}</div>
              )}
              <div>
                <h3>{selected.name}</h3>
                <div className="character-mention-count">
                  {(stats?.totalMentions ?? 0).toLocaleString("fr-FR")} mention{stats?.totalMentions === 1 ? "" : "s"} dans le livre
                </div>
              </div>
            </div>

            <div className="character-color-field">
              <label>couleur (aperçu)</label>
              <input
                ref={pickerRef}
                type="color"
                className="color-swatch-input"
                title="Couleur du soulignement dans l'aperçu"
                value={pickerColour(selected.name, form.couleur)}
                onChange={(event) => setField("couleur", event.target.value)}
              />
              <input
                type="text"
                value={form.couleur ?? ""}
                placeholder="#6366f1 ou hsl(220 55% 42%)"
                onChange={(event) => setField("couleur", event.target.value)}
                onBlur={() => saveFieldOnLeave("couleur")}
              />
              <span className="color-preview-swatch" title="Aperçu" style={{ background: colour }} />
            </div>

            <div className="character-image-field">
              <label>image</label>
              <input
                type="text"
                value={form.image ?? ""}
                placeholder="assets/portrait.jpg ou inspirations/photo.png"
                onChange={(event) => setField("image", event.target.value)}
                onBlur={() => saveFieldOnLeave("image")}
              />
              <button type="button" className="btn secondary small" onClick={() => void browse()}>
                Parcourir…
              </button>
            </div>

            {stats && (
              <section className="character-stats">
                <h4>Statistiques</h4>
                <div className="character-stat-figures">
                  <div>
                    <strong>{stats.totalMentions}</strong>
                    <span>Mentions totales</span>
                  </div>
                  <div>
                    <strong>{stats.chapters.length}</strong>
                    <span>Chapitres</span>
                  </div>
                </div>
                {stats.byTerm.length > 0 && (
                  <div className="character-stat-block">
                    <h5>Par nom et alias</h5>
                    <ul>
                      {stats.byTerm.map((entry) => (
                        <li key={entry.term}>
                          {entry.term} <span className="count">{entry.count}</span>
                        </li>
                      ))}
                    </ul>
                  </div>
                )}
                {stats.coPresence.length > 0 && (
                  <div className="character-stat-block">
                    <h5>Souvent trouvé avec</h5>
                    <ul>
                      {stats.coPresence.slice(0, CO_PRESENCE_SHOWN).map((entry) => (
                        <li key={entry.name}>
                          <button type="button" className="link-btn" onClick={() => select(characterNamed(characters, entry.name))}>
                            {entry.name}
                          </button>{" "}
                          <span className="count">{plural(entry.sharedChapters, "chapitre")}</span>
                        </li>
                      ))}
                    </ul>
                  </div>
                )}
                {stats.chapters.length > 0 && (
                  <div className="character-stat-block">
                    <h5>Présence par chapitre</h5>
                    <ul>
                      {stats.chapters.map((chapter) => (
                        <li key={`${chapter.lineStart}`}>
                          <button type="button" className="link-btn" onClick={() => navigateToLivreLine(chapter.lineStart)}>
                            {chapter.title}
                          </button>{" "}
                          <span className="count">{plural(chapter.count, "mention")}</span>
                        </li>
                      ))}
                    </ul>
                  </div>
                )}
              </section>
            )}

            <div className="field-grid">
              {PLAIN_FIELDS.map((field) => (
                <label key={field}>
                  <span>{field}</span>
                  <input type="text" value={form[field] ?? ""} onChange={(event) => setField(field, event.target.value)} />
                </label>
              ))}
            </div>

            <div className="character-detail-actions">
              <button type="button" className="btn primary" onClick={() => void save(sheetRef.current)}>
                Enregistrer la fiche
              </button>
              <button type="button" className="btn danger" onClick={() => void remove()}>
                Supprimer ce personnage
              </button>
            </div>

            {inspirations.length > 0 && (
              <section className="character-inspirations-section">
                <h4>Inspirations moodboard</h4>
                <p className="hint">
                  Liées depuis le moodboard — champ <code>inspirations</code> dans personnages.org
                </p>
                <div className="character-inspirations">
                  {inspirations.map((path) => (
                    <figure key={path}>
                      <img
                        src={bookPictureSource(resolveBookPath(bookPath, path))}
                        title={bookPictureNote(resolveBookPath(bookPath, path))}
                        alt=""
                        loading="lazy"
                      />
                      <figcaption>{path}</figcaption>
                    </figure>
                  ))}
                </div>
              </section>
            )}

            <section className="mentions">
              <h4>Mentions dans le livre ({mentions.length})</h4>
              {mentions.map((entry) => (
                <button
                  type="button"
                  key={entry.line}
                  className={`mention-link${mention?.line === entry.line ? " active" : ""}`}
                  onClick={() => setMention(entry)}
                >
                  <span className="mention-line">L{entry.line + 1}</span>
                  <span className="mention-term">{entry.term}</span>
                  <span className="mention-excerpt">{entry.excerpt}</span>
                </button>
              ))}
            </section>
          </div>
        )}

        {mention && (
          <aside className="mention-preview-panel">
            <header>
              <div>
                <strong>Aperçu dans le livre</strong>
                <div className="hint">
                  Ligne {mention.line + 1} · « {mention.term} »
                </div>
              </div>
              <button type="button" className="mention-close" title="Fermer" onClick={() => setMention(null)}>
                ×
              </button>
            </header>
            <BookPreviewPane text={livreContent} highlightLine={mention.line} glossary={glossaryEntries} bookPath={bookPath} />
            <footer>
              <button type="button" className="btn primary" onClick={() => navigateToLivreLine(mention.line)}>
                Modifier dans le livre
              </button>
            </footer>
          </aside>
        )}
      </div>
    </div>
  );
}
