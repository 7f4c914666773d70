import { clearKeyring } from './harness';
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

// A platform as new, whose next sign-in is `userId`'s, and a keyring with no session in it.
export async function freshPlatform(userId: string): Promise<void> {
  clearKeyring();
  await control('POST', 'reset');
  await control('POST', 'login-as', { user_id: userId });
}
