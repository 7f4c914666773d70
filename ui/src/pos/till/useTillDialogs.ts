import { useState } from 'react';

// Which of the till's dialogs and panels are open. The keyboard reads three of them: the
// camera and the new-customer form take the keys, the payment guards against scans.
export function useTillDialogs() {
  const [cameraOpen, setCameraOpen] = useState(false);
  const [paymentOpen, setPaymentOpen] = useState(false);
  const [newCustomerOpen, setNewCustomerOpen] = useState(false);
  const [ordersOpen, setOrdersOpen] = useState(false);
  const [printerSettingsOpen, setPrinterSettingsOpen] = useState(false);
  const [cartOpen, setCartOpen] = useState(false);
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
  };
}
