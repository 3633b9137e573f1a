// The illustrations written into livre.org, each of which can be copied into inspirations/ so
// that the moodboard shows it too.

import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { useBook, useBookStore } from "../book/BookContext";
import { resolveBookPath } from "../book/org";
import { readBinaryFile, writeBinaryFile } from "../platform/commands";
import { parsePreviewBlocks } from "../book/previewModel";
import { bookRelativePath, fileNameOf } from "../book/pictures/bookImages";
import { outsidePictureRefusal } from "../book/pictures/outsidePictures";
import { refusalText } from "../book/pictures/refusedPicture";
import { lazyThumbnails } from "../book/pictures/thumbnails";

export interface LivreImageReference {
  path: string;
  absPath: string;
  alt: string;
  lineStart: number;
}

/** The image blocks of the manuscript, each (line, picture) once. */
export function livreImageReferences(livre: string, bookPath: string): LivreImageReference[] {
  const seen = new Set<string>();
  const references: LivreImageReference[] = [];
  for (const block of parsePreviewBlocks(livre)) {
    if (block.kind !== "image" || !block.imagePath) continue;
    const absPath = resolveBookPath(bookPath, block.imagePath);
    const key = `${block.lineStart}\u0000${absPath}`;
    if (seen.has(key)) continue;
    seen.add(key);
    references.push({ path: block.imagePath, absPath, alt: block.imageAlt ?? "", lineStart: block.lineStart });
  }
  return references;
}

/**
 * Whether the moodboard already shows this picture: its path inside the book is one of the
 * moodboard's, or a moodboard picture has the same file name (whole names: "photo.jpg" is not
 * "myphoto.jpg").
 */
export function isInMoodboard(written: string, moodboardPaths: readonly string[], bookPath: string): boolean {
  const relative = written.startsWith("/") ? bookRelativePath(bookPath, written) : written;
  const name = fileNameOf(written);
  return moodboardPaths.some((path) => bookRelativePath(bookPath, path) === relative || fileNameOf(path) === name);
}

interface LivreImagesPanelProps {
  moodboardPaths: readonly string[];
  onAdded: () => void;
}

export function LivreImagesPanel({ moodboardPaths, onAdded }: LivreImagesPanelProps) {
  const { project, livreContent } = useBook();
  const { navigateToLivreLine } = useBookStore();
  const bookPath = project?.path ?? "";
  const references = useMemo(() => livreImageReferences(livreContent, bookPath), [livreContent, bookPath]);
  const [message, setMessage] = useState<string | null>(null);
  const [copying, setCopying] = useState<string | null>(null);
  const listRef = useRef<HTMLUListElement>(null);

  useLayoutEffect(() => {
    const list = listRef.current;
    return list ? lazyThumbnails(list, bookPath) : undefined;
  }, [references, bookPath]);

  if (!project) return null;
  if (references.length === 0) {
    return (
      <p className="empty-msg">
        Aucune illustration trouvée dans <code>livre.org</code> (syntaxe <code>![alt](chemin)</code> ou <code>[[images/photo.jpg]]</code>).
      </p>
    );
  }

  const add = async (reference: LivreImageReference) => {
    if (isInMoodboard(reference.path, moodboardPaths, bookPath)) {
      setMessage("Cette image est déjà dans le moodboard.");
      return;
    }
    // A picture outside the book that the author did not allow is not read, not even to copy it in.
    const outside = outsidePictureRefusal(reference.absPath);
    if (outside !== null) {
      setMessage(refusalText(outside));
      return;
    }
    setMessage(null);
    setCopying(reference.absPath);
    try {
      // Written under a free name: a different picture of the same name in inspirations/
      // (one the listing does not show) is never replaced.
      const bytes = await readBinaryFile(reference.absPath);
      await writeBinaryFile(`${project.inspirations_dir}/${fileNameOf(reference.path)}`, bytes);
      setMessage("Image copiée vers inspirations/");
      onAdded();
    } catch (error) {
      setMessage(String(error));
    } finally {
      setCopying(null);
    }
  };

  return (
    <div className="livre-images-panel">
      {message !== null && <p className="panel-hint">{message}</p>}
      <ul ref={listRef} className="livre-image-list">
        {references.map((reference) => {
          const already = isInMoodboard(reference.path, moodboardPaths, bookPath);
          const busy = copying === reference.absPath;
          return (
            <li key={`${reference.lineStart}-${reference.absPath}`} className="livre-image-item">
              <button
                type="button"
                className="livre-image-thumb"
                title={`Aller à la ligne ${reference.lineStart + 1}`}
                onClick={() => navigateToLivreLine(reference.lineStart)}
              >
                <img data-src-path={reference.absPath} alt={reference.alt} loading="lazy" decoding="async" />
              </button>
              <div className="livre-image-meta">
                <span className="livre-image-path">{reference.path}</span>
                {reference.alt && <span className="livre-image-alt">{reference.alt}</span>}
                <span className="line-num">Ligne {reference.lineStart + 1}</span>
                <button type="button" className="btn secondary small" disabled={already || busy} onClick={() => void add(reference)}>
                  {busy ? "Copie…" : already ? "Déjà dans le moodboard" : "Ajouter au moodboard"}
                </button>
              </div>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
