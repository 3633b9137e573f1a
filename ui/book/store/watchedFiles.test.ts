import { describe, expect, it } from "vitest";
import type { BookProject } from "../../platform/commands";
import { translate } from "../../i18n";
import { fileLabel, watchList } from "./watchedFiles";

const ROOT = "/livres/roman";
const project = {
  path: ROOT,
  files: {
    livre: `${ROOT}/livre.org`,
    intrigues: `${ROOT}/intrigues.org`,
    personnages: `${ROOT}/personnages.org`,
    notes_intention: `${ROOT}/notes_intention.org`,
    taches: `${ROOT}/taches.org`,
    glossaire: null,
  },
} as unknown as BookProject;

describe("the files the store watches", () => {
  it("lists the book's files, the translations edited and the others, and names each as the author knows it", () => {
    const editLangs = { livre: "en" };
    const watched = watchList(project, editLangs, [`${ROOT}/book_meta.org`]).map((entry) => entry.path);
    expect(watched).toEqual([
      `${ROOT}/livre.org`,
      `${ROOT}/intrigues.org`,
      `${ROOT}/personnages.org`,
      `${ROOT}/notes_intention.org`,
      `${ROOT}/taches.org`,
      `${ROOT}/i18n/livre.en.org`,
      `${ROOT}/book_meta.org`,
    ]);
    expect(
      [`${ROOT}/notes_intention.org`, `${ROOT}/i18n/livre.en.org`, `${ROOT}/refs/biblio.bib`].map((path) => fileLabel(project, editLangs, path)),
    ).toEqual([translate("files.notes_intention"), translate("files.livre"), "biblio.bib"]);
    expect(fileLabel(null, {}, `${ROOT}/livre.org`)).toBe("livre.org");
  });
});
