import type { ReactNode } from 'react';
import { Icon } from '../icons';
import { ContentCard } from './ContentCard';
import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';

interface BackOfficeLayoutProps {
  title: string;
  subtitle?: string | null;
  padded?: boolean;
  // Hidden rather than unmounted, so that what it holds (the back-office frame) survives.
  hidden?: boolean;
  children: ReactNode;
}

export function BackOfficeLayout({
  title,
  subtitle,
  padded = true,
  hidden = false,
  children,
}: BackOfficeLayoutProps) {
  return (
    <div className={`${hidden ? 'hidden' : 'flex'} h-full flex-col bg-slate-50`} hidden={hidden}>
      <TopBar />
      <div className="flex min-h-0 flex-1">
        <Sidebar />
        <main className="flex min-w-0 flex-1 p-4">
          <ContentCard title={title} subtitle={subtitle} padded={padded}>
            {children}
          </ContentCard>
        </main>
        <aside aria-label="Apps" className="flex w-14 shrink-0 flex-col items-center gap-2 py-4">
          <button
            type="button"
            disabled
            title="Bientôt disponible"
            aria-label="Bientôt disponible"
            className="rounded-lg p-2 text-slate-400"
          >
            <Icon name="apps" />
          </button>
        </aside>
      </div>
    </div>
  );
}
