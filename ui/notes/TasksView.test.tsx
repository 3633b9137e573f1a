import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { openBook, type OpenBook } from "../editor/testing/bookFixture";
import { TasksView } from "./TasksView";

const TACHES = [
  "* Tâches",
  "** TODO Relire le chapitre 3",
  ":PROPERTIES:",
  ":LIVRE_LINE: 2",
  ":END:",
  "DEADLINE: <2026-12-24>",
  "Vérifier les dates.",
  "*** Détail",
  "Sous-texte.",
  "* Divers",
  "- waiting appeler l'éditrice",
  "",
].join("\n");

let book: OpenBook | null = null;
afterEach(() => {
  book?.close();
  book = null;
});

describe("TasksView", () => {
  it("writes the typed description with its blank lines, keeping drawer, planning line and sub-heading", async () => {
    book = await openBook({ "taches.org": TACHES }, <TasksView />);
    const field = screen.getByLabelText("Description");
    expect((field as HTMLTextAreaElement).value).toBe("Vérifier les dates.");
    await act(async () => {
      fireEvent.focus(field);
      fireEvent.change(field, { target: { value: "Premier paragraphe.\n\nSecond paragraphe.\n" } });
    });
    // What is being typed stays in the field, trailing line break included.
    expect((field as HTMLTextAreaElement).value).toBe("Premier paragraphe.\n\nSecond paragraphe.\n");
    expect(book.text("taches.org")).toBe(
      TACHES.replace("DEADLINE: <2026-12-24>\nVérifier les dates.", "DEADLINE: <2026-12-24>\n\nPremier paragraphe.\n\nSecond paragraphe."),
    );
  });

  it("changes the status and clears the book line to an empty drawer", async () => {
    book = await openBook({ "taches.org": TACHES }, <TasksView />);
    await act(async () => fireEvent.change(screen.getByLabelText("Statut"), { target: { value: "DONE" } }));
    await act(async () => fireEvent.change(screen.getByLabelText("Ligne dans le livre (1-based)"), { target: { value: "" } }));
    expect(book.text("taches.org")).toBe(TACHES.replace("** TODO", "** DONE").replace(":LIVRE_LINE: 2\n", ""));
    expect(screen.getByText("Ouvrir dans le livre").closest("button")?.disabled).toBe(true);
  });

  it("lists the list-item task and keeps its text fields closed", async () => {
    book = await openBook({ "taches.org": TACHES }, <TasksView />);
    await act(async () => fireEvent.click(screen.getByText("appeler l'éditrice")));
    expect(screen.getByText("WAITING", { selector: ".task-status-badge" })).toBeTruthy();
    expect((screen.getByLabelText("Description") as HTMLTextAreaElement).disabled).toBe(true);
  });
});
