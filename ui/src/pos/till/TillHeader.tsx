import type { ReactNode } from 'react';
import { Link } from 'react-router';
import { NetworkIndicator, SyncStatusBadge } from '../../sync';
import type { Shop } from '../types';
import { ShopPicker } from './ShopPicker';

interface TillHeaderProps {
  shops: Shop[];
  shopId: string;
  shopLocked: boolean;
  onChooseShop(shopId: string): void;
  deviceCode: string | null;
  onOpenOrders(): void;
  onOpenReport(): void;
  onOpenPrinterSettings(): void;
  // Beside the buttons, for a helper that needs one more (kept empty today).
  extra?: ReactNode;
}

export function TillHeader(props: TillHeaderProps) {
  return (
    <header className="flex h-14 shrink-0 items-center gap-3 border-b border-slate-200 bg-white px-3">
      <Link
        to="/dashboard"
        title="Retour au tableau de bord"
        aria-label="Retour au tableau de bord"
        className="rounded-lg px-2 py-1 text-lg text-slate-600 hover:bg-slate-100"
      >
        ←
      </Link>
      <span className="flex shrink-0 items-center gap-2">
        <img src="/logo.png" alt="Logo Orbeka" width={28} height={28} />
        <span className="hidden flex-col leading-tight lg:flex">
          <span className="font-semibold text-slate-900">Orbeka</span>
          <span className="text-xs text-slate-500">Point de vente</span>
        </span>
      </span>
      <button
        type="button"
        onClick={props.onOpenOrders}
        className="rounded-lg border border-slate-200 px-3 py-1.5 text-sm text-slate-700 hover:bg-slate-50"
      >
        Liste des commandes
      </button>
      {/* Its full name where the header has room; "Rapport" alone keeps the header on one
          line at 1280 pixels. */}
      <button
        type="button"
        onClick={props.onOpenReport}
        aria-label="Rapport de caisse"
        title="Rapport de caisse"
        className="rounded-lg border border-slate-200 px-3 py-1.5 text-sm whitespace-nowrap text-slate-700 hover:bg-slate-50"
      >
        Rapport<span className="hidden 2xl:inline"> de caisse</span>
      </button>
      <ShopPicker
        shops={props.shops}
        shopId={props.shopId}
        disabled={props.shopLocked}
        onChoose={props.onChooseShop}
      />
      <div className="ml-auto flex items-center gap-3">
        {props.deviceCode && (
          <span
            title="Code de cet appareil (présent dans les références de vente)"
            data-testid="device-code"
            className="rounded bg-slate-100 px-2 py-0.5 font-mono text-xs text-slate-600"
          >
            {props.deviceCode}
          </span>
        )}
        <NetworkIndicator />
        <button
          type="button"
          onClick={props.onOpenPrinterSettings}
          className="rounded-lg border border-slate-200 px-3 py-1.5 text-sm text-slate-700 hover:bg-slate-50"
        >
          Réglages de l&apos;imprimante
        </button>
        {props.extra}
        <SyncStatusBadge />
      </div>
    </header>
  );
}
