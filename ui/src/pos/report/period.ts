// Which sales a report covers, and whether it is a mid-shift reading (X) or a closing one (Z).

export type ReportKind = 'X' | 'Z';

export interface ReportPeriod {
  // Milliseconds since the epoch, `from` included, `to` excluded.
  from: number;
  to: number;
  kind: ReportKind;
  // A period still running ends when the report is read: it shows the reading time as its end.
  running: boolean;
  // The day, YYYY-MM-DD in local time, for a report of a whole day.
  day: string | null;
}

// Sales of a running period can still come: its end lies beyond any sale.
const OPEN_END = Number.MAX_SAFE_INTEGER;

function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

export function localDay(time: number): string {
  const d = new Date(time);
  return `${d.getFullYear()}-${twoDigits(d.getMonth() + 1)}-${twoDigits(d.getDate())}`;
}

// Midnight to midnight in the shop's (this computer's) local time, whatever length the
// day has when the clocks change. Null for a text that is no date.
function dayBounds(day: string): { from: number; to: number } | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!match) return null;
  const [year, month, date] = [Number(match[1]), Number(match[2]) - 1, Number(match[3])];
  const from = new Date(year, month, date).getTime();
  if (Number.isNaN(from) || localDay(from) !== day) return null;
  return { from, to: new Date(year, month, date + 1).getTime() };
}

// A day's report: today's is a reading of the day so far (X); an earlier day's is closed (Z).
// A day still to come has no sales and no report.
export function dayPeriod(day: string, now: number): ReportPeriod | null {
  const bounds = dayBounds(day);
  if (!bounds || bounds.from > now) return null;
  const today = day === localDay(now);
  return {
    from: bounds.from,
    to: today ? OPEN_END : bounds.to,
    kind: today ? 'X' : 'Z',
    running: today,
    day,
  };
}

// What the report shows when it opens: the open cash session's sales when cash control is on
// and a session is open, else today's.
export function currentPeriod(input: {
  cashControl: boolean;
  sessionOpenedAt: string | null;
  now: number;
}): ReportPeriod {
  const opened = input.sessionOpenedAt === null ? NaN : Date.parse(input.sessionOpenedAt);
  if (input.cashControl && Number.isFinite(opened) && opened <= input.now) {
    return { from: opened, to: OPEN_END, kind: 'X', running: true, day: null };
  }
  return dayPeriod(localDay(input.now), input.now)!;
}

// The session just closed: its sales from its opening to the close, a closing report.
export function closedSessionPeriod(openedAt: string | null, closedAt: number): ReportPeriod {
  const opened = openedAt === null ? NaN : Date.parse(openedAt);
  const from =
    Number.isFinite(opened) && opened <= closedAt ? opened : dayBounds(localDay(closedAt))!.from;
  return { from, to: closedAt + 1, kind: 'Z', running: false, day: null };
}
