// A smoke run (ORBEKA_BENCH_SMOKE=1, `scripts/bench --smoke`, run by the test suite) takes every
// benchmark through its whole path once at a small size, so that one that no longer runs is
// seen at once; its figures are not worth reading.
export const SMOKE = process.env.ORBEKA_BENCH_SMOKE === '1';

export const atScale = <T>(full: T, smoke: T): T => (SMOKE ? smoke : full);
