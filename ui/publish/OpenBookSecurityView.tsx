/**
 * The security view as the book's own view: it proposes the open book's folder, writes the
 * book's pending edits before encrypting it, and closes the book when its folder was removed.
 */
import { useOpenBookEncryption } from "./openBookEncryption";
import { SecurityView } from "./SecurityView";

export function OpenBookSecurityView() {
  const { initialBookPath, beforeEncrypt, onEncrypted } = useOpenBookEncryption();
  return <SecurityView initialBookPath={initialBookPath} beforeEncrypt={beforeEncrypt} onEncrypted={onEncrypted} />;
}
