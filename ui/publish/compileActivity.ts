/**
 * The book being compiled, if any. Two compilations of one book would write the same temporary
 * copy and the same EPUB, so the page runs one at a time; the mark outlives the export view
 * (the author may switch views and come back while pandoc runs).
 */
import { useEffect } from "react";
import { cancelEbookCompile } from "../platform/commands";
import { createPageClaim } from "./pageClaim";

const compilation = createPageClaim<string>();

/** Marks `bookPath` as compiling; false when a compilation is already under way. */
export const claimCompilation = (bookPath: string): boolean => compilation.claim(bookPath);

export const releaseCompilation = (bookPath: string): void => compilation.release(bookPath);

/** The book being compiled anywhere on the page, or null. */
export function useCompilingBook(): string | null {
  return compilation.useHolder();
}

/** Whether a compilation runs anywhere on the page. */
export function useCompiling(): boolean {
  return useCompilingBook() !== null;
}

/** Asks the back end to stop the compilation of `bookPath`; the compilation then fails as cancelled. */
export function cancelCompilation(bookPath: string): void {
  void cancelEbookCompile(bookPath).catch(() => undefined);
}

/**
 * Stops the compilation of a book that is no longer the open one: once the book is closed, or
 * another opened, no one waits for its EPUB.
 */
export function useCompilationEndsWithBook(openBookPath: string | null): void {
  const compiling = useCompilingBook();
  useEffect(() => {
    if (compiling !== null && compiling !== openBookPath) cancelCompilation(compiling);
  }, [compiling, openBookPath]);
}
