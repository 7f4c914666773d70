// What the web engine of the host (Qt 6.4's Chromium 102) cannot read in the built style sheet.
// Such CSS fails silently there: a dialog centred with the `translate` property sits with its
// corner at the window's centre, a colour in oklch() is no colour at all. The build refuses a
// sheet in which any of these remains outside a fallback that the engine skips.

// Properties the engine does not know (translate, scale, rotate: 104; containers: 105).
const UNKNOWN_PROPERTIES = new Set([
  'translate',
  'scale',
  'rotate',
  'container',
  'container-type',
  'container-name',
  'margin-trim',
]);

// Colour functions of CSS Color 4/5 (lab, lch, oklab, oklch, color(): 111; color-mix(): 111).
const UNKNOWN_FUNCTION = /(?:^|[^\w-])(oklch|oklab|lab|lch|color-mix|color)\(/i;
// Relative colours: rgb(from red r g b).
const RELATIVE_COLOUR = /(?:rgba?|hsla?|hwb)\(\s*from\s/i;
// Container query units (105).
const CONTAINER_UNIT = /\d(?:cqw|cqh|cqi|cqb|cqmin|cqmax)\b/i;
// Range syntax in media queries: (width >= 40rem) (104).
const MEDIA_RANGE = /\([^()]*[<>=][^()]*\)/;

function valueProblem(value: string): string | null {
  const fn = UNKNOWN_FUNCTION.exec(value);
  if (fn) return `${fn[1].toLowerCase()}()`;
  if (RELATIVE_COLOUR.test(value)) return 'relative colour';
  if (CONTAINER_UNIT.test(value)) return 'container query unit';
  return null;
}

function declarationProblem(property: string, value: string): string | null {
  const name = property.trim().toLowerCase();
  if (name.startsWith('--')) return valueProblem(value);
  if (UNKNOWN_PROPERTIES.has(name)) return `the ${name} property`;
  return valueProblem(value);
}

// Whether the engine would apply a @supports block with this condition. Only what matters here is
// modelled: a test of something it lacks fails; any other test is taken to pass.
export function engineSupports(condition: string): boolean {
  let at = 0;
  const text = condition.trim();
  const skipSpace = () => {
    while (at < text.length && /\s/.test(text[at])) at++;
  };
  const word = (w: string) => {
    skipSpace();
    if (
      text.slice(at, at + w.length).toLowerCase() === w &&
      !/[\w-]/.test(text[at + w.length] ?? '')
    ) {
      at += w.length;
      return true;
    }
    return false;
  };
  // The text up to the parenthesis that closes the one just opened.
  const group = () => {
    let depth = 1;
    const start = at;
    while (at < text.length && depth > 0) {
      if (text[at] === '(') depth++;
      else if (text[at] === ')') depth--;
      at++;
    }
    return text.slice(start, at - 1);
  };
  const test = (inner: string): boolean => {
    const body = inner.trim();
    if (body.startsWith('(') || /^not\b/i.test(body)) return engineSupports(body);
    const colon = body.indexOf(':');
    if (colon < 0) return true;
    const property = body.slice(0, colon).trim().toLowerCase();
    if (property.startsWith('-moz-')) return false;
    return declarationProblem(property, body.slice(colon + 1)) === null;
  };
  const primary = (): boolean => {
    if (word('not')) return !primary();
    skipSpace();
    if (text.slice(at, at + 9).toLowerCase() === 'selector(') {
      at += 9;
      return !/:has\(/i.test(group());
    }
    if (text[at] === '(') {
      at++;
      return test(group());
    }
    // A function this model does not know, such as font-tech(): taken to pass.
    const fn = /^[\w-]+\(/.exec(text.slice(at));
    if (fn) {
      at += fn[0].length;
      group();
      return true;
    }
    at = text.length;
    return true;
  };
  let result = primary();
  for (;;) {
    if (word('and')) result = primary() && result;
    else if (word('or')) result = primary() || result;
    else return result;
  }
}

interface Block {
  kind: 'style' | 'at' | 'keyframes';
  // Inside a block the engine never applies (a @supports it fails).
  skipped: boolean;
}

// Each piece of `css` (a built sheet) that the engine cannot read, with where it stands.
export function unsupportedCss(css: string): string[] {
  const source = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const found: string[] = [];
  const stack: Block[] = [];
  let text = '';
  let parens = 0;
  let quote: string | null = null;

  const current = () => stack[stack.length - 1];
  const skipped = () => current()?.skipped ?? false;
  const report = (problem: string, where: string) => {
    if (!skipped()) found.push(`${problem} in "${where.trim().slice(0, 120)}"`);
  };
  const declaration = (piece: string) => {
    const colon = piece.indexOf(':');
    if (colon < 0 || current()?.kind === 'at' || current()?.kind === 'keyframes') return;
    const problem = declarationProblem(piece.slice(0, colon), piece.slice(colon + 1));
    if (problem) report(problem, piece);
  };

  for (const ch of source) {
    if (quote) {
      text += ch;
      if (ch === quote) quote = null;
      continue;
    }
    if (ch === '"' || ch === "'") {
      quote = ch;
      text += ch;
      continue;
    }
    if (ch === '(') parens++;
    if (ch === ')') parens--;
    if (parens > 0 || (ch !== '{' && ch !== '}' && ch !== ';')) {
      text += ch;
      continue;
    }
    const piece = text.trim();
    text = '';
    if (ch === ';') {
      if (piece && !piece.startsWith('@')) declaration(piece);
      continue;
    }
    if (ch === '}') {
      if (piece) declaration(piece);
      stack.pop();
      continue;
    }
    // An opening brace: an at-rule's block or a style rule's.
    const inherited = skipped();
    if (piece.startsWith('@')) {
      const name = /^@([\w-]+)/.exec(piece)?.[1].toLowerCase() ?? '';
      const condition = piece.slice(name.length + 1);
      if (name === 'container') report('a container query', piece);
      if (name === 'media' && MEDIA_RANGE.test(condition)) report('a media range', piece);
      if (current()?.kind === 'style') report('a nested rule', piece);
      const applies = name !== 'supports' || engineSupports(condition);
      stack.push({
        kind: name.endsWith('keyframes') ? 'keyframes' : 'at',
        skipped: inherited || !applies,
      });
      continue;
    }
    // A keyframe's selector (from, to, 50%) is no style rule's.
    const parent = current();
    if (parent?.kind === 'style') report('a nested rule', piece);
    else if (parent?.kind !== 'keyframes') {
      if (/:has\(/i.test(piece)) report('the :has() selector', piece);
      if (piece.includes('&')) report('a nested rule', piece);
    }
    stack.push({ kind: 'style', skipped: inherited });
  }
  return found;
}
