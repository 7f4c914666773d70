import { useState } from 'react';
import type { LocalDatabase } from '../../data';
import { errorText, invoke } from '../../lib/bridge';
import { Button, DialogFrame } from '../../lib/ui';
import { dispatchDocument, type PrintLine } from '../../printing';
import { reportPrint } from '../../printing/printMessages';
import { formatReceiptAmount } from '../../printing/receiptFormat';
import { formatMoney } from '../money';
import type { Shop } from '../types';
import { localDay } from './period';
import { csvFileName, reportCsv } from './reportCsv';
import { reportDocument } from './reportDocument';
import { listReportSales } from './shiftReport';
import { useShiftReport, type ShiftReportInput } from './useShiftReport';

export const REPORT_EXPORTED = 'Rapport exporté.';
export const REPORT_NOT_EXPORTED = 'Impossible d’exporter le rapport.';

export interface ShiftReportDialogProps extends Omit<ShiftReportInput, 'shopId'> {
  onClose(): void;
  db: LocalDatabase | null;
  shop: Shop | null;
  companyName: string | null;
  // Opens the order history on one sale.
  onOpenInHistory(reference: string): void;
}

function LineView({ line }: { line: PrintLine }) {
  switch (line.kind) {
    case 'heading':
      return <p className="text-center text-lg font-bold">{line.text}</p>;
    case 'center':
      return <p className={`text-center ${line.bold ? 'font-semibold' : ''}`}>{line.text}</p>;
    case 'text':
      return <p className={line.bold ? 'font-semibold' : ''}>{line.text}</p>;
    case 'row':
      return (
        <p className={`flex justify-between gap-3 ${line.bold ? 'font-semibold' : ''}`}>
          <span className="min-w-0 break-words">{line.left}</span>
          <span className="shrink-0 text-right">{line.right}</span>
        </p>
      );
    case 'rule':
      return <hr className="my-1 border-dashed border-slate-300" />;
    case 'feed':
      return <div className="h-2" />;
  }
}

export function ShiftReportDialog(props: ShiftReportDialogProps) {
  const { shop } = props;
  const state = useShiftReport({ ...props, shopId: shop?.id ?? '' });
  const { report, period, scope } = state;
  const [busy, setBusy] = useState<'print' | 'export' | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [noticeFor, setNoticeFor] = useState(props.open);
  if (noticeFor !== props.open) {
    setNoticeFor(props.open);
    setNotice(null);
  }

  const header = {
    shopName: shop?.name ?? 'Orbeka',
    companyName: props.companyName,
    deviceCode: props.deviceCode,
  };
  const currency = shop?.currencyName ?? '';
  const onScreen =
    report && period
      ? reportDocument(report, period, { ...header, printedAt: state.readAt }, (amount) =>
          formatMoney(amount, currency),
        )
      : null;

  const print = async () => {
    if (!report || !period) return;
    setBusy('print');
    setNotice(null);
    try {
      // Printed as of now, with the receipt's amount form.
      const paper = reportDocument(report, period, { ...header, printedAt: Date.now() }, (a) =>
        formatReceiptAmount(a, currency),
      );
      await reportPrint(() => dispatchDocument(paper), `report ${paper.title}`, setNotice);
    } finally {
      setBusy(null);
    }
  };

  const exportCsv = async () => {
    if (!props.db || !scope) return;
    setBusy('export');
    setNotice(null);
    try {
      const sales = await listReportSales(props.db, scope);
      // Where it goes is the person's choice, in the host's dialog.
      const { saved } = await invoke('save_file', {
        suggestedName: csvFileName(props.deviceCode, scope.from),
        content: reportCsv(sales),
      });
      if (saved) setNotice(REPORT_EXPORTED);
    } catch (e) {
      console.error(`[pos] report export failed: ${errorText(e)}`);
      setNotice(REPORT_NOT_EXPORTED);
    } finally {
      setBusy(null);
    }
  };

  const unsent = report ? [...report.pending, ...report.failed, ...report.held] : [];
  const today = localDay(state.readAt);
  const current = state.choice.kind === 'current';
  const chip = (selected: boolean) =>
    `min-h-11 rounded-lg border px-3 text-sm ${
      selected
        ? 'border-orange-500 bg-orange-50 font-semibold text-orange-700'
        : 'border-slate-300 text-slate-700 hover:bg-slate-50'
    }`;

  return (
    <DialogFrame
      open={props.open}
      onClose={props.onClose}
      closable={busy === null}
      title="Rapport de caisse"
      description="Ventes de cette caisse sur la période, lues dans ses propres données."
      footer={
        <>
          <Button onClick={props.onClose}>Fermer</Button>
          <Button
            disabled={!report || busy !== null}
            aria-busy={busy === 'export'}
            onClick={() => void exportCsv()}
          >
            Exporter (CSV)
          </Button>
          <Button
            variant="primary"
            disabled={!report || busy !== null}
            aria-busy={busy === 'print'}
            onClick={() => void print()}
          >
            Imprimer
          </Button>
        </>
      }
    >
      <div className="flex flex-wrap items-end gap-2" role="group" aria-label="Période">
        <button
          type="button"
          aria-pressed={current}
          className={chip(current)}
          onClick={() => state.setChoice({ kind: 'current' })}
        >
          {props.cashControl && props.sessionOpenedAt ? 'Session en cours' : 'Aujourd’hui'}
        </button>
        {props.closedSession && (
          <button
            type="button"
            aria-pressed={state.choice.kind === 'closed'}
            className={chip(state.choice.kind === 'closed')}
            onClick={() => state.setChoice({ kind: 'closed', ...props.closedSession! })}
          >
            Session clôturée
          </button>
        )}
        <label className="flex flex-col gap-1 text-xs text-slate-600">
          Autre jour
          <input
            type="date"
            max={today}
            value={state.choice.kind === 'day' ? state.choice.day : ''}
            onChange={(e) =>
              e.target.value
                ? state.setChoice({ kind: 'day', day: e.target.value })
                : state.setChoice({ kind: 'current' })
            }
            className="min-h-11 rounded-lg border border-slate-300 px-3 text-sm text-slate-800"
          />
        </label>
      </div>
      <div
        data-testid="shift-report"
        aria-busy={state.loading}
        className="rounded-lg border border-slate-200 bg-white p-4 font-mono text-sm text-slate-900 shadow-inner"
      >
        {onScreen ? (
          onScreen.lines.map((line, i) => <LineView key={i} line={line} />)
        ) : (
          <p className="py-6 text-center text-slate-500">
            {state.failed
              ? 'Impossible de lire le rapport de caisse.'
              : period
                ? 'Chargement du rapport…'
                : 'Choisissez un jour passé.'}
          </p>
        )}
      </div>
      {unsent.length > 0 && (
        <div className="flex flex-col gap-2">
          <p className="text-sm text-slate-700">Ouvrir dans l’historique :</p>
          <div className="flex flex-wrap gap-2">
            {unsent.map((sale) => (
              <Button
                key={sale.reference}

                aria-label={`Ouvrir ${sale.reference} dans l’historique`}
                onClick={() => props.onOpenInHistory(sale.reference)}
              >
                {sale.reference}
              </Button>
            ))}
          </div>
        </div>
      )}
      {notice && (
        <p role="status" className="text-sm text-slate-700">
          {notice}
        </p>
      )}
    </DialogFrame>
  );
}
