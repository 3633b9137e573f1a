/**
 * The book's files shown read-only, each with its reason (a link leading out of the book's folder
 * that the author did not allow writing through). Stands above every view while the book is open,
 * so that a form that takes no change never leaves the author guessing why.
 */
import { useBookFields } from "../book/BookContext";
import "./unwritten.css";

export function ReadOnlyFilesNotice() {
  const { readOnlyFiles } = useBookFields("readOnlyFiles");
  if (readOnlyFiles.size === 0) return null;
  return (
    <ul className="read-only-files" role="status">
      {Array.from(readOnlyFiles, ([path, reason]) => (
        <li key={path} data-path={path}>
          {reason}
        </li>
      ))}
    </ul>
  );
}
