import { describe, expect, it } from 'vitest';
import { engineSupports, unsupportedCss } from './engineCss';

describe('unsupportedCss', () => {
  it.each([
    ['the translate property', '.a{translate:var(--x) var(--y)}', 'the translate property'],
    ['the scale property', '.a{color:red;scale:1.1}', 'the scale property'],
    ['the rotate property in a keyframe', '@keyframes k{to{rotate:90deg}}', 'the rotate property'],
    ['an oklch colour', '.a{background-color:oklch(70% .2 40)}', 'oklch()'],
    ['a theme variable in oklch', ':root{--c:oklch(70% .2 40)}', 'oklch()'],
    [
      'color-mix without a fallback',
      '.a{color:color-mix(in oklab,red 40%,transparent)}',
      'color-mix()',
    ],
    ['a relative colour', '.a{color:rgb(from red r g b)}', 'relative colour'],
    ['a container query', '@container (width>10rem){.a{color:red}}', 'a container query'],
    ['a container unit', '.a{width:50cqw}', 'container query unit'],
    ['the :has() selector', '.a:has(>img){color:red}', 'the :has() selector'],
    ['a nested rule', '.a{color:red;.b{color:blue}}', 'a nested rule'],
    ['a nested media query', '.a{@media (min-width:40rem){color:red}}', 'a nested rule'],
    ['a nesting selector', '&:hover{color:red}', 'a nested rule'],
    ['a media range', '@media (width>=40rem){.a{color:red}}', 'a media range'],
    [
      'oklch inside a @supports the engine passes',
      '@supports (display:grid){.a{color:oklch(1 0 0)}}',
      'oklch()',
    ],
  ])('finds %s', (_label, css, problem) => {
    const found = unsupportedCss(css);
    expect(found).toHaveLength(1);
    expect(found[0]).toContain(problem);
  });

  it('accepts what the engine reads, and modern CSS behind a fallback it skips', () => {
    const css = [
      '/* oklch( in a comment */',
      '.a{transform:translate(-50%,-50%) rotate(3deg);inset:0;--tw-hue-rotate:initial}',
      '.b{background-color:#0f172b66}',
      '@supports (color:color-mix(in lab, red, red)){.b{background-color:color-mix(in oklab,var(--c) 40%,transparent)}}',
      ':root{--c:#fe6e00}@supports (color:lab(0% 0 0)){:root{--c:lab(64% 57 90)}}',
      '@supports selector(:has(a)){.c:has(a){color:red}}',
      '@layer base{@media (min-width:40rem) and (hover:hover){.d{content:"a{b;c}"}}}',
      '@keyframes spin{to{transform:rotate(360deg)}}',
      '@property --x{syntax:"*";inherits:false;initial-value:0}',
    ].join('');
    expect(unsupportedCss(css)).toEqual([]);
  });
});

describe('engineSupports', () => {
  it.each([
    ['(display:grid)', true],
    ['(color:lab(0% 0 0))', false],
    ['(color:color-mix(in lab, red, red))', false],
    ['not (color:oklch(0 0 0))', true],
    ['(translate:1px) or (display:flex)', true],
    ['(display:flex) and (rotate:1deg)', false],
    ['selector(:has(a))', false],
    // Tailwind's test for engines without @property: a Firefox-only branch the engine fails.
    ['(-moz-orient:inline) and (not (color:rgb(from red r g b)))', false],
    ['((-webkit-hyphens:none)) and (not (margin-trim:block))', true],
  ])('%s → %s', (condition, supported) => {
    expect(engineSupports(condition)).toBe(supported);
  });
});
