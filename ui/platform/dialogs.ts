/**
 * The desktop's dialogs and opener, reached through the same channel as the commands.
 */
import { invoke } from "./commands";

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: FileFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

/** The chosen path, the chosen paths (with `multiple`), or null when cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { ...options });
}

/** The one path an open dialog gave, or null for a cancel or any other answer. */
export function singlePath(answer: string | string[] | null | undefined): string | null {
  return typeof answer === "string" ? answer : null;
}

export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { ...options });
}

export async function messageDialog(message: string, options: MessageOptions = {}): Promise<void> {
  await invoke("plugin:dialog|message", { ...options, message });
}

/** A yes/no question; true when the user agrees. */
export async function askDialog(message: string, options: MessageOptions = {}): Promise<boolean> {
  return (await invoke<boolean>("plugin:dialog|ask", { ...options, message })) === true;
}

export interface ConfirmOptions extends MessageOptions {
  /** The two buttons' labels, in the interface's language. */
  okLabel: string;
  cancelLabel: string;
}

/** An OK/Cancel question whose buttons read the given labels; true when the user agrees. */
export async function confirmDialog(message: string, options: ConfirmOptions): Promise<boolean> {
  return (await invoke<boolean>("plugin:dialog|ask", { ...options, message })) === true;
}

/** Opens an address in the desktop's default application (browser, mail program). */
export async function openUrl(url: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url });
}

/** Opens a local file with the desktop's default application. */
export async function openPath(path: string): Promise<void> {
  await invoke("plugin:opener|open_path", { path });
}

/** Shows a file in its folder in the desktop's file manager. */
export async function revealItemInDir(path: string): Promise<void> {
  await invoke("plugin:opener|reveal_item_in_dir", { path });
}
