// The camera scanner's decoder. This web view has no BarcodeDetector of its own, so a ZXing build
// compiled to WebAssembly stands in. Its binary travels inside the UI bundle (inlined at build
// time): the library would otherwise fetch it from a CDN, and this web view cannot fetch from the
// app's own scheme either. The decoder loads the first time the camera dialog opens.

export const SCAN_FORMATS = ['ean_13', 'ean_8', 'code_128', 'code_39', 'upc_a', 'upc_e'];

export interface DetectedCode {
  rawValue: string;
}

export interface CodeDetector {
  detect(source: HTMLVideoElement): Promise<DetectedCode[]>;
}

type DetectorClass = new (options: { formats: string[] }) => CodeDetector;

function decodeDataUrl(dataUrl: string): Uint8Array<ArrayBuffer> {
  const binary = atob(dataUrl.slice(dataUrl.indexOf(',') + 1));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

let bundled: Promise<DetectorClass> | null = null;

function bundledDetector(): Promise<DetectorClass> {
  bundled ??= (async () => {
    const [{ BarcodeDetector, prepareZXingModule }, { default: wasm }] = await Promise.all([
      import('barcode-detector/ponyfill'),
      import('zxing-wasm/reader/zxing_reader.wasm?url&inline'),
    ]);
    await prepareZXingModule({
      overrides: {
        wasmBinary: decodeDataUrl(wasm).buffer,
        // Never a network address: the binary above is all it may use.
        locateFile: (path: string) => path,
      },
      fireImmediately: true,
    });
    return BarcodeDetector as unknown as DetectorClass;
  })();
  bundled.catch(() => {
    bundled = null;
  });
  return bundled;
}

// The web view's own detector when it has one, else the bundled one; null when neither works.
export async function createCodeDetector(): Promise<CodeDetector | null> {
  const own = (window as unknown as { BarcodeDetector?: DetectorClass }).BarcodeDetector;
  try {
    const Detector = own ?? (await bundledDetector());
    return new Detector({ formats: SCAN_FORMATS });
  } catch (e) {
    console.warn(
      `[pos] barcode detector unavailable: ${e instanceof Error ? e.message : String(e)}`,
    );
    return null;
  }
}
