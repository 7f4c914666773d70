import { Link } from 'react-router';
import { Logo } from '../Logo';

// Stands at "/pos" until the till screen is wired in; loaded on first use like the till.
export default function TillScreenPlaceholder() {
  return (
    <div className="flex h-full flex-col bg-slate-50">
      <header className="flex h-14 items-center gap-4 border-b border-slate-200 bg-white px-4">
        <Link
          to="/dashboard"
          title="Retour au tableau de bord"
          className="text-sm text-slate-600 hover:text-slate-900"
        >
          ←
        </Link>
        <Logo />
        <span className="text-sm text-slate-500">Point de vente</span>
      </header>
      <main className="flex flex-1 items-center justify-center text-slate-500">Point de vente</main>
    </div>
  );
}
