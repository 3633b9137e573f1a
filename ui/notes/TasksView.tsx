// The tasks of the book's tasks file: a list with status and book line, and the detail of the
// selected task whose edits go back into the file through the book context.

import { useEffect, useMemo, useRef, useState } from "react";
import { showToast } from "../platform/toasts";
import { useBook, useBookStore } from "../book/BookContext";
import { findTask, parseTasks, setTaskBookLine, setTaskDescription, setTaskStatus, TASK_STATUSES, type Task, type TaskStatus } from "./tasks";
import "./notes.css";

/** The 1-based line typed by the author: null for an empty field, undefined for no number. */
function typedBookLine(entry: string): number | null | undefined {
  const trimmed = entry.trim();
  if (trimmed === "") return null;
  const value = Number.parseInt(trimmed, 10);
  return Number.isFinite(value) ? Math.max(0, value - 1) : undefined;
}

/**
 * The task chosen last in a book. A click on a linked task opens the book at its line, which
 * leaves this view: coming back shows the same task, ready to be edited.
 */
let chosenTask: { book: string; id: string } | null = null;

export function TasksView() {
  const { project } = useBook();
  const { getFileContent, setFileContent, setFileContentAgainst, setCurrentFile, setCurrentView, navigateToLivreLine } = useBookStore();
  const book = project?.path ?? "";
  const text = getFileContent("taches");
  const tasks = useMemo(() => parseTasks(text), [text]);
  const [selectedId, setSelectedId] = useState<string | null>(() => (chosenTask?.book === book ? chosenTask.id : null));
  const selected = tasks.find((task) => task.id === selectedId) ?? tasks[0] ?? null;

  /**
   * A change of the selected task, made on the file's latest text. A task that is gone, or no
   * longer the only one of its title (another program changed the file), is not guessed at:
   * what the author typed stays in the panel, and nothing is written.
   */
  const edit = (task: Task, change: (current: string, task: Task) => string) => {
    const current = getFileContent("taches");
    if (!findTask(current, task.id)) {
      showToast(`La tâche « ${task.title} » a changé dans le fichier tâches : votre texte reste affiché, rien n'est écrit.`, "error");
      return;
    }
    const next = change(current, task);
    if (next !== current) setFileContent("taches", next);
  };

  /**
   * The description being typed, as a change of the text the field was filled from (`against`):
   * each key press changes what the field said before it, never the whole description over
   * what another program wrote meanwhile; where that program changed the very same lines, the
   * author is asked. Answers the text the next key press is made against.
   */
  const describe = (task: Task, against: string, description: string): string => {
    const located = findTask(against, task.id);
    if (!located) {
      showToast(`La tâche « ${task.title} » a changé dans le fichier tâches : votre texte reste affiché, rien n'est écrit.`, "error");
      return against;
    }
    const next = setTaskDescription(against, located, description);
    if (next !== against) void setFileContentAgainst("taches", against, next);
    return next;
  };

  const choose = (task: Task) => {
    setSelectedId(task.id);
    chosenTask = { book, id: task.id };
    if (task.livreLine !== null) navigateToLivreLine(task.livreLine);
  };

  const openFile = () => {
    setCurrentFile("taches");
    setCurrentView("editor");
  };

  return (
    <div className="tasks-view notes-view">
      <header className="view-header">
        <h2>Tâches</h2>
        <div className="view-header-actions">
          <button type="button" className="btn secondary" onClick={openFile}>
            Éditer le fichier tâches
          </button>
        </div>
      </header>
      <p className="panel-hint">
        Cliquez sur une tâche pour ouvrir le livre à l’emplacement indiqué (<code>:LIVRE_LINE:</code> dans les propriétés Org).
        Modifiez le statut et la description ci-dessous.
      </p>
      <div className="tasks-layout">
        <ul className="task-list">
          {tasks.length === 0 && <li className="empty-msg">Aucune tâche trouvée.</li>}
          {tasks.map((task) => (
            <li
              key={task.id}
              className={["task-row", task.status === "DONE" ? "done" : "", task === selected ? "selected" : ""].filter(Boolean).join(" ")}
            >
              <button type="button" className="task-row-btn" onClick={() => choose(task)}>
                <span className={`task-status-badge status-${task.status.toLowerCase()}`}>{task.status}</span>
                <span className="task-title">{task.title}</span>
                {task.livreLine !== null && <span className="line-num">Livre L{task.livreLine + 1}</span>}
              </button>
            </li>
          ))}
        </ul>
        {selected && (
          <TaskDetail
            key={selected.id}
            task={selected}
            onStatus={(status) => edit(selected, (current, task) => setTaskStatus(current, task, status))}
            onBookLine={(line) => edit(selected, (current, task) => setTaskBookLine(current, task, line))}
            fileText={() => getFileContent("taches")}
            onDescription={(against, description) => describe(selected, against, description)}
            onOpen={() => selected.livreLine !== null && navigateToLivreLine(selected.livreLine)}
          />
        )}
      </div>
      <div className="author-comments-hint">
        <h3>Lier une tâche au livre</h3>
        <p>Ajoutez sous le titre de la tâche&nbsp;:</p>
        <pre className="code-hint">{":PROPERTIES:\n:LIVRE_LINE: 42\n:END:"}</pre>
      </div>
    </div>
  );
}

interface TaskDetailProps {
  task: Task;
  onStatus: (status: TaskStatus) => void;
  onBookLine: (line: number | null) => void;
  /** The tasks file's text as the book holds it now. */
  fileText: () => string;
  /** Writes the description as a change of `against`; answers the text the next change is made against. */
  onDescription: (against: string, description: string) => string;
  onOpen: () => void;
}

function TaskDetail({ task, onStatus, onBookLine, fileText, onDescription, onOpen }: TaskDetailProps) {
  // The fields keep what is being typed: the file only holds trimmed text, so a blank typed at
  // the end would vanish under the author's fingers if the field showed the file's version.
  const [lineEntry, setLineEntry] = useState(task.livreLine === null ? "" : String(task.livreLine + 1));
  const [description, setDescription] = useState(task.description);
  const [typing, setTyping] = useState(false);
  // The text the description field was filled from, then the one its last key press made.
  const against = useRef(fileText());
  useEffect(() => {
    if (typing) return;
    setDescription(task.description);
    against.current = fileText();
  }, [task.description, typing]);
  useEffect(() => {
    setLineEntry((entry) => (typedBookLine(entry) === task.livreLine ? entry : task.livreLine === null ? "" : String(task.livreLine + 1)));
  }, [task.livreLine]);

  return (
    <div className="task-detail">
      <h3>Détail de la tâche</h3>
      <label className="field-label">
        Statut
        <select value={task.status} onChange={(event) => onStatus(event.target.value as TaskStatus)}>
          {TASK_STATUSES.map((status) => (
            <option key={status} value={status}>
              {status}
            </option>
          ))}
        </select>
      </label>
      <label className="field-label">
        Ligne dans le livre (1-based)
        <span className="inline-field">
          <input
            type="number"
            min={1}
            placeholder="—"
            value={lineEntry}
            disabled={task.isListItem}
            onChange={(event) => {
              setLineEntry(event.target.value);
              const line = typedBookLine(event.target.value);
              if (line !== undefined) onBookLine(line);
            }}
          />
          <button type="button" className="btn secondary small" disabled={task.livreLine === null} onClick={onOpen}>
            Ouvrir dans le livre
          </button>
        </span>
      </label>
      <label className="field-label">
        Description
        <textarea
          rows={6}
          value={description}
          disabled={task.isListItem}
          onFocus={() => setTyping(true)}
          onBlur={() => {
            setTyping(false);
            setDescription(task.description);
          }}
          onChange={(event) => {
            setDescription(event.target.value);
            against.current = onDescription(against.current, event.target.value);
          }}
        />
      </label>
      <p className="panel-hint small">Fichier tâches, ligne {task.lineStart + 1}.</p>
    </div>
  );
}
