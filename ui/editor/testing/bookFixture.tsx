// A book opened through the real book context over an in-memory back end, for the editor's tests.

import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { BookProvider } from "../../book/BookContext";
import { BookStore } from "../../book/bookStore";
import { FakeBookChannel } from "../../book/testing/fakeBookChannel";
import { setCommandChannel } from "../../platform/commands";

export const ROOT = "/livres/roman";
export const LIVRE = `${ROOT}/livre.org`;
export const META = `${ROOT}/book_meta.org`;

export const BOOK_FILES: Record<string, string> = {
  "livre.org": "* Chapitre\nTexte.\n",
  "intrigues.org": "* Intrigues\n",
  "personnages.org": "* Personnages\n",
  "notes_intention.org": "Notes.",
  "taches.org": "* Tâches\n",
  "glossaire.org": "* Glossaire\n",
  "book_meta.org": "* Objectifs\n",
  "suivi_livre.csv": "# date;mots;chapitres;personnages;intrigues;sous_chapitres;mots_personnages\n",
};

export interface OpenBook {
  channel: FakeBookChannel;
  store: BookStore;
  /** The current text of a file of the book, as the book context holds it. */
  text: (name?: string) => string;
  close: () => void;
}

/** `prepare` sets the back end up before the book opens (links out, the answer to a question). */
export async function openBook(files: Record<string, string>, ui: ReactNode, prepare?: (channel: FakeBookChannel) => void): Promise<OpenBook> {
  const channel = new FakeBookChannel().install();
  const store = new BookStore();
  channel.book(ROOT, { ...BOOK_FILES, ...files });
  prepare?.(channel);
  await act(() => store.openProject(ROOT));
  render(<BookProvider store={store}>{ui}</BookProvider>);
  return {
    channel,
    store,
    text: (name = "livre.org") => store.getState().texts.get(`${ROOT}/${name}`) ?? "",
    close: () => {
      store.dispose();
      setCommandChannel(null);
    },
  };
}
