// The book's images: the pictures of its inspirations and images folders, and their paths
// relative to the book as personnages.org records them.

import { useCallback, useEffect, useState } from "react";
import { useBook } from "../BookContext";
import { listImagesIn } from "../../platform/commands";

/** The path inside the book ("inspirations/photo.jpg"); a path elsewhere gives its file name. */
export function bookRelativePath(bookPath: string, path: string): string {
  if (bookPath !== "" && path.startsWith(`${bookPath}/`)) return path.slice(bookPath.length + 1);
  return path.slice(path.lastIndexOf("/") + 1);
}

/** The last component of a path: what "the same image" means between two folders. */
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export interface BookImages {
  images: string[];
  reload: () => void;
  bookPath: string;
}

/** Lists the images of the open book, again whenever the book changes or on `reload`. */
export function useBookImages(): BookImages {
  const { project } = useBook();
  const [images, setImages] = useState<string[]>([]);
  const [generation, setGeneration] = useState(0);
  const reload = useCallback(() => setGeneration((n) => n + 1), []);

  useEffect(() => {
    if (!project) {
      setImages([]);
      return;
    }
    let alive = true;
    const folders = [project.inspirations_dir, project.images_dir || `${project.path}/images`];
    listImagesIn(folders)
      .then((found) => alive && setImages(found))
      .catch(() => alive && setImages([]));
    return () => {
      alive = false;
    };
  }, [project, generation]);

  return { images, reload, bookPath: project?.path ?? "" };
}
