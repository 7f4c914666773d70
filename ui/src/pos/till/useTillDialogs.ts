import { useState } from 'react';

export interface ClosedSession {
  openedAt: string | null;
  closedAt: number;
}

// Which of the till's dialogs and panels are open. The keyboard reads three of them: the
// camera and the new-customer form take the keys, the payment guards against scans.
export function useTillDialogs() {
  const [cameraOpen, setCameraOpen] = useState(false);
  const [paymentOpen, setPaymentOpen] = useState(false);
  const [newCustomerOpen, setNewCustomerOpen] = useState(false);
  const [ordersOpen, setOrdersOpen] = useState(false);
  const [printerSettingsOpen, setPrinterSettingsOpen] = useState(false);
  const [cartOpen, setCartOpen] = useState(false);
  // The history opened from the shift report on one sale.
  const [ordersSearch, setOrdersSearch] = useState<string | undefined>(undefined);
  const [reportOpen, setReportOpen] = useState(false);
  // A session closed here, whose report is offered until it is opened or dismissed.
  const [closedOffer, setClosedOffer] = useState(false);
  const [closedSession, setClosedSession] = useState<ClosedSession | null>(null);
  return {
    cameraOpen,
    setCameraOpen,
    paymentOpen,
    setPaymentOpen,
    newCustomerOpen,
    setNewCustomerOpen,
    ordersOpen,
    setOrdersOpen,
    printerSettingsOpen,
    setPrinterSettingsOpen,
    cartOpen,
    setCartOpen,
    ordersSearch,
    setOrdersSearch,
    reportOpen,
    setReportOpen,
    closedOffer,
    setClosedOffer,
    closedSession,
    setClosedSession,
  };
}
