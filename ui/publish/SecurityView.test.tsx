import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setUiLanguage, translate, type TextKey } from "../i18n";
import { setCommandChannel } from "../platform/commands";
import { loadEncryptedBooks, loadRecentPaths, markBookEncrypted } from "../platform/recentBooks";
import { SecurityView, type SecurityViewProps } from "./SecurityView";
import { deferred, PublishChannel } from "./testing/publishChannel";

const BOOK = "/livres/roman";
const ARCHIVE = "/livres/roman.livre.age";
const ENCRYPTED = { path: ARCHIVE, left_out: [] as string[] };
const PAIR = { public_key: "age1publique", private_key: `AGE-SECRET-KEY-1${"Q".repeat(58)}` };

let channel: PublishChannel;

const button = (key: TextKey) => screen.getByRole("button", { name: translate(key) }) as HTMLButtonElement;
const panel = (name: "encrypt" | "decrypt" | "keys") => document.querySelector(`.crypto-${name}`) as HTMLElement;
const passwords = (name: "encrypt" | "decrypt") =>
  Array.from(panel(name).querySelectorAll("input[type=password]")) as HTMLInputElement[];
const errorOf = (name: "encrypt" | "decrypt" | "keys") => panel(name).querySelector(".error-banner")?.textContent ?? null;
const type = (input: Element, value: string) => fireEvent.change(input, { target: { value } });

async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

function renderView(props: SecurityViewProps = {}) {
  return render(<SecurityView initialBookPath={BOOK} {...props} />);
}

function fillPassphrase(value: string, confirmation = value): void {
  const [first, second] = passwords("encrypt");
  type(first, value);
  type(second, confirmation);
}

function tickDeleteSource(): void {
  fireEvent.click(panel("encrypt").querySelector(".checkbox-field input") as HTMLInputElement);
}

beforeEach(() => {
  localStorage.clear();
  channel = new PublishChannel().install();
});

afterEach(() => {
  setCommandChannel(null);
  setUiLanguage("fr");
});

describe("encrypting", () => {
  it("declining the delete-source confirmation sends nothing and shows nothing", async () => {
    setUiLanguage("es");
    channel.on("plugin:dialog|ask", () => false);
    const beforeEncrypt = vi.fn(() => Promise.resolve());
    renderView({ beforeEncrypt });
    fillPassphrase("secret");
    tickDeleteSource();
    expect(panel("encrypt").querySelector(".warning-banner")?.textContent).toBe(translate("crypto.deleteSourceWarning"));
    fireEvent.click(button("crypto.encryptButton"));
    await settle();
    // The question's buttons speak the interface's language, like the rest of the window.
    expect(channel.callsOf("plugin:dialog|ask")).toEqual([
      {
        message: translate("crypto.confirmDeleteSource"),
        title: translate("crypto.confirmDeleteSourceTitle"),
        kind: "warning",
        okLabel: "Aceptar",
        cancelLabel: "Cancelar",
      },
    ]);
    expect(channel.callsOf("encrypt_book")).toEqual([]);
    expect(beforeEncrypt).not.toHaveBeenCalled();
    expect(errorOf("encrypt")).toBeNull();
    expect(panel("encrypt").querySelector(".success-banner")).toBeNull();
    expect(button("crypto.encryptButton").disabled).toBe(false);
  });

  it("writes the open book's edits first, then encrypts, marks the book and forgets the passphrase", async () => {
    const order: string[] = [];
    channel.on("plugin:dialog|ask", () => true).on("encrypt_book", () => {
      order.push("encrypt");
      return ENCRYPTED;
    });
    const beforeEncrypt = vi.fn(async () => {
      order.push("flush");
      return () => order.push("resume autosave");
    });
    const onEncrypted = vi.fn(() => order.push("close"));
    renderView({ initialBookPath: `${BOOK}/`, beforeEncrypt, onEncrypted });
    fillPassphrase("  été ");
    tickDeleteSource();
    fireEvent.click(button("crypto.encryptButton"));
    await settle();

    expect(order).toEqual(["flush", "encrypt", "close", "resume autosave"]);
    expect(channel.callsOf("encrypt_book")).toEqual([
      { bookPath: `${BOOK}/`, outputPath: null, passphrase: "  été ", publicKeys: null, deleteSource: true },
    ]);
    expect(onEncrypted).toHaveBeenCalledWith(ARCHIVE, true, `${BOOK}/`);
    expect(loadEncryptedBooks()).toEqual({ [BOOK]: ARCHIVE });
    expect(loadRecentPaths()[0]).toBe(BOOK);
    expect(passwords("encrypt").map((input) => input.value)).toEqual(["", ""]);
    expect(panel("encrypt").querySelector(".success-banner")?.textContent).toBe(translate("crypto.encryptSuccess", { path: ARCHIVE }));
  });

  it("names the links and the pipes left out of the archive, and says nothing of them when there are none", async () => {
    channel.on("encrypt_book", () => ({ path: ARCHIVE, left_out: ["cle", "inspirations/refs"], special_left_out: ["notes/tube"] }));
    renderView();
    fillPassphrase("secret");
    fireEvent.click(button("crypto.encryptButton"));
    await settle();
    expect(panel("encrypt").querySelector(".crypto-links-left-out")?.textContent).toBe(
      translate("crypto.linksLeftOut", { links: "cle, inspirations/refs" }),
    );
    expect(panel("encrypt").querySelector(".crypto-special-left-out")?.textContent).toBe(
      translate("crypto.specialLeftOut", { files: "notes/tube" }),
    );

    channel.on("encrypt_book", () => ENCRYPTED);
    fillPassphrase("secret");
    fireEvent.click(button("crypto.encryptButton"));
    await settle();
    expect(panel("encrypt").querySelector(".crypto-links-left-out")).toBeNull();
    expect(panel("encrypt").querySelector(".crypto-special-left-out")).toBeNull();
  });

  it("does not encrypt (nor delete) the open book when its pending edits cannot be written", async () => {
    channel.on("plugin:dialog|ask", () => true).on("encrypt_book", () => ENCRYPTED);
    const onEncrypted = vi.fn();
    renderView({ beforeEncrypt: () => Promise.reject("Écriture impossible: disque plein"), onEncrypted });
    fillPassphrase("secret");
    tickDeleteSource();
    fireEvent.click(button("crypto.encryptButton"));
    await settle();
    expect(errorOf("encrypt")).toBe("Écriture impossible: disque plein");
    expect(channel.callsOf("encrypt_book")).toEqual([]);
    expect(onEncrypted).not.toHaveBeenCalled();
    expect(loadEncryptedBooks()).toEqual({});
  });

  it("resumes autosave after a failed encryption of the open book, and keeps the passphrase to try again", async () => {
    channel.on("encrypt_book", () => Promise.reject("Archivage impossible : Permission denied (os error 13)"));
    const resume = vi.fn();
    renderView({ beforeEncrypt: async () => resume });
    fillPassphrase("secret");
    fireEvent.click(button("crypto.encryptButton"));
    await settle();
    expect(errorOf("encrypt")).toBe("Archivage impossible : Permission denied (os error 13)");
    expect(resume).toHaveBeenCalledTimes(1);
    expect(passwords("encrypt").map((input) => input.value)).toEqual(["secret", "secret"]);
  });

  it("flushes only for a folder that holds the open book, and shows the back end's refusal unchanged", async () => {
    const refusal = "Le fichier /autre.livre.age existe déjà. Choisissez un autre emplacement.";
    channel.on("encrypt_book", () => Promise.reject(refusal));
    const beforeEncrypt = vi.fn(() => Promise.resolve());
    const onEncrypted = vi.fn();
    renderView({ beforeEncrypt, onEncrypted });
    type(screen.getByDisplayValue(BOOK), "/livres/autre");
    fireEvent.click(screen.getAllByRole("radio")[1]);
    type(panel("encrypt").querySelector("textarea") as HTMLTextAreaElement, "age1a\nage1b");
    fireEvent.click(button("crypto.encryptButton"));
    await settle();
    expect(beforeEncrypt).not.toHaveBeenCalled();
    expect(channel.callsOf("encrypt_book")[0]).toMatchObject({ bookPath: "/livres/autre", passphrase: null, publicKeys: "age1a\nage1b" });
    expect(errorOf("encrypt")).toBe(refusal);
    expect(onEncrypted).not.toHaveBeenCalled();
    expect(loadEncryptedBooks()).toEqual({});

    // The folder that holds the open book takes it along: its edits are written first.
    type(screen.getByDisplayValue("/livres/autre"), "/livres");
    fireEvent.click(button("crypto.encryptButton"));
    await settle();
    expect(beforeEncrypt).toHaveBeenCalledTimes(1);
    await settle();
    expect(errorOf("encrypt")).toBe(refusal);
    expect(button("crypto.encryptButton").disabled).toBe(false);
  });

  it("shows the form's own checks without calling anything", async () => {
    renderView({ initialBookPath: "" });
    fireEvent.click(button("crypto.encryptButton"));
    expect(errorOf("encrypt")).toBe(translate("crypto.errorNoBookPath"));
    type(screen.getByPlaceholderText("/chemin/vers/mon_livre"), BOOK);
    fillPassphrase("a", "b");
    fireEvent.click(button("crypto.encryptButton"));
    expect(errorOf("encrypt")).toBe(translate("crypto.errorPassphraseMismatch"));
    await settle();
    expect(channel.calls).toEqual([]);
  });

  it("while the delete-source question is open nothing runs yet, so the button still offers to encrypt", async () => {
    const answer = deferred<boolean>();
    channel.on("plugin:dialog|ask", () => answer.promise).on("encrypt_book", () => ENCRYPTED);
    renderView();
    fillPassphrase("secret");
    tickDeleteSource();
    fireEvent.click(button("crypto.encryptButton"));
    await settle();
    expect(button("crypto.encryptButton").disabled).toBe(false);
    await act(async () => answer.resolve(true));
    await settle();
    await settle();
    expect(channel.callsOf("encrypt_book")).toHaveLength(1);
    expect(panel("encrypt").querySelector(".success-banner")?.textContent).toBe(translate("crypto.encryptSuccess", { path: ARCHIVE }));
  });

  it("waits only for an action on the same folder: another book decrypts and the keys are made meanwhile", async () => {
    const encryption = deferred<typeof ENCRYPTED>();
    const decryption = deferred<string>();
    channel
      .on("encrypt_book", () => encryption.promise)
      .on("decrypt_book", () => decryption.promise)
      .on("generate_age_keypair", () => PAIR);
    const view = renderView({ initialArchivePath: "/archives/nouvelle.livre.age" });
    fillPassphrase("secret");
    const encrypt = button("crypto.encryptButton");
    fireEvent.click(encrypt);
    fireEvent.click(encrypt);
    await settle();
    expect(button("crypto.encrypting").disabled).toBe(true);

    type(passwords("decrypt")[0], "autre");
    fireEvent.click(button("crypto.decryptButton"));
    fireEvent.click(button("crypto.generateKeypair"));
    await settle();
    expect(channel.names()).toEqual(["encrypt_book", "decrypt_book", "generate_age_keypair"]);
    expect(button("crypto.decrypting").disabled).toBe(true);
    expect(panel("keys").querySelector(".crypto-public-key")?.textContent).toBe(PAIR.public_key);

    // A view shown again while both run sees them: it starts neither a second time.
    view.unmount();
    renderView({ initialArchivePath: "/archives/nouvelle.livre.age" });
    expect(button("crypto.encrypting").disabled).toBe(true);
    expect(button("crypto.decrypting").disabled).toBe(true);
    await act(async () => decryption.resolve("/archives/nouvelle"));
    await settle();
    expect(button("crypto.decryptButton").disabled).toBe(false);
    expect(button("crypto.encrypting").disabled).toBe(true);
    await act(async () => encryption.resolve(ENCRYPTED));
    await settle();
    expect(button("crypto.encryptButton").disabled).toBe(false);
  });

  it.each([
    ["the archive being written", "/livres/roman.livre.age", ""],
    ["the folder being encrypted", "/ailleurs/copie.livre.age", "/livres/roman"],
    ["a folder inside it", "/ailleurs/copie.livre.age", "/livres/roman/ancien"],
    ["the folder that holds it", "/livres.livre.age", ""],
  ])("a decryption that would touch %s waits for the encryption", async (_what, archive, destination) => {
    const encryption = deferred<typeof ENCRYPTED>();
    channel.on("encrypt_book", () => encryption.promise);
    renderView({ initialArchivePath: archive, initialDestPath: destination });
    fillPassphrase("secret");
    fireEvent.click(button("crypto.encryptButton"));
    await settle();
    expect(button("crypto.decryptButton").disabled).toBe(true);
    await act(async () => encryption.resolve(ENCRYPTED));
    await settle();
    expect(button("crypto.decryptButton").disabled).toBe(false);
  });
});

describe("decrypting", () => {
  it("restores into the card's folder, puts it first in the recent books, forgets the passphrase and keeps the keys", async () => {
    markBookEncrypted(BOOK, ARCHIVE);
    channel.on("decrypt_book", () => BOOK);
    const onDecrypted = vi.fn();
    render(<SecurityView initialArchivePath={ARCHIVE} initialDestPath={BOOK} onDecrypted={onDecrypted} />);
    type(passwords("decrypt")[0], " secret ");
    type(panel("decrypt").querySelector("textarea") as HTMLTextAreaElement, "AGE-SECRET-KEY-1X\n");
    fireEvent.click(button("crypto.decryptButton"));
    await settle();

    expect(channel.callsOf("decrypt_book")).toEqual([
      { archivePath: ARCHIVE, outputPath: BOOK, passphrase: " secret ", privateKeys: "AGE-SECRET-KEY-1X" },
    ]);
    expect(loadEncryptedBooks()).toEqual({});
    expect(loadRecentPaths()[0]).toBe(BOOK);
    expect(passwords("decrypt")[0].value).toBe("");
    expect((panel("decrypt").querySelector("textarea") as HTMLTextAreaElement).value).toBe("AGE-SECRET-KEY-1X\n");
    fireEvent.click(button("crypto.openBook"));
    expect(onDecrypted).toHaveBeenCalledWith(BOOK);
  });

  it("keeps the book marked encrypted when the passphrase is wrong, and keeps both fields to correct one", async () => {
    markBookEncrypted(BOOK, ARCHIVE);
    const refusal = "Déchiffrement impossible (phrase de passe ou clé incorrecte ?) : incorrect passphrase";
    const answers: Array<() => Promise<string>> = [() => Promise.reject(refusal), () => Promise.resolve(BOOK)];
    channel
      .on("plugin:dialog|open", () => "/cles/cle.txt")
      .on("read_text_file", () => "AGE-SECRET-KEY-1A\n")
      .on("decrypt_book", () => answers.shift()!());
    render(<SecurityView initialArchivePath={ARCHIVE} initialDestPath={BOOK} />);
    fireEvent.click(button("crypto.decryptButton"));
    expect(errorOf("decrypt")).toBe(translate("crypto.errorNoSecret"));
    fireEvent.click(button("crypto.loadKeyFile"));
    await settle();
    type(passwords("decrypt")[0], "faux");
    fireEvent.click(button("crypto.decryptButton"));
    await settle();
    expect(errorOf("decrypt")).toBe(refusal);
    expect(loadEncryptedBooks()).toEqual({ [BOOK]: ARCHIVE });
    expect(passwords("decrypt")[0].value).toBe("faux");
    expect((panel("decrypt").querySelector("textarea") as HTMLTextAreaElement).value).toBe("AGE-SECRET-KEY-1A");

    // Only the passphrase is corrected; the key loaded once goes again.
    type(passwords("decrypt")[0], "juste");
    fireEvent.click(button("crypto.decryptButton"));
    await settle();
    expect(channel.callsOf("decrypt_book").map((call) => [call.passphrase, call.privateKeys])).toEqual([
      ["faux", "AGE-SECRET-KEY-1A"],
      ["juste", "AGE-SECRET-KEY-1A"],
    ]);
    expect(channel.callsOf("plugin:dialog|open")).toHaveLength(1);
    expect(loadEncryptedBooks()).toEqual({});
  });

  it("loads key files one after the other, and proposes the destination under a chosen parent", async () => {
    const answers = ["/cles/a.txt", "/cles/b.txt", "/sauvegardes"];
    channel
      .on("plugin:dialog|open", () => answers.shift() ?? null)
      .on("read_text_file", ({ path }) => (path === "/cles/a.txt" ? "AGE-SECRET-KEY-1A\n" : "\nAGE-SECRET-KEY-1B\n"));
    render(<SecurityView initialArchivePath="/clé/ROMAN.LIVRE.AGE" />);
    fireEvent.click(button("crypto.loadKeyFile"));
    await settle();
    fireEvent.click(button("crypto.loadKeyFile"));
    await settle();
    expect((panel("decrypt").querySelector("textarea") as HTMLTextAreaElement).value).toBe("AGE-SECRET-KEY-1A\nAGE-SECRET-KEY-1B");
    fireEvent.click(button("crypto.chooseParent"));
    await settle();
    expect(screen.getByDisplayValue("/sauvegardes/ROMAN")).toBeTruthy();
  });
});

describe("key pairs", () => {
  it("starts hidden, shows on demand, and saves the private key into a new owner-only file", async () => {
    channel.on("generate_age_keypair", () => PAIR).on("plugin:dialog|save", () => "/cles/cle.txt").on("write_text_file", () => null);
    renderView();
    fireEvent.click(button("crypto.generateKeypair"));
    await settle();
    expect(panel("keys").querySelector(".crypto-public-key")?.textContent).toBe(PAIR.public_key);
    expect(panel("keys").querySelector(".crypto-private-key")?.textContent).toBe("•".repeat(48));
    fireEvent.click(button("crypto.show"));
    expect(panel("keys").querySelector(".crypto-private-key")?.textContent).toBe(PAIR.private_key);
    fireEvent.click(button("crypto.generateKeypair"));
    await settle();
    expect(panel("keys").querySelector(".crypto-private-key")?.textContent).toBe("•".repeat(48));

    fireEvent.click(button("crypto.savePrivateKey"));
    await settle();
    expect(channel.callsOf("plugin:dialog|save")).toEqual([
      { title: translate("crypto.saveKeyFileTitle"), defaultPath: "cle-privee-livre.txt", filters: [{ name: "txt", extensions: ["txt"] }] },
    ]);
    expect(channel.callsOf("write_text_file")).toEqual([{ path: "/cles/cle.txt", content: `${PAIR.private_key}\n`, ownerOnly: true }]);
    expect(JSON.stringify(localStorage)).not.toContain("AGE-SECRET-KEY");
  });

  it("shows a refused save, and writes nothing when the dialog is cancelled", async () => {
    const refusal = "Le fichier /cles/cle.txt existe déjà. Choisissez un autre emplacement.";
    const answers = [null, "/cles/cle.txt"];
    channel
      .on("generate_age_keypair", () => PAIR)
      .on("plugin:dialog|save", () => answers.shift())
      .on("write_text_file", () => Promise.reject(refusal));
    renderView();
    fireEvent.click(button("crypto.generateKeypair"));
    await settle();
    fireEvent.click(button("crypto.savePrivateKey"));
    await settle();
    expect(channel.callsOf("write_text_file")).toEqual([]);
    fireEvent.click(button("crypto.savePrivateKey"));
    await settle();
    expect(errorOf("keys")).toBe(refusal);
  });
});
