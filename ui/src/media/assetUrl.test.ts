import { describe, expect, it } from 'vitest';
import { assetUrl } from './assetUrl';

// The host reads the path back from the address's path: "/" then the percent-decoded file path.
function hostPathOf(address: string): string {
  const url = new URL(address);
  expect(url.protocol).toBe('asset:');
  expect(url.host).toBe('localhost');
  expect(url.search).toBe('');
  expect(url.hash).toBe('');
  return decodeURIComponent(url.pathname.slice(1));
}

describe('assetUrl', () => {
  it.each([
    [
      'Linux',
      '/home/anne/.local/share/com.orbeka.desktop/orbeka/media/products/ab12.jpg',
      'asset://localhost/%2Fhome%2Fanne%2F.local%2Fshare%2Fcom.orbeka.desktop%2Forbeka%2Fmedia%2Fproducts%2Fab12.jpg',
    ],
    [
      'Windows',
      'C:\\Users\\Anne\\AppData\\Roaming\\com.orbeka.desktop\\orbeka\\media\\products\\ab12.png',
      'asset://localhost/C%3A%5CUsers%5CAnne%5CAppData%5CRoaming%5Ccom.orbeka.desktop%5Corbeka%5Cmedia%5Cproducts%5Cab12.png',
    ],
    [
      'spaces',
      '/home/jean pierre/media/a b.jpg',
      'asset://localhost/%2Fhome%2Fjean%20pierre%2Fmedia%2Fa%20b.jpg',
    ],
    [
      'non-ASCII',
      '/home/zoé/médias/ü.jpg',
      'asset://localhost/%2Fhome%2Fzo%C3%A9%2Fm%C3%A9dias%2F%C3%BC.jpg',
    ],
    ['# and ?', '/home/a#1/b?c=d.jpg', 'asset://localhost/%2Fhome%2Fa%231%2Fb%3Fc%3Dd.jpg'],
    [
      'Windows with spaces and accents',
      'D:\\Profils\\Élodie M\\orbeka\\media\\x#y.webp',
      'asset://localhost/D%3A%5CProfils%5C%C3%89lodie%20M%5Corbeka%5Cmedia%5Cx%23y.webp',
    ],
  ])('%s path', (_, path, expected) => {
    const address = assetUrl(path);
    expect(address).toBe(expected);
    expect(hostPathOf(address)).toBe(path);
  });
});
