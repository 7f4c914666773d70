import { afterEach } from 'vitest';
import { cleanup } from '@testing-library/react';
import { installBridge } from './src/lib/bridge';

afterEach(() => {
  cleanup();
  installBridge(null);
  localStorage.clear();
});
