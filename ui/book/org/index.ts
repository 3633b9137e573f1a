// The Org model: pure functions from whole texts to records or to whole new texts.

export * from "./tags";
export * from "./properties";
export * from "./outline";
export * from "./characters";
export * from "./plots";
export * from "./glossary";
export * from "./bookMeta";
export { isHeadingLine } from "./lines";
