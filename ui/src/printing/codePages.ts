// The upper halves (bytes 0x80–0xFF) of the two code pages the receipt stream uses: 863
// (Canadian French), which the stream selects for its text, and 437, in which printers read the
// QR payload. The lower halves are ASCII.

const CP863_HIGH =
  'ÇüéâÂà¶çêëèïî‗À§ÉÈÊôËÏûù¤ÔÜ¢£ÙÛƒ' +
  '¦´óú¨¸³¯Î⌐¬½¼¾«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
  'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

const CP437_HIGH =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ' +
  'áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
  'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

function reverseTable(high: string): Map<string, number> {
  const table = new Map<string, number>();
  for (let i = 0; i < high.length; i++) table.set(high[i], 0x80 + i);
  return table;
}

export const CP863 = reverseTable(CP863_HIGH);
export const CP437 = reverseTable(CP437_HIGH);

// The character a code-page-863 printer shows for a byte; controls come back as they are.
export function cp863Char(byte: number): string {
  return byte < 0x80 ? String.fromCharCode(byte) : CP863_HIGH[byte - 0x80];
}
