import type { ReactNode } from 'react';
import { Link, useLocation } from 'react-router';
import { breadcrumbItems } from '../breadcrumb';
import { Icon } from '../icons';

interface ContentCardProps {
  title: string;
  subtitle?: string | null;
  padded?: boolean;
  children: ReactNode;
}

export function ContentCard({ title, subtitle, padded = true, children }: ContentCardProps) {
  const { pathname } = useLocation();
  const crumbs = breadcrumbItems(pathname);
  return (
    <section className="flex min-w-0 flex-1 flex-col overflow-hidden rounded-xl border border-slate-200 bg-white">
      <header className="flex shrink-0 flex-col gap-1 border-b border-slate-200 px-6 py-4">
        <nav aria-label="Fil d'Ariane" className="flex items-center gap-1 text-xs text-slate-500">
          <Link to="/" aria-label="Accueil" className="hover:text-slate-800">
            <Icon name="home" size={14} />
          </Link>
          {crumbs.map((crumb) => (
            <span key={crumb.label + (crumb.to ?? '')} className="flex items-center gap-1">
              <Icon name="chevron" size={12} />
              {crumb.to ? (
                <Link to={crumb.to} className="hover:text-slate-800">
                  {crumb.label}
                </Link>
              ) : (
                <span className="text-slate-700">{crumb.label}</span>
              )}
            </span>
          ))}
        </nav>
        <h1 className="text-xl font-semibold text-slate-900">{title}</h1>
        {subtitle ? <p className="text-sm text-slate-500">{subtitle}</p> : null}
      </header>
      <div className={`min-h-0 flex-1 ${padded ? 'overflow-auto p-6' : ''}`}>{children}</div>
    </section>
  );
}
