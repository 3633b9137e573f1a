/**
 * The export view: the book's cover, the EPUB compilation with pandoc, and the compiled file
 * opened or shown in its folder.
 */
import { useEffect, useState } from "react";
import { useBook, useBookStore } from "../book/BookContext";
import { bookSourceLanguage } from "../book/translationFiles";
import { checkEbookCover, compileEbook, getEbookCover, readTextFile, setEbookCover } from "../platform/commands";
import { bookPictureSource } from "../book/pictures/refusedPicture";
import { openDialog, openPath, revealItemInDir, singlePath } from "../platform/dialogs";
import { errorText } from "../platform/errorText";
import { cancelCompilation, claimCompilation, releaseCompilation, useCompilingBook } from "./compileActivity";
import { bibliographyDisplay, compiledText, COMPILING_TEXT, coverFullPath, pathForBook } from "./exportModel";
import "./publish.css";

const IMAGE_FILTER = [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif"] }];


function CoverPreview({ address }: { address: string }) {
  // A stored or typed cover whose file is gone must not look like "no cover chosen".
  const [broken, setBroken] = useState(false);
  useEffect(() => setBroken(false), [address]);
  if (!address) return <div className="cover-preview placeholder">Aucune couverture</div>;
  if (broken) return <div className="cover-preview placeholder missing">Image de couverture introuvable</div>;
  return <img className="cover-preview" src={address} alt="Couverture" onError={() => setBroken(true)} />;
}

export function ExportView() {
  const { project } = useBook();
  const { getFileContent } = useBookStore();
  const compilingBook = useCompilingBook();
  const [coverText, setCoverText] = useState("");
  const [success, setSuccess] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [outputPath, setOutputPath] = useState<string | null>(null);
  const [log, setLog] = useState("");
  const [coverProblem, setCoverProblem] = useState<string | null>(null);

  const bookPath = project?.path ?? "";
  const buildDir = project?.build_dir ?? "";

  useEffect(() => {
    if (!bookPath) return;
    let current = true;
    setCoverText("");
    // The back end answers no cover when the stored one's file is gone; the stored choice is then
    // read as written, so the view shows a missing cover instead of none.
    const storedChoice = () => readTextFile(`${buildDir}/ebook_cover.path`).then((text) => text.trim(), () => "");
    getEbookCover(bookPath)
      .catch(() => null)
      .then(async (cover) => cover ?? (await storedChoice()))
      .then((cover) => {
        if (current && cover) setCoverText(cover);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [bookPath, buildDir]);

  // The back end embeds only a picture beneath the book folder: the author is told why a
  // cover would be left out before compiling.
  useEffect(() => {
    setCoverProblem(null);
    if (!bookPath || !coverText.trim()) return;
    let current = true;
    checkEbookCover(bookPath, coverText.trim())
      .then((problem) => {
        if (current) setCoverProblem(problem);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [bookPath, coverText]);

  if (!project) return null;

  const fullCover = coverFullPath(project.path, coverText);
  // A cover outside the book is not read unless the author allowed it when the book opened.
  const previewAddress = fullCover ? bookPictureSource(fullCover) : "";
  const bibliography = project.files.bibliography;

  const browseCover = async () => {
    const answer = await openDialog({
      title: "Choisir l'image de couverture",
      multiple: false,
      directory: false,
      filters: IMAGE_FILTER,
      defaultPath: project.assets_dir,
    }).catch(() => null);
    const chosen = singlePath(answer);
    if (!chosen) return;
    const cover = pathForBook(project.path, chosen);
    setCoverText(cover);
    await setEbookCover(project.path, cover).catch(() => undefined);
    setError(null);
  };

  const removeCover = async () => {
    setCoverText("");
    setError(null);
    try {
      await setEbookCover(project.path, "");
    } catch (reason) {
      setError(errorText(reason));
    }
  };

  const compile = async () => {
    const book = project;
    if (!claimCompilation(book.path)) return;
    setBusy(true);
    setError(null);
    setSuccess(COMPILING_TEXT);
    setLog("");
    try {
      const cover = coverText.trim();
      if (cover) await setEbookCover(book.path, cover);
      const language = bookSourceLanguage(book.path, getFileContent("livre"));
      const result = await compileEbook(book.path, book.files.livre, cover || null, book.files.bibliography ?? null, language);
      setOutputPath(result.output_path);
      setLog(result.log);
      setSuccess(compiledText(result));
    } catch (reason) {
      setError(errorText(reason));
      setSuccess(null);
    } finally {
      releaseCompilation(book.path);
      setBusy(false);
    }
  };

  const running = busy || compilingBook !== null;

  return (
    <div className="export-view">
      <div className="view-header">
        <h2>Compiler l'ebook</h2>
      </div>
      <p className="panel-hint">
        Génère un fichier EPUB dans <code>build/</code> via pandoc. Une copie temporaire de <code>livre.org</code> est
        utilisée{"\u00a0"}: les tags Org sont retirés et seuls les titres <code>:title:</code> / <code>:titre:</code> sont
        conservés — le fichier source n’est pas modifié.
        {bibliography && (
          <>
            {" "}Bibliographie{"\u00a0"}: <code>{bibliographyDisplay(project.path, bibliography)}</code>.
          </>
        )}
      </p>

      {error ? <p className="error-banner">{error}</p> : success ? <p className="success-banner">{success}</p> : null}

      <section className="export-panel">
        <h3>Couverture</h3>
        <div className="cover-picker">
          <CoverPreview address={previewAddress} />
          <div className="cover-picker-side">
            <div className="cover-picker-actions">
              <input
                type="text"
                className="cover-path-input"
                spellCheck={false}
                placeholder="assets/cover.jpg"
                value={coverText}
                onChange={(event) => setCoverText(event.target.value)}
              />
              <button type="button" className="btn secondary" onClick={() => void browseCover()}>
                Parcourir…
              </button>
              {coverText && (
                <button type="button" className="btn secondary cover-remove" onClick={() => void removeCover()}>
                  Retirer
                </button>
              )}
            </div>
            {fullCover && (
              <p className="panel-hint">
                Fichier : <code>{pathForBook(project.path, fullCover)}</code>
              </p>
            )}
            {coverProblem && <p className="warning-banner cover-problem">{coverProblem}</p>}
          </div>
        </div>
      </section>

      <section className="export-panel">
        <h3>Compilation</h3>
        <p className="panel-hint">
          Source : <code>livre.org</code>
          <br />
          Sortie : <code>build/{project.name}.epub</code>
        </p>
        <p className="panel-hint">La compilation s'exécute en arrière-plan — l'interface reste utilisable.</p>
        <div className="export-actions">
          <button type="button" className="btn primary export-compile-button" disabled={running} onClick={() => void compile()}>
            {running ? "Compilation…" : "Compiler l'ebook"}
          </button>
          {running && (
            <button
              type="button"
              className="btn secondary export-cancel-button"
              onClick={() => cancelCompilation(compilingBook ?? project.path)}
            >
              Annuler
            </button>
          )}
          {outputPath && (
            <>
              <button type="button" className="btn secondary" onClick={() => void openPath(outputPath).catch(() => undefined)}>
                Ouvrir le fichier
              </button>
              <button type="button" className="btn secondary" onClick={() => void revealItemInDir(outputPath).catch(() => undefined)}>
                Afficher dans le dossier
              </button>
            </>
          )}
        </div>
        {log && (
          <details className="export-log">
            <summary>Journal de pandoc</summary>
            <pre>{log}</pre>
          </details>
        )}
      </section>
    </div>
  );
}
