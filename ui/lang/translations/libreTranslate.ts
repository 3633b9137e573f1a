/**
 * The LibreTranslate server as the page sees it: its stored settings, the five server commands,
 * and the language codes the server expects.
 */
import { invoke } from "../../platform/commands";
import type { TranslateBatch } from "./machineTranslation";

export interface LibreTranslateSettings {
  url: string;
  apiKey: string;
}

export interface LtLanguage {
  code: string;
  name: string;
  targets: string[];
}

export type ContainerState = "running" | "stopped" | "absent" | "unavailable";

const SETTINGS_KEY = "velmora-gui:libretranslate";
export const DEFAULT_LT_SETTINGS: LibreTranslateSettings = { url: "http://127.0.0.1:5000", apiKey: "" };
/** Longest wait for a server to come up. */
export const SERVER_WAIT_MS = 600_000;
/** Pause between two questions to a server that is coming up. */
export const SERVER_POLL_MS = 5000;

export function loadLibreTranslateSettings(): LibreTranslateSettings {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(SETTINGS_KEY) ?? "null");
    if (stored && typeof stored === "object" && !Array.isArray(stored)) return { ...DEFAULT_LT_SETTINGS, ...stored };
  } catch {
    // unreadable settings: the defaults
  }
  return { ...DEFAULT_LT_SETTINGS };
}

export function saveLibreTranslateSettings(settings: LibreTranslateSettings): void {
  try {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify(settings));
  } catch {
    // a refused store keeps the settings for this visit only
  }
}

/** The port a server address names: its own, else the scheme's, else 5000 for no address at all. */
export function portFromUrl(url: string): number {
  try {
    const parsed = new URL(url.trim());
    if (parsed.port !== "") return Number(parsed.port);
    return parsed.protocol === "https:" ? 443 : 80;
  } catch {
    return 5000;
  }
}

/**
 * Whether the address is this machine. Only then can the local container be the server it
 * names: starting one for a distant address would wait ten minutes for nothing.
 */
export function isLocalUrl(url: string): boolean {
  let host: string;
  try {
    host = new URL(url.trim()).hostname.toLowerCase();
  } catch {
    return false;
  }
  return host === "localhost" || host.endsWith(".localhost") || /^127(\.\d{1,3}){3}$/.test(host) || host === "[::1]";
}

/** The code the server knows a book language by: Chinese is offered under several names. */
export function ltLanguageCode(id: string, offered: readonly LtLanguage[] | null): string {
  if (id !== "zh") return id;
  const codes = (offered ?? []).map((language) => language.code);
  if (codes.includes("zh-Hans")) return "zh-Hans";
  if (codes.includes("zh")) return "zh";
  return codes.find((code) => code.startsWith("zh")) ?? "zh-Hans";
}

export function fetchLtLanguages(url: string): Promise<LtLanguage[]> {
  return invoke<LtLanguage[]>("libretranslate_languages", { url });
}

export function fetchLtContainerState(): Promise<ContainerState> {
  return invoke<ContainerState>("libretranslate_container_status", {});
}

export function startLtContainer(port: number): Promise<ContainerState> {
  return invoke<ContainerState>("libretranslate_container_start", { port });
}

export function stopLtContainer(): Promise<ContainerState> {
  return invoke<ContainerState>("libretranslate_container_stop", {});
}

/** A batch function sending HTML texts from one language to another. */
export function makeTranslateBatch(settings: LibreTranslateSettings, source: string, target: string): TranslateBatch {
  return (q) =>
    invoke<string[]>("libretranslate_translate", {
      url: settings.url,
      apiKey: settings.apiKey === "" ? null : settings.apiKey,
      source,
      target,
      q,
      format: "html",
    });
}
