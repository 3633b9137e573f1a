/**
 * Dates of the word logs and of the writing period. Log dates are instants written with their
 * offset; period dates are calendar days ("2026-03-01") and stay that day wherever the author
 * is. Texts are read by a strict reader: the engine's own `Date` parser accepts forms such as
 * "3/1/2026" or "2026-02-30" and reads them differently from one engine to the next.
 */

export const DAY_MS = 86_400_000;

const DATE_TEXT =
  /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|[+-]\d{2}:\d{2})?)?$/;

const DATE_ONLY_PREFIX = /^(\d{4})-(\d{2})-(\d{2})/;

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function validDay(year: number, month: number, day: number): boolean {
  if (month < 1 || month > 12 || day < 1) return false;
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  return day <= (month === 2 && leap ? 29 : MONTH_DAYS[month - 1]);
}

/** Local time of a calendar date; the engine settles the hours a change of summer time skips. */
function localTime(year: number, month: number, day: number, hour = 0, minute = 0, second = 0, ms = 0): number {
  const date = new Date(2000, 0, 1);
  date.setFullYear(year, month - 1, day);
  date.setHours(hour, minute, second, ms);
  return date.getTime();
}

function utcTime(year: number, month: number, day: number, hour = 0, minute = 0, second = 0, ms = 0): number {
  // Date.UTC reads the years 0 to 99 as 1900 to 1999: only later years may take it.
  if (year >= 100) return Date.UTC(year, month - 1, day, hour, minute, second, ms);
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, ms);
  return date.getTime();
}

/** The number written by the digits text[start, end), or -1 when one of them is not a digit. */
function digitsAt(text: string, start: number, end: number): number {
  let value = 0;
  for (let i = start; i < end; i++) {
    const digit = text.charCodeAt(i) - 48;
    if (digit < 0 || digit > 9) return -1;
    value = value * 10 + digit;
  }
  return value;
}

/**
 * The instant of a text in the form this application writes its logs in, "2026-03-01T09:30:00.000Z",
 * read by position; undefined for any other form. The statistics read every row of both logs each
 * time they are drawn, and the pattern cost more than all the rest of their work.
 */
function writtenInstant(text: string): number | undefined {
  if (text.length !== 24 || text.charCodeAt(23) !== 0x5a /* Z */) return undefined;
  if (text[4] !== "-" || text[7] !== "-" || text[10] !== "T" || text[13] !== ":" || text[16] !== ":" || text[19] !== ".") return undefined;
  const year = digitsAt(text, 0, 4);
  const month = digitsAt(text, 5, 7);
  const day = digitsAt(text, 8, 10);
  const hour = digitsAt(text, 11, 13);
  const minute = digitsAt(text, 14, 16);
  const second = digitsAt(text, 17, 19);
  const ms = digitsAt(text, 20, 23);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || ms < 0) return undefined;
  if (!validDay(year, month, day) || minute > 59 || second > 59) return NaN;
  if (hour > 24 || (hour === 24 && (minute > 0 || second > 0 || ms > 0))) return NaN;
  return utcTime(year, month, day, hour, minute, second, ms);
}

/**
 * Reads a date text as ISO 8601 the way the web platform does, strictly: a date alone is UTC
 * midnight of that date; a date and time without an offset is local time; "Z" or an offset
 * ("+01:00") is honoured. Any other text, or an impossible date or time, is not-a-number.
 */
export function parseDateText(text: string): number {
  const written = writtenInstant(text);
  if (written !== undefined) return written;
  const match = DATE_TEXT.exec(text);
  if (!match) return NaN;
  // By index: destructuring would walk the match through the iterator protocol, row after row.
  const h = match[4];
  const s = match[6];
  const fraction = match[7];
  const zone = match[8];
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  if (!validDay(year, month, day)) return NaN;
  if (h === undefined) return utcTime(year, month, day);
  const hour = Number(h);
  const minute = Number(match[5]);
  const second = s === undefined ? 0 : Number(s);
  const ms = fraction === undefined ? 0 : Math.floor(Number(`0.${fraction}`) * 1000);
  if (minute > 59 || second > 59) return NaN;
  if (hour > 24 || (hour === 24 && (minute > 0 || second > 0 || ms > 0))) return NaN;
  if (zone === undefined) return localTime(year, month, day, hour, minute, second, ms);
  let offsetMinutes = 0;
  if (zone !== "Z") {
    const offsetHours = Number(zone.slice(1, 3));
    const offsetMins = Number(zone.slice(4, 6));
    if (offsetHours > 23 || offsetMins > 59) return NaN;
    offsetMinutes = (zone[0] === "-" ? -1 : 1) * (offsetHours * 60 + offsetMins);
  }
  return utcTime(year, month, day, hour, minute, second, ms) - offsetMinutes * 60_000;
}

/** Whether the text is a calendar date alone ("2026-03-01"), with nothing after it. */
export function isDateOnlyText(text: string): boolean {
  return /^\d{4}-\d{2}-\d{2}$/.test(text) && !Number.isNaN(parseDateText(text));
}

/** The local midnight of the calendar day that holds `t`. */
export function localDayStart(t: number): number {
  const date = new Date(t);
  date.setHours(0, 0, 0, 0);
  return date.getTime();
}

/** Local midnight of the calendar day `days` after the one that holds `t` (DST-safe). */
export function addLocalDays(t: number, days: number): number {
  const date = new Date(t);
  date.setHours(0, 0, 0, 0);
  date.setDate(date.getDate() + days);
  return date.getTime();
}

/**
 * The local midnight of the calendar date a text begins with ("2026-03-01…"); not-a-number
 * when it does not begin with a valid date.
 */
export function parseLocalDate(text: string): number {
  const match = DATE_ONLY_PREFIX.exec(text);
  if (!match) return NaN;
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  if (!validDay(year, month, day)) return NaN;
  return localTime(year, month, day);
}

const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale}|${JSON.stringify(options)}`;
  let found = formatters.get(key);
  if (!found) {
    found = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, found);
  }
  return found;
}

/** An instant as the local date; "" for an instant the platform cannot represent. */
export function formatInstant(t: number, locale: string, options: Intl.DateTimeFormatOptions): string {
  if (!Number.isFinite(t) || Math.abs(t) > 8.64e15) return "";
  return formatter(locale, options).format(t);
}

/**
 * A date text as a date: a calendar day alone is shown as that very day in every time zone;
 * an instant as its local date. Unreadable texts are returned as they are.
 */
export function formatDateText(text: string, locale: string, options: Intl.DateTimeFormatOptions): string {
  const t = parseDateText(text);
  if (Number.isNaN(t)) return text;
  if (isDateOnlyText(text)) return formatter(locale, { ...options, timeZone: "UTC" }).format(t);
  return formatInstant(t, locale, options) || text;
}

const SHORT_DATE: Intl.DateTimeFormatOptions = { day: "numeric", month: "short" };

/** The French short date ("3 mars") of a moment. */
export function shortDayLabel(t: number): string {
  return formatInstant(t, "fr-FR", SHORT_DATE);
}

/** The French short date of a date text, or the text itself when it does not parse. */
export function shortDateLabel(text: string): string {
  return formatDateText(text, "fr-FR", SHORT_DATE);
}

/** The French date with day, abbreviated month and year ("3 mars 2026"), or the text itself. */
export function longDateLabel(text: string): string {
  return formatDateText(text, "fr-FR", { day: "numeric", month: "short", year: "numeric" });
}

/** The French long date ("3 mars 2026" with the full month name); "" beyond the platform's range. */
export function estimatedDateLabel(t: number): string {
  return formatInstant(t, "fr-FR", { day: "numeric", month: "long", year: "numeric" });
}
