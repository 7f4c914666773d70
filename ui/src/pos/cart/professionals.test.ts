import { describe, expect, it } from 'vitest';
import { bookedLine, defaultServiceStart, professionalLabel } from './professionals';
import { item } from './testing/items';

describe('defaultServiceStart', () => {
  it.each([
    ['on a quarter', new Date(2026, 11, 15, 14, 30, 0), '2026-12-15T14:30'],
    ['seconds are cleared first', new Date(2026, 11, 15, 14, 30, 59, 999), '2026-12-15T14:30'],
    ['a minute past', new Date(2026, 11, 15, 14, 31, 5), '2026-12-15T14:45'],
    ['into the next hour', new Date(2026, 11, 15, 14, 46), '2026-12-15T15:00'],
    ['into the next day and year', new Date(2026, 11, 31, 23, 59), '2027-01-01T00:00'],
    ['single-digit fields are padded', new Date(2026, 0, 5, 8, 1), '2026-01-05T08:15'],
  ])('%s', (_name, now, expected) => {
    expect(defaultServiceStart(now)).toBe(expected);
  });
});

describe('booked lines', () => {
  it('never share an id and keep the row before "::svc::"', () => {
    const service = item({ id: 'v3', productType: 'services' });
    const pros = [{ userId: 'u1', label: 'Awa', startDatetime: '2026-12-15T14:30' }];
    const first = bookedLine(service, pros, () => 'abcdef12-3456-7890-abcd-ef1234567890');
    expect(first.id).toBe('v3::svc::abcdef12');
    expect(first.professionals).toEqual(pros);
    expect(bookedLine(service, pros).id).toMatch(/^v3::svc::[0-9a-f]{8}$/);
    expect(bookedLine(service, pros).id).not.toBe(bookedLine(service, pros).id);
  });

  it.each([
    ['2026-12-05T09:15', 'Awa · 05/12 09:15'],
    [null, 'Awa'],
    ['', 'Awa'],
  ])('shows %s as "%s"', (start, expected) => {
    expect(professionalLabel({ userId: 'u1', label: 'Awa', startDatetime: start })).toBe(expected);
  });
});
