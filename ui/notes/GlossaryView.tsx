// The glossary of the book: its terms with their definitions, a term added or a definition
// changed through the book context, which writes glossaire.org after its usual delay.

import { useEffect, useRef, useState } from "react";
import { useBook, useBookStore } from "../book/BookContext";
import { formEdits, heldFormOf, refillForm, shownFields, typeField, type HeldForm } from "../book/edits/heldForm";
import { appendGlossaryEntry, parseGlossary, upsertGlossaryEntry } from "../book/org";
import "./notes.css";

export function GlossaryView() {
  const { project, glossaryEntries } = useBook();
  const { setCurrentFile, setCurrentView, getFileContent, setFileContent, setFileContentAgainst, addViewEditTaker } = useBookStore();
  const [newTerm, setNewTerm] = useState("");
  const [newDefinition, setNewDefinition] = useState("");
  const [selected, setSelected] = useState<string | null>(null);
  // The definition as the file says it and, apart, what the author typed: an untouched
  // definition follows the file, and only a typed one is ever written.
  const [definition, setDefinition] = useState<HeldForm>(() => heldFormOf({ definition: "" }));
  const definitionRef = useRef(definition);
  definitionRef.current = definition;
  // The glossary as it stood when the definition was filled: what the author typed is a change
  // of that text, and a definition another program changed since is not replaced without the
  // author's choice.
  const definitionSource = useRef(getFileContent("glossaire"));
  const putDefinition = (next: HeldForm) => {
    if (Object.keys(next.typed).length === 0) definitionSource.current = getFileContent("glossaire");
    definitionRef.current = next;
    setDefinition(next);
  };
  const editText = shownFields(definition).definition ?? "";
  const setEditText = (text: string) => putDefinition(typeField(definitionRef.current, "definition", text));
  const storedDefinition = selected === null ? null : (glossaryEntries.find((entry) => entry.term === selected)?.definition ?? null);

  useEffect(() => {
    if (storedDefinition === null || storedDefinition === definitionRef.current.base.definition) return;
    // A definition both typed here and changed there keeps the author's text on screen; saving
    // it asks the author which to keep.
    putDefinition(refillForm(definitionRef.current, { definition: storedDefinition }).form);
  }, [storedDefinition]);

  const add = () => {
    const term = newTerm.trim();
    if (term === "") return;
    setFileContent("glossaire", appendGlossaryEntry(getFileContent("glossaire"), term, newDefinition.trim()));
    setNewTerm("");
    setNewDefinition("");
  };

  /** Writes the typed definition, if any, as a change of the text it was typed against. */
  const save = () => {
    const typed = formEdits(definitionRef.current).definition;
    if (selected === null || typed === undefined) return;
    const against = definitionSource.current;
    void setFileContentAgainst("glossaire", against, upsertGlossaryEntry(against, selected, typed, parseGlossary(against)));
    // The definition follows the file from now on: the change written, or held for the author's choice.
    putDefinition(heldFormOf({ definition: typed }));
  };

  // A definition being changed is written when the author turns to another term or view, or
  // when the book's writes are flushed (closing the book or the window), rather than dropped
  // with the edit block; never by the outside-change watch.
  const keepUnsavedDefinition = () => save();
  const leaving = useRef(keepUnsavedDefinition);
  leaving.current = keepUnsavedDefinition;
  useEffect(() => {
    const remove = addViewEditTaker(() => leaving.current());
    return () => {
      remove();
      leaving.current();
    };
  }, [addViewEditTaker]);

  const openFile = () => {
    setCurrentFile("glossaire");
    setCurrentView("editor");
  };

  return (
    <div className="glossary-view notes-view">
      <header className="view-header">
        <h2>Glossaire</h2>
        <div className="view-header-actions">
          <button type="button" className="btn secondary" onClick={openFile} disabled={!project?.files.glossaire}>
            Éditer glossaire.org
          </button>
        </div>
      </header>
      <p className="panel-hint">
        Liez des concepts avec <code>[[gloss:terme]]</code> dans vos fichiers Org.
      </p>
      {!project?.files.glossaire && <p className="panel-hint small">glossaire.org sera créé à l'ouverture du livre.</p>}
      <div className="glossary-add">
        <input type="text" placeholder="Nouveau terme" value={newTerm} onChange={(event) => setNewTerm(event.target.value)} />
        <textarea rows={2} placeholder="Définition" value={newDefinition} onChange={(event) => setNewDefinition(event.target.value)} />
        <button type="button" className="btn primary" onClick={add}>
          Ajouter
        </button>
      </div>
      <ul className="glossary-list">
        {glossaryEntries.map((entry) => (
          <li key={`${entry.lineStart}-${entry.term}`} className={entry.term === selected ? "selected" : undefined}>
            <button
              type="button"
              onClick={() => {
                keepUnsavedDefinition();
                setSelected(entry.term);
                putDefinition(heldFormOf({ definition: entry.definition }));
              }}
            >
              <strong>{entry.term}</strong>
              <span>{entry.definition || "—"}</span>
            </button>
          </li>
        ))}
      </ul>
      {selected !== null && (
        <div className="glossary-edit">
          <h3>Modifier « {selected} »</h3>
          <textarea rows={4} value={editText} onChange={(event) => setEditText(event.target.value)} />
          <button type="button" className="btn primary" onClick={save}>
            Enregistrer
          </button>
        </div>
      )}
    </div>
  );
}
