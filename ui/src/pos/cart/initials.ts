// Stand-in for the catalogue's placeholder initials until they land beside the shared records:
// the first letter of each of the first two words, upper-cased; "PR" for a title without words.
export function initials(productTitle: string): string {
  const letters = productTitle
    .split(/\s+/)
    .filter((word) => word !== '')
    .slice(0, 2)
    .map((word) => Array.from(word)[0].toUpperCase())
    .join('');
  return letters === '' ? 'PR' : letters;
}
