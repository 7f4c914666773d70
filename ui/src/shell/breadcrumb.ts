export interface BreadcrumbItem {
  label: string;
  // null for the last item, which is the current page.
  to: string | null;
}

function segmentLabel(segment: string): string {
  return segment
    .split('-')
    .map((word) => (word ? word[0].toUpperCase() + word.slice(1) : word))
    .join(' ');
}

// One item per path segment: "/orders/new-draft" → Orders › New Draft.
export function breadcrumbItems(path: string): BreadcrumbItem[] {
  const segments = path.split('/').filter((s) => s !== '');
  return segments.map((segment, i) => ({
    label: segmentLabel(segment),
    to: i === segments.length - 1 ? null : '/' + segments.slice(0, i + 1).join('/'),
  }));
}
