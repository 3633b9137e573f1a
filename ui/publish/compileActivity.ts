/**
 * The book being compiled, if any. Two compilations of one book would write the same temporary
 * copy and the same EPUB, so the page runs one at a time; the mark outlives the export view
 * (the author may switch views and come back while pandoc runs).
 */
import { createPageClaim } from "./pageClaim";

const compilation = createPageClaim<string>();

/** Marks `bookPath` as compiling; false when a compilation is already under way. */
export const claimCompilation = (bookPath: string): boolean => compilation.claim(bookPath);

export const releaseCompilation = (bookPath: string): void => compilation.release(bookPath);

/** Whether a compilation runs anywhere on the page. */
export function useCompiling(): boolean {
  return compilation.useHolder() !== null;
}
