import { useCallback } from 'react';
import { useAnalytics, type Analytics, type AnalyticsProperties } from '../session';

export type PosEvent =
  | 'pos_session_opened'
  | 'pos_cart_item_added'
  | 'pos_checkout_started'
  | 'pos_payment_method_selected'
  | 'pos_sale_completed'
  | 'pos_sale_cancelled';

// The analytics facility drops events while nobody is identified; the till reports regardless.
export function reportPosEvent(
  analytics: Pick<Analytics, 'capture'>,
  event: PosEvent,
  properties: AnalyticsProperties,
): void {
  analytics.capture(event, properties);
}

export type PosReporter = (event: PosEvent, properties: AnalyticsProperties) => void;

export function usePosReporter(): PosReporter {
  const analytics = useAnalytics();
  return useCallback(
    (event: PosEvent, properties: AnalyticsProperties) =>
      reportPosEvent(analytics, event, properties),
    [analytics],
  );
}
