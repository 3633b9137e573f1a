/**
 * The glossary a book receives when it has none: the same text the back end writes into a new
 * book, so that an opened book and a created one start from the same file.
 */
export const GLOSSARY_STARTER = [
  ":PROPERTIES:",
  ":ID:       glossaire-auto",
  ":END:",
  "#+title: Glossaire",
  "",
  "* Glossaire",
  "",
].join("\n");
