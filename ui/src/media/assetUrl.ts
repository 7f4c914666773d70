// The address under which the web view reads a cached file through the host's asset scheme.
// The whole path, separators included, is one percent-encoded segment: the host decodes it
// back to the path in the operating system's form ("/home/…" or "C:\…"), so spaces, accents,
// "#" and "?" reach it as written instead of cutting the address short.
export function assetUrl(localPath: string): string {
  return `asset://localhost/${encodeURIComponent(localPath)}`;
}
