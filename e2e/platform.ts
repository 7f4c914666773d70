import { PLATFORM_URL } from './paths';

// The simulator's control routes used by the tests.
export async function control(method: string, route: string, body?: unknown): Promise<any> {
  const response = await fetch(`${PLATFORM_URL}/__sim/${route}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${method} /__sim/${route}: ${response.status}`);
  const text = await response.text();
  return text ? JSON.parse(text) : null;
}
