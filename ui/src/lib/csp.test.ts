import { describe, expect, it } from 'vitest';
import { contentSecurityPolicy, parseFrameOrigins } from './csp';

const directive = (policy: string, name: string) =>
  policy
    .split('; ')
    .find((d) => d.startsWith(`${name} `))
    ?.slice(name.length + 1);

describe('contentSecurityPolicy', () => {
  it.each([
    ['the simulator on loopback', 'http://127.0.0.1:3110', [], 'http://127.0.0.1:3110'],
    // Not every *.co.uk site: only the platform's own origin.
    ['a platform under a public suffix', 'https://app.x.co.uk/', [], 'https://app.x.co.uk'],
    [
      'extra origins from the build',
      'https://app.x.co.uk',
      ['https://auth.x.co.uk', 'https://pay.example.com:8443', 'https://app.x.co.uk'],
      'https://app.x.co.uk https://auth.x.co.uk https://pay.example.com:8443',
    ],
  ])('frames %s only', (_label, appUrl, extra, frames) => {
    expect(directive(contentSecurityPolicy(appUrl, extra), 'frame-src')).toBe(frames);
  });

  it('runs only packaged scripts, with WebAssembly but without eval', () => {
    expect(directive(contentSecurityPolicy('https://app.x.co.uk'), 'script-src')).toBe(
      "'self' 'wasm-unsafe-eval'",
    );
  });

  it('sends no base address and no form anywhere', () => {
    const policy = contentSecurityPolicy('https://app.x.co.uk');
    expect(directive(policy, 'base-uri')).toBe("'none'");
    expect(directive(policy, 'form-action')).toBe("'none'");
  });

  it.each([
    'https://*.x.co.uk',
    'https://x.co.uk/back-office',
    'https://x.co.uk/',
    'http://pay.example.com',
    'x.co.uk',
    '*',
  ])('fails the build on the frame origin %s', (origin) => {
    expect(() => contentSecurityPolicy('https://app.x.co.uk', [origin])).toThrow(
      `"${origin}" is not an exact https origin`,
    );
  });
});

describe('parseFrameOrigins', () => {
  it.each([
    [undefined, []],
    ['', []],
    [
      ' https://a.example , https://b.example:8443\nhttps://c.example ',
      ['https://a.example', 'https://b.example:8443', 'https://c.example'],
    ],
  ])('reads %j', (setting, origins) => {
    expect(parseFrameOrigins(setting)).toEqual(origins);
  });
});
