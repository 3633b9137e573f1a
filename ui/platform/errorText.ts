/**
 * The text of a failure as the author is shown it: a rejection's own text (the back end's
 * errors arrive as plain strings), an error's message, the message of any object that carries
 * one, or else the value as it prints.
 */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  return String(reason);
}
