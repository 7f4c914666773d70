import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

// The host's command table as the host prints it (`orbeka-command-table`); a host test checks
// that this file is what the host declares, and this one that hostCalls.ts declares the same.
import hostTable from './hostCommandTable.json';

interface HostArg {
  type: string;
  optional?: boolean;
  fields?: Record<string, HostArg>;
}
type HostTable = Record<string, Record<string, HostArg>>;

// What each of the host's argument shapes looks like as a TypeScript type. The host tells
// integers from other numbers and bytes from other numbers; TypeScript has `number` for all.
const tsKindOfHostType: Record<string, string> = {
  string: 'string',
  'string-or-null': 'string|null',
  integer: 'number',
  port: 'number',
  number: 'number',
  boolean: 'boolean',
  bytes: 'number[]',
  'string-array': 'string[]',
  array: 'array',
  object: 'object',
  any: 'any',
};

interface UiArg {
  kind: string;
  optional: boolean;
  fields?: Record<string, UiArg>;
}

function kindOf(checker: ts.TypeChecker, type: ts.Type): string {
  const parts = type.isUnion() ? type.types : [type];
  const named = parts
    .filter((t) => !(t.flags & ts.TypeFlags.Undefined))
    .map((t) => {
      if (t.flags & ts.TypeFlags.StringLike) return 'string';
      if (t.flags & ts.TypeFlags.NumberLike) return 'number';
      if (t.flags & ts.TypeFlags.BooleanLike) return 'boolean';
      if (t.flags & ts.TypeFlags.Null) return 'null';
      if (t.flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) return 'any';
      if (checker.isArrayType(t) || checker.isTupleType(t)) {
        const [element] = checker.getTypeArguments(t as ts.TypeReference);
        const inner = element && !checker.isTupleType(t) ? kindOf(checker, element) : '';
        return inner === 'number' || inner === 'string' ? `${inner}[]` : 'array';
      }
      return 'object';
    });
  // `true | false` is how the checker spells `boolean`.
  return [...new Set(named)].sort().join('|').replace('null|string', 'string|null');
}

function argsOf(checker: ts.TypeChecker, type: ts.Type): Record<string, UiArg> {
  const args: Record<string, UiArg> = {};
  for (const property of checker.getPropertiesOfType(type)) {
    const propertyType = checker.getNonNullableType(checker.getTypeOfSymbol(property));
    const kind = kindOf(checker, checker.getTypeOfSymbol(property));
    const optional = (property.flags & ts.SymbolFlags.Optional) !== 0;
    const arg: UiArg = { kind, optional };
    if (kind === 'object') arg.fields = argsOf(checker, propertyType);
    args[property.name] = arg;
  }
  return args;
}

function uiCalls(): Record<string, Record<string, UiArg>> {
  // From this file's path: Vite rewrites `new URL(…, import.meta.url)` into an asset URL.
  const file = join(dirname(fileURLToPath(import.meta.url)), 'hostCalls.ts');
  const program = ts.createProgram([file], { strict: true, noEmit: true, skipLibCheck: true });
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(file);
  if (!source) throw new Error('hostCalls.ts not found');
  const declaration = source.statements.find(
    (s): s is ts.InterfaceDeclaration =>
      ts.isInterfaceDeclaration(s) && s.name.text === 'HostCalls',
  );
  if (!declaration) throw new Error('HostCalls not found');
  const calls: Record<string, Record<string, UiArg>> = {};
  for (const call of checker.getPropertiesOfType(checker.getTypeAtLocation(declaration))) {
    const args = checker.getTypeOfSymbol(call).getProperty('args');
    if (!args) throw new Error(`${call.name} has no args`);
    calls[call.name] = argsOf(checker, checker.getTypeOfSymbol(args));
  }
  return calls;
}

// The host's shapes as the UI should declare them. An object the host declares without fields
// takes any fields; its fields are then not compared.
function expectedArgs(args: Record<string, HostArg>): Record<string, UiArg> {
  const expected: Record<string, UiArg> = {};
  for (const [key, arg] of Object.entries(args)) {
    const kind = tsKindOfHostType[arg.type];
    if (!kind) throw new Error(`unknown host type ${arg.type}`);
    const uiArg: UiArg = { kind, optional: arg.optional === true };
    if (arg.fields) uiArg.fields = expectedArgs(arg.fields);
    expected[key] = uiArg;
  }
  return expected;
}

function withoutOpenObjects(args: Record<string, UiArg>, host: Record<string, HostArg>) {
  const kept: Record<string, UiArg> = {};
  for (const [key, arg] of Object.entries(args)) {
    const hostArg = host[key];
    if (arg.fields && hostArg && !hostArg.fields) {
      kept[key] = { kind: arg.kind, optional: arg.optional };
    } else if (arg.fields && hostArg?.fields) {
      kept[key] = { ...arg, fields: withoutOpenObjects(arg.fields, hostArg.fields) };
    } else kept[key] = arg;
  }
  return kept;
}

describe('hostCalls.ts against the host’s command table', () => {
  const table = hostTable as HostTable;
  const ui = uiCalls();

  it('declares every host command, and only names the host answers', () => {
    const hostCommands = Object.keys(table).filter((name) => !name.includes('|'));
    const missing = hostCommands.filter((name) => !(name in ui));
    const unknown = Object.keys(ui).filter((name) => !(name in table));
    expect({ missing, unknown }).toEqual({ missing: [], unknown: [] });
  });

  it.each(Object.keys(ui).filter((name) => name in table))(
    '%s takes the arguments the host checks',
    (name) => {
      const host = table[name] ?? {};
      expect(withoutOpenObjects(ui[name] ?? {}, host)).toEqual(expectedArgs(host));
    },
  );
});
