import { describe, expect, it } from "vitest";
import {
  appendKey,
  checkDecryptForm,
  checkEncryptForm,
  decryptedFolderName,
  decryptRequest,
  decryptTargets,
  defaultRestoredFolder,
  destinationUnder,
  EMPTY_ENCRYPT_FORM,
  encryptRequest,
  encryptTargets,
  maskedKey,
  proposedArchiveName,
  folderHolds,
  type EncryptForm,
} from "./securityForm";

const form = (change: Partial<EncryptForm>): EncryptForm => ({ ...EMPTY_ENCRYPT_FORM, bookFolder: "/livres/roman", ...change });

describe("names proposed for archives and restored folders", () => {
  it.each([
    ["roman.livre.age", "roman"],
    ["roman.LIVRE.AGE", "roman"],
    ["roman.age", "roman"],
    ["roman.livre.age.livre.age", "roman.livre"],
    [".livre.age", "livre_dechiffre"],
    [".age", "livre_dechiffre"],
    ["", "livre_dechiffre"],
    ["notes.txt", "notes.txt"],
  ])("%s restores to %s", (archive, folder) => {
    expect(decryptedFolderName(archive)).toBe(folder);
  });

  it("proposes the destination under the chosen parent and the archive's own name", () => {
    expect(destinationUnder("/sauvegardes", "/clé/ROMAN.Livre.Age")).toBe("/sauvegardes/ROMAN");
    expect(destinationUnder("/sauvegardes", "C:\\clé\\roman.age ")).toBe("/sauvegardes/roman");
    expect(destinationUnder("/sauvegardes", "")).toBe("/sauvegardes/livre_dechiffre");
    expect(proposedArchiveName("/livres/roman")).toBe("roman.livre.age");
    expect(proposedArchiveName("")).toBe("livre.livre.age");
    expect(proposedArchiveName("/livres/roman/")).toBe("livre.livre.age");
  });
});

describe("encrypt form", () => {
  it.each([
    ["a blank folder", form({ bookFolder: "  " }), "crypto.errorNoBookPath"],
    ["an empty passphrase", form({ passphrase: "" }), "crypto.errorNoPassphrase"],
    ["a confirmation that differs", form({ passphrase: "abc", confirmation: "abc " }), "crypto.errorPassphraseMismatch"],
    ["blank public keys", form({ mode: "publicKey", publicKeys: " \n " }), "crypto.errorNoPublicKey"],
    ["a passphrase of blanks, left to the back end", form({ passphrase: "   ", confirmation: "   " }), null],
    ["public keys, whatever the passphrase fields hold", form({ mode: "publicKey", publicKeys: "age1x", passphrase: "a" }), null],
  ])("%s", (_label, value, expected) => {
    expect(checkEncryptForm(value)).toBe(expected);
  });

  it("sends only the chosen method's secret, the passphrase exactly as typed", () => {
    const both = { passphrase: "  été ", confirmation: "  été ", publicKeys: "age1x\nage1y" };
    expect(encryptRequest(form({ ...both, outputFile: "  ", deleteSource: true }))).toEqual({
      bookPath: "/livres/roman",
      outputPath: null,
      passphrase: "  été ",
      publicKeys: null,
      deleteSource: true,
    });
    expect(encryptRequest(form({ ...both, mode: "publicKey", bookFolder: " /livres/roman ", outputFile: " /c/r.age " }))).toEqual({
      bookPath: "/livres/roman",
      outputPath: "/c/r.age",
      passphrase: null,
      publicKeys: "age1x\nage1y",
      deleteSource: false,
    });
  });
});

describe("decrypt form", () => {
  it("needs an archive and a secret, and sends the passphrase as typed", () => {
    const base = { archive: " /c/roman.livre.age ", destination: "", passphrase: "", privateKeys: "" };
    expect(checkDecryptForm({ ...base, archive: " " })).toBe("crypto.errorNoArchivePath");
    expect(checkDecryptForm(base)).toBe("crypto.errorNoSecret");
    expect(checkDecryptForm({ ...base, privateKeys: "AGE-SECRET-KEY-1X" })).toBeNull();
    expect(decryptRequest({ ...base, passphrase: "  été ", privateKeys: "\nAGE-SECRET-KEY-1X\n" })).toEqual({
      archivePath: "/c/roman.livre.age",
      outputPath: null,
      passphrase: "  été ",
      privateKeys: "AGE-SECRET-KEY-1X",
    });
  });
});

describe("keys", () => {
  it("adds a key read from a file below the keys already there", () => {
    expect(appendKey("", "  AGE-SECRET-KEY-1A\n")).toBe("AGE-SECRET-KEY-1A");
    expect(appendKey("AGE-SECRET-KEY-1A\n\n", "AGE-SECRET-KEY-1B\n")).toBe("AGE-SECRET-KEY-1A\nAGE-SECRET-KEY-1B");
  });

  it("hides a private key behind at most 48 bullets", () => {
    expect(maskedKey("abc")).toBe("•••");
    expect(maskedKey("A".repeat(74))).toBe("•".repeat(48));
  });

  it.each([
    ["/livres/roman/", " /livres/roman", true],
    ["/livres", "/livres/roman", true],
    ["/livres/roman", "/livres/roman2", false],
    ["/livres/roman/chapitres", "/livres/roman", false],
    ["", "", false],
  ])("encrypting %s takes the book %s with it: %s", (folder, book, expected) => {
    expect(folderHolds(folder, book)).toBe(expected);
  });
});

describe("what an action touches, to hold back a second one on the same paths", () => {
  // The back end's own default: every final suffix, in its exact case only.
  it.each([
    ["/a/roman.livre.age", "/a/roman"],
    ["/a/roman.livre.age.livre.age", "/a/roman"],
    ["/a/roman.LIVRE.AGE", "/a/roman.LIVRE.AGE"],
    ["/a/roman.age.age", "/a/roman"],
    ["/a/.livre.age", "/a/livre_dechiffre"],
    [" roman.livre.age ", "roman"],
  ])("%s restores by default into %s", (archive, folder) => {
    expect(defaultRestoredFolder(archive)).toBe(folder);
  });

  it("an encryption holds the folder and its archive, a decryption the archive and its folder", () => {
    expect(encryptTargets(form({ bookFolder: "/livres/roman/" }))).toEqual(["/livres/roman/", "/livres/roman.livre.age"]);
    expect(encryptTargets(form({ outputFile: " /sauvegardes/r.age " }))).toEqual(["/livres/roman", "/sauvegardes/r.age"]);
    expect(encryptTargets(form({ bookFolder: "  " }))).toEqual([]);
    const decrypt = { archive: "/s/roman.livre.age", destination: "", passphrase: "", privateKeys: "" };
    expect(decryptTargets(decrypt)).toEqual(["/s/roman.livre.age", "/s/roman"]);
    expect(decryptTargets({ ...decrypt, destination: " /livres/roman " })).toEqual(["/s/roman.livre.age", "/livres/roman"]);
  });
});
