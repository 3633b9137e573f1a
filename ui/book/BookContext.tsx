/**
 * `BookProvider` holds the open book for the whole page. Every view reads it through `useBook`
 * (what it draws from, see `OpenBook`) and asks `useBookStore` for the store's operations, which
 * are described where the store defines them. This file only ties the store to the page's life
 * and tells the readers of each new value.
 */
import { createContext, useContext, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { registerCloseHook } from "../platform/closeHook";
import { BookStore } from "./bookStore";
import { useOpenBook, type OpenBook } from "./openBook";

export type { OpenBook } from "./openBook";

/**
 * The open book's latest value and the components drawn from it. The page's context holds this
 * one object for the book's whole life and each reader subscribes to it: a context whose value
 * changed at every keystroke made React search every part of the page it did not draw again
 * (the preview of a whole book is tens of thousands of blocks) for readers of it.
 */
class BookValueSource {
  private readonly listeners = new Set<() => void>();

  constructor(public value: OpenBook) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  read = (): OpenBook => this.value;

  /** Tells the readers not drawn with the latest value yet. */
  publish(): void {
    for (const listener of Array.from(this.listeners)) listener();
  }
}

const BookContext = createContext<BookValueSource | null>(null);

function useBookSource(): BookValueSource {
  const source = useContext(BookContext);
  if (!source) throw new Error("useBook must be used within BookProvider");
  return source;
}

export function useBook(): OpenBook {
  const source = useBookSource();
  return useSyncExternalStore(source.subscribe, source.read);
}

/**
 * Some fields of the open book: the reader is drawn again only when one of them changes. A
 * keystroke changes the editor's text and little else; the frame, the sidebar and the panels
 * around the editor read none of it and are not drawn at every key.
 */
export function useBookFields<K extends keyof OpenBook>(...keys: K[]): Pick<OpenBook, K> {
  const source = useBookSource();
  const kept = useRef<{ value: OpenBook; fields: Pick<OpenBook, K> } | null>(null);
  const read = () => {
    const value = source.read();
    const last = kept.current;
    if (last?.value === value) return last.fields;
    if (last && keys.every((key) => Object.is(last.fields[key], value[key]))) {
      kept.current = { value, fields: last.fields };
      return last.fields;
    }
    const fields = {} as Pick<OpenBook, K>;
    for (const key of keys) fields[key] = value[key];
    kept.current = { value, fields };
    return fields;
  };
  return useSyncExternalStore(source.subscribe, read);
}

/**
 * Its children see the open book as it was when `holds` last accepted it. A part of a view kept
 * drawn while hidden (the manuscript's chapter tree and preview while the editor shows another
 * file) then keeps showing what it showed, and is not drawn for another file meanwhile: the
 * value that hides it is one `holds` refuses. Hidden, it follows nothing; shown again, it takes
 * the book as it is then.
 */
export function HeldBook({ holds, children }: { holds: (value: OpenBook) => boolean; children?: ReactNode }) {
  const page = useBookSource();
  const [own] = useState(() => new BookValueSource(page.read()));
  const accepts = useRef(holds);
  accepts.current = holds;
  useLayoutEffect(() => {
    const follow = () => {
      const value = page.read();
      if (value === own.value || !accepts.current(value)) return;
      own.value = value;
      own.publish();
    };
    follow();
    return page.subscribe(follow);
  }, [page, own]);
  return <BookContext.Provider value={own}>{children}</BookContext.Provider>;
}

const BookStoreContext = createContext<BookStore | null>(null);

/** The open book's store: the operations a view asks of the book (see `BookStore`). */
export function useBookStore(): BookStore {
  const store = useContext(BookStoreContext);
  if (!store) throw new Error("useBookStore must be used within BookProvider");
  return store;
}

export function BookProvider({ children, store: given }: { children?: ReactNode; store?: BookStore }) {
  const [store] = useState(() => given ?? new BookStore());
  const value = useOpenBook(store);
  const { project, currentFile, isDirty, bookLoading } = value;

  useEffect(() => {
    store.activate();
    const removeCloseHook = registerCloseHook((stillWorking) => store.beforeWindowCloses(stillWorking));
    return () => {
      removeCloseHook();
      store.dispose();
    };
  }, [store]);

  // Leaving the page while something is unsaved asks first.
  useEffect(() => {
    if (!isDirty) return;
    const hold = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", hold);
    return () => window.removeEventListener("beforeunload", hold);
  }, [isDirty]);

  // The translations on offer are found by reading each language's file: while the book opens
  // those reads would queue in the channel between the book's own, so they wait for its end.
  useEffect(() => {
    if (project && !bookLoading) store.refreshEditTranslations().catch(() => undefined);
  }, [store, project, currentFile, bookLoading]);

  // The readers hear of the new value once it is committed, before anything is painted, and
  // are drawn again together, each parent before its children: a component drawn meanwhile for
  // a reason of its own still reads the value its parent was drawn with (never, say, a closed
  // book under a parent that still shows it).
  const [source] = useState(() => new BookValueSource(value));
  useLayoutEffect(() => {
    source.value = value;
    source.publish();
  }, [source, value]);

  // Under WebDriver the end-to-end tests reach the open book and its store the way the views do.
  useEffect(() => {
    if (typeof navigator !== "undefined" && navigator.webdriver) {
      Object.assign(window, { __velmoraBook: value, __velmoraStore: store });
    }
  });

  return (
    <BookStoreContext.Provider value={store}>
      <BookContext.Provider value={source}>{children}</BookContext.Provider>
    </BookStoreContext.Provider>
  );
}
