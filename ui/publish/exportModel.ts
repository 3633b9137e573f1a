/**
 * The export view's rules apart from its component: where the cover field points, how a chosen
 * image is written into it, and what the banners say after a compilation.
 */
import type { CompileEbookResult } from "../platform/commands";

export const COMPILING_TEXT = "Compilation en cours…";
export const COMPILED_TEXT = "Ebook compilé avec succès.";
export const COMPILED_WITH_LOG_PREFIX = "Ebook compilé : ";

function folderPrefix(bookPath: string): string {
  return `${bookPath.replace(/\/+$/, "")}/`;
}

/** The cover's full path: empty without a cover, absolute as typed, else under the book folder. */
export function coverFullPath(bookPath: string, coverText: string): string {
  const cover = coverText.trim();
  if (!cover) return "";
  if (cover.startsWith("/")) return cover;
  return folderPrefix(bookPath) + cover;
}

/** A path inside the book folder becomes relative to it; any other path stays whole. */
export function pathForBook(bookPath: string, path: string): string {
  const prefix = folderPrefix(bookPath);
  return path.startsWith(prefix) ? path.slice(prefix.length) : path;
}

/** The banner after a successful compilation: the file written when pandoc had things to say. */
export function compiledText(result: CompileEbookResult): string {
  return result.log.trim() ? COMPILED_WITH_LOG_PREFIX + result.output_path : COMPILED_TEXT;
}

/** The bibliography as the hint shows it: without the book folder in front. */
export function bibliographyDisplay(bookPath: string, bibliography: string): string {
  return bibliography.replace(folderPrefix(bookPath), "");
}
