/**
 * The editor's text as a view last drew it, and the hand-over of a whole text made from it (a
 * grammar correction, an inserted comment). The book may have taken in another program's edit
 * since that drawing: the text is handed over with the one it was made from and that one's
 * revision, so the book carries the view's change over the newer text instead of reverting it.
 */
import { useCallback, useRef } from "react";
import { useBookFields, useBookStore } from "./BookContext";

export interface DrawnEditorText {
  /** The text last drawn. */
  drawn: () => string;
  /** Hands over a text made from the one last drawn. */
  write: (text: string) => void;
}

export function useDrawnEditorText(): DrawnEditorText {
  const { editorContent, editorContentRevision } = useBookFields("editorContent", "editorContentRevision");
  const { setEditorContent } = useBookStore();
  const last = useRef({ text: editorContent, revision: editorContentRevision });
  last.current = { text: editorContent, revision: editorContentRevision };
  const drawn = useCallback(() => last.current.text, []);
  const write = useCallback(
    (text: string) => void setEditorContent(text, 0, undefined, { revision: last.current.revision, before: last.current.text }),
    [setEditorContent],
  );
  return { drawn, write };
}
