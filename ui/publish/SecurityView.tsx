/**
 * The security panel: encrypts a book folder into one age archive, restores an archive into a
 * folder, and makes key pairs. Passphrases and private keys live only in this component's
 * state: they are never stored, never logged, and the passphrases are cleared from the fields
 * once they have worked. After a failure they stay, so that the author corrects the one field
 * that was wrong rather than typing and loading everything again.
 */
import { useState } from "react";
import { useI18n } from "../i18n";
import {
  decryptBook,
  encryptBook,
  generateAgeKeypair,
  readTextFile,
  writeOwnerOnlyTextFile,
  type KeyPair,
} from "../platform/commands";
import { confirmDialog, openDialog, saveDialog, singlePath } from "../platform/dialogs";
import { PathField } from "../platform/PathField";
import { addRecentPath, markBookEncrypted, unmarkBookEncrypted } from "../platform/recentBooks";
import {
  appendKey,
  checkDecryptForm,
  checkEncryptForm,
  destinationUnder,
  EMPTY_ENCRYPT_FORM,
  encryptRequest,
  decryptRequest,
  decryptTargets,
  encryptTargets,
  maskedKey,
  PRIVATE_KEY_FILE_NAME,
  proposedArchiveName,
  folderHolds,
  type DecryptForm,
  type EncryptForm,
} from "./securityForm";
import {
  claimSecurityPaths,
  claimTouching,
  releaseSecurityClaim,
  runningSecurityClaims,
  useSecurityClaims,
} from "./securityActivity";
import "./publish.css";

export interface SecurityViewProps {
  /** The folder to encrypt (the open book's, in the book's own view). */
  initialBookPath?: string;
  initialArchivePath?: string;
  initialDestPath?: string;
  /**
   * Run before an encryption of `initialBookPath` reads the folder (the open book writes its
   * pending edits and holds autosave); a rejection stops the encryption with its text. The
   * function it may answer is called once the encryption has ended, whatever its outcome.
   */
  beforeEncrypt?: (deletesSource: boolean) => Promise<(() => void) | void>;
  /** Called with the archive written, whether the folder was deleted, and that folder. */
  onEncrypted?: (archivePath: string, sourceDeleted: boolean, folder: string) => void;
  onDecrypted?: (folder: string) => void;
}

const AGE_FILTER = [{ name: "age", extensions: ["age"] }];
const TXT_FILTER = [{ name: "txt", extensions: ["txt"] }];
const PUBLIC_KEYS_PLACEHOLDER =
  "age1ql3z7hjy54pw3hyww5ayyfg7zqgvc7w3j2elw8zmrj2kg5sfn9aqmcac8p...\nage1lggyhqrw2nlhcxprm67z43rta597azn8gknawjehu9d9dl0jq3yqqvfafg... (une clé par ligne)";
const PRIVATE_KEYS_PLACEHOLDER = "AGE-SECRET-KEY-1QYQSZQGPQYQSZQGPQYQSZQGPQYQSZ... (une clé par ligne)";

function errorText(reason: unknown): string {
  return typeof reason === "string" ? reason : reason instanceof Error ? reason.message : String(reason);
}

function Banner({ className, text }: { className: string; text: string | null }) {
  return text ? <p className={className}>{text}</p> : null;
}

function PasswordField({
  label,
  value,
  autoComplete,
  onChange,
}: {
  label: string;
  value: string;
  autoComplete: string;
  onChange: (value: string) => void;
}) {
  return (
    <label className="path-field">
      <span>{label}</span>
      <input type="password" autoComplete={autoComplete} spellCheck={false} value={value} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}

export function SecurityView({
  initialBookPath,
  initialArchivePath,
  initialDestPath,
  beforeEncrypt,
  onEncrypted,
  onDecrypted,
}: SecurityViewProps) {
  const { t } = useI18n();
  const claims = useSecurityClaims();

  const [encryptForm, setEncryptForm] = useState<EncryptForm>({ ...EMPTY_ENCRYPT_FORM, bookFolder: initialBookPath ?? "" });
  const [encryptError, setEncryptError] = useState<string | null>(null);
  const [archiveWritten, setArchiveWritten] = useState<string | null>(null);
  const [linksLeftOut, setLinksLeftOut] = useState<string[]>([]);
  const [specialLeftOut, setSpecialLeftOut] = useState<string[]>([]);

  const [decryptForm, setDecryptForm] = useState<DecryptForm>({
    archive: initialArchivePath ?? "",
    destination: initialDestPath ?? "",
    passphrase: "",
    privateKeys: "",
  });
  const [decryptError, setDecryptError] = useState<string | null>(null);
  const [restoredFolder, setRestoredFolder] = useState<string | null>(null);

  const [keyPair, setKeyPair] = useState<KeyPair | null>(null);
  const [showPrivate, setShowPrivate] = useState(false);
  const [keysError, setKeysError] = useState<string | null>(null);

  const editEncrypt = (change: Partial<EncryptForm>) => setEncryptForm((form) => ({ ...form, ...change }));
  const editDecrypt = (change: Partial<DecryptForm>) => setDecryptForm((form) => ({ ...form, ...change }));

  // --- encrypt ---------------------------------------------------------------------------------

  const browseBookFolder = async () => {
    const chosen = singlePath(await openDialog({ title: t("crypto.chooseBookFolder"), directory: true, multiple: false }).catch(() => null));
    if (!chosen) return;
    editEncrypt({ bookFolder: chosen });
    setEncryptError(null);
    setArchiveWritten(null);
    setLinksLeftOut([]);
    setSpecialLeftOut([]);
  };

  const browseOutputFile = async () => {
    const chosen = await saveDialog({
      title: t("crypto.chooseOutputFile"),
      defaultPath: proposedArchiveName(encryptForm.bookFolder),
      filters: AGE_FILTER,
    }).catch(() => null);
    if (chosen) editEncrypt({ outputFile: chosen });
  };

  const encrypt = async () => {
    setEncryptError(null);
    setArchiveWritten(null);
    setLinksLeftOut([]);
    setSpecialLeftOut([]);
    const form = encryptForm;
    const check = checkEncryptForm(form);
    if (check) {
      setEncryptError(t(check));
      return;
    }
    const targets = encryptTargets(form);
    if (claimTouching(runningSecurityClaims(), targets)) return;
    if (form.deleteSource) {
      const confirmed = await confirmDialog(t("crypto.confirmDeleteSource"), {
        title: t("crypto.confirmDeleteSourceTitle"),
        kind: "warning",
        okLabel: t("common.ok"),
        cancelLabel: t("common.cancel"),
      }).catch(() => false);
      if (!confirmed) return;
    }
    // Taken only now: while the question is open nothing runs, and the button must not say so.
    const claim = claimSecurityPaths("encrypt", targets);
    if (!claim) return;
    let afterEncrypt: (() => void) | void = undefined;
    try {
      // The open book's pending edits must be in the archive; if they cannot be written, the
      // folder is not encrypted (and above all not deleted) without them.
      if (beforeEncrypt && folderHolds(form.bookFolder, initialBookPath ?? "")) afterEncrypt = await beforeEncrypt(form.deleteSource);
      const encrypted = await encryptBook(encryptRequest(form));
      const archive = encrypted.path;
      editEncrypt({ passphrase: "", confirmation: "" });
      setArchiveWritten(archive);
      setLinksLeftOut(encrypted.left_out);
      setSpecialLeftOut(encrypted.special_left_out ?? []);
      if (form.deleteSource) markBookEncrypted(form.bookFolder, archive);
      onEncrypted?.(archive, form.deleteSource, form.bookFolder.trim());
    } catch (reason) {
      setEncryptError(errorText(reason));
    } finally {
      afterEncrypt?.();
      releaseSecurityClaim(claim);
    }
  };

  // --- decrypt ---------------------------------------------------------------------------------

  const browseArchive = async () => {
    const chosen = singlePath(
      await openDialog({ title: t("crypto.chooseArchiveFile"), multiple: false, filters: AGE_FILTER }).catch(() => null),
    );
    if (!chosen) return;
    editDecrypt({ archive: chosen });
    setDecryptError(null);
    setRestoredFolder(null);
  };

  const chooseDestinationParent = async () => {
    const chosen = singlePath(await openDialog({ title: t("crypto.chooseDestParent"), directory: true, multiple: false }).catch(() => null));
    if (chosen) editDecrypt({ destination: destinationUnder(chosen, decryptForm.archive) });
  };

  const loadKeyFile = async () => {
    const chosen = singlePath(await openDialog({ title: t("crypto.chooseKeyFile"), multiple: false }).catch(() => null));
    if (!chosen) return;
    try {
      const text = await readTextFile(chosen);
      setDecryptForm((form) => ({ ...form, privateKeys: appendKey(form.privateKeys, text) }));
    } catch (reason) {
      setDecryptError(errorText(reason));
    }
  };

  const decrypt = async () => {
    setDecryptError(null);
    setRestoredFolder(null);
    const form = decryptForm;
    const check = checkDecryptForm(form);
    if (check) {
      setDecryptError(t(check));
      return;
    }
    const claim = claimSecurityPaths("decrypt", decryptTargets(form));
    if (!claim) return;
    try {
      const folder = await decryptBook(decryptRequest(form));
      // The keys stay as loaded: the author may restore another archive with them.
      editDecrypt({ passphrase: "" });
      setRestoredFolder(folder);
      unmarkBookEncrypted(folder);
      addRecentPath(folder);
    } catch (reason) {
      setDecryptError(errorText(reason));
    } finally {
      releaseSecurityClaim(claim);
    }
  };

  // --- keys ------------------------------------------------------------------------------------

  const generate = async () => {
    setKeysError(null);
    try {
      setKeyPair(await generateAgeKeypair());
      setShowPrivate(false);
    } catch (reason) {
      setKeysError(errorText(reason));
    }
  };

  const copy = (text: string) => {
    try {
      void navigator.clipboard?.writeText(text).catch(() => undefined);
    } catch {
      // Without a clipboard the key stays on screen to be copied by hand.
    }
  };

  const savePrivateKey = async () => {
    if (!keyPair) return;
    setKeysError(null);
    try {
      const chosen = await saveDialog({ title: t("crypto.saveKeyFileTitle"), defaultPath: PRIVATE_KEY_FILE_NAME, filters: TXT_FILTER });
      if (chosen) await writeOwnerOnlyTextFile(chosen, `${keyPair.private_key}\n`);
    } catch (reason) {
      setKeysError(errorText(reason));
    }
  };

  // Each button waits only for an action on what it would touch; the other panel and the keys
  // stay usable.
  const encryptWaitsFor = claimTouching(claims, encryptTargets(encryptForm));
  const decryptWaitsFor = claimTouching(claims, decryptTargets(decryptForm));

  return (
    <div className="security-view">
      <div className="view-header">
        <h2>{t("views.security")}</h2>
        <p className="panel-hint">{t("crypto.subtitle")}</p>
      </div>

      <section className="export-panel crypto-encrypt">
        <h3>{t("crypto.encryptTitle")}</h3>
        <p className="panel-hint">{t("crypto.encryptHint")}</p>
        <Banner className="error-banner" text={encryptError} />
        <Banner className="success-banner" text={archiveWritten && t("crypto.encryptSuccess", { path: archiveWritten })} />
        <Banner
          className="warning-banner crypto-links-left-out"
          text={archiveWritten && linksLeftOut.length > 0 ? t("crypto.linksLeftOut", { links: linksLeftOut.join(", ") }) : null}
        />
        <Banner
          className="warning-banner crypto-special-left-out"
          text={
            archiveWritten && specialLeftOut.length > 0 ? t("crypto.specialLeftOut", { files: specialLeftOut.join(", ") }) : null
          }
        />
        <PathField
          label={t("crypto.bookFolder")}
          browseLabel={t("common.browse")}
          placeholder="/chemin/vers/mon_livre"
          value={encryptForm.bookFolder}
          onChange={(bookFolder) => editEncrypt({ bookFolder })}
          onBrowse={() => void browseBookFolder()}
        />
        <PathField
          label={t("crypto.outputFile")}
          browseLabel={t("common.browse")}
          placeholder={t("crypto.outputFilePlaceholder")}
          value={encryptForm.outputFile}
          onChange={(outputFile) => editEncrypt({ outputFile })}
          onBrowse={() => void browseOutputFile()}
        />
        <div className="radio-group">
          <label className="radio-option">
            <input
              type="radio"
              name="crypto-encrypt-mode"
              checked={encryptForm.mode === "passphrase"}
              onChange={() => editEncrypt({ mode: "passphrase" })}
            />
            {t("crypto.modePassphrase")}
          </label>
          <label className="radio-option">
            <input
              type="radio"
              name="crypto-encrypt-mode"
              checked={encryptForm.mode === "publicKey"}
              onChange={() => editEncrypt({ mode: "publicKey" })}
            />
            {t("crypto.modePublicKey")}
          </label>
        </div>
        <p className="panel-hint small">{t("crypto.modeExclusiveHint")}</p>
        {encryptForm.mode === "passphrase" ? (
          <>
            <PasswordField
              label={t("crypto.passphrase")}
              autoComplete="new-password"
              value={encryptForm.passphrase}
              onChange={(passphrase) => editEncrypt({ passphrase })}
            />
            <PasswordField
              label={t("crypto.passphraseConfirm")}
              autoComplete="new-password"
              value={encryptForm.confirmation}
              onChange={(confirmation) => editEncrypt({ confirmation })}
            />
          </>
        ) : (
          <label className="path-field">
            <span>{t("crypto.publicKeys")}</span>
            <textarea
              className="crypto-textarea"
              rows={3}
              spellCheck={false}
              placeholder={PUBLIC_KEYS_PLACEHOLDER}
              value={encryptForm.publicKeys}
              onChange={(event) => editEncrypt({ publicKeys: event.target.value })}
            />
          </label>
        )}
        <label className="checkbox-field">
          <input
            type="checkbox"
            checked={encryptForm.deleteSource}
            onChange={(event) => editEncrypt({ deleteSource: event.target.checked })}
          />
          {t("crypto.deleteSource")}
        </label>
        {encryptForm.deleteSource && <p className="warning-banner">{t("crypto.deleteSourceWarning")}</p>}
        <div className="export-actions">
          <button
            type="button"
            className="btn primary crypto-encrypt-button"
            disabled={encryptWaitsFor !== null}
            onClick={() => void encrypt()}
          >
            {encryptWaitsFor?.action === "encrypt" ? t("crypto.encrypting") : t("crypto.encryptButton")}
          </button>
        </div>
      </section>

      <section className="export-panel crypto-decrypt">
        <h3>{t("crypto.decryptTitle")}</h3>
        <p className="panel-hint">{t("crypto.decryptHint")}</p>
        <Banner className="error-banner" text={decryptError} />
        {restoredFolder && (
          <div className="success-banner">
            <p>{t("crypto.decryptSuccess", { path: restoredFolder })}</p>
            {onDecrypted && (
              <button type="button" className="btn secondary small" onClick={() => onDecrypted(restoredFolder)}>
                {t("crypto.openBook")}
              </button>
            )}
          </div>
        )}
        <PathField
          label={t("crypto.archiveFile")}
          browseLabel={t("common.browse")}
          placeholder="/chemin/vers/mon_livre.livre.age"
          value={decryptForm.archive}
          onChange={(archive) => editDecrypt({ archive })}
          onBrowse={() => void browseArchive()}
        />
        <PathField
          label={t("crypto.destFolder")}
          browseLabel={t("crypto.chooseParent")}
          placeholder={t("crypto.destFolderPlaceholder")}
          value={decryptForm.destination}
          onChange={(destination) => editDecrypt({ destination })}
          onBrowse={() => void chooseDestinationParent()}
        />
        <PasswordField
          label={t("crypto.passphrase")}
          autoComplete="current-password"
          value={decryptForm.passphrase}
          onChange={(passphrase) => editDecrypt({ passphrase })}
        />
        <label className="path-field">
          <span>{t("crypto.privateKeys")}</span>
          <textarea
            className="crypto-textarea"
            rows={3}
            spellCheck={false}
            autoComplete="off"
            placeholder={PRIVATE_KEYS_PLACEHOLDER}
            value={decryptForm.privateKeys}
            onChange={(event) => editDecrypt({ privateKeys: event.target.value })}
          />
        </label>
        <div className="export-actions">
          <button type="button" className="btn secondary small" onClick={() => void loadKeyFile()}>
            {t("crypto.loadKeyFile")}
          </button>
        </div>
        <p className="panel-hint small">{t("crypto.decryptSecretHint")}</p>
        <div className="export-actions">
          <button
            type="button"
            className="btn primary crypto-decrypt-button"
            disabled={decryptWaitsFor !== null}
            onClick={() => void decrypt()}
          >
            {decryptWaitsFor?.action === "decrypt" ? t("crypto.decrypting") : t("crypto.decryptButton")}
          </button>
        </div>
      </section>

      <section className="export-panel crypto-keys">
        <h3>{t("crypto.keysTitle")}</h3>
        <p className="panel-hint">{t("crypto.keysHint")}</p>
        <Banner className="error-banner" text={keysError} />
        <div className="export-actions">
          <button type="button" className="btn secondary crypto-generate-button" onClick={() => void generate()}>
            {t("crypto.generateKeypair")}
          </button>
        </div>
        {keyPair && (
          <>
            <div className="crypto-keypair">
              <div className="crypto-key-row">
                <span className="crypto-key-label">{t("crypto.publicKeyLabel")}</span>
                <code className="crypto-key-value crypto-public-key">{keyPair.public_key}</code>
                <button type="button" className="btn secondary small" onClick={() => copy(keyPair.public_key)}>
                  {t("common.copy")}
                </button>
              </div>
              <div className="crypto-key-row">
                <span className="crypto-key-label">{t("crypto.privateKeyLabel")}</span>
                <code className="crypto-key-value crypto-private-key">
                  {showPrivate ? keyPair.private_key : maskedKey(keyPair.private_key)}
                </code>
                <button type="button" className="btn secondary small" onClick={() => setShowPrivate((shown) => !shown)}>
                  {showPrivate ? t("crypto.hide") : t("crypto.show")}
                </button>
                <button type="button" className="btn secondary small" onClick={() => copy(keyPair.private_key)}>
                  {t("common.copy")}
                </button>
              </div>
            </div>
            <div className="export-actions">
              <button type="button" className="btn secondary crypto-save-key-button" onClick={() => void savePrivateKey()}>
                {t("crypto.savePrivateKey")}
              </button>
            </div>
            <p className="warning-banner">{t("crypto.privateKeyWarning")}</p>
          </>
        )}
      </section>
    </div>
  );
}
