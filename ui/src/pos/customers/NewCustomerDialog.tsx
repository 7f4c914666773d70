import { useState } from 'react';
import type { LocalDatabase } from '../../data/localDatabase';
import { failureText } from '../../lib/adminRequest';
import { DialogActions, DialogFrame, TextField } from '../../lib/ui';
import type { CartCustomer } from '../types';
import { createCustomer } from './customerStore';

export interface NewCustomerDialogProps {
  db: LocalDatabase;
  companyId: string;
  // Whether the till is online when the customer is written: the message says "hors ligne" only
  // when it is not.
  online: boolean;
  onClose(): void;
  // The new customer goes first in the till's list and into the cart.
  onCreated(customer: CartCustomer): void;
  showMessage(text: string): void;
  syncNow(): void;
}

// Mounted for one opening, so every field starts empty.
export function NewCustomerDialog({
  db,
  companyId,
  online,
  onClose,
  onCreated,
  showMessage,
  syncNow,
}: NewCustomerDialogProps) {
  const [name, setName] = useState('');
  const [phone, setPhone] = useState('');
  const [email, setEmail] = useState('');
  const [busy, setBusy] = useState(false);

  async function submit() {
    setBusy(true);
    try {
      const customer = await createCustomer(db, companyId, { name, email, phone });
      onCreated(customer);
      onClose();
      showMessage(online ? `${customer.name} ajouté.` : `${customer.name} ajouté hors ligne.`);
      syncNow();
    } catch (e) {
      showMessage(failureText(e, "Impossible d'ajouter le client."));
      setBusy(false);
    }
  }

  const field = (label: string, value: string, set: (v: string) => void, type = 'text') => (
    <TextField
      label={label}
      type={type}
      value={value}
      disabled={busy}
      onChange={(e) => set(e.target.value)}
    />
  );

  return (
    <DialogFrame
      open
      title="Nouveau client"
      description="Le client sera disponible immédiatement dans cette caisse."
      onClose={onClose}
      closable={!busy}
      footer={
        <DialogActions
          onCancel={onClose}
          confirmLabel="Ajouter"
          confirmDisabled={name.trim() === ''}
          busy={busy}
          onConfirm={() => void submit()}
        />
      }
    >
      <form
        className="flex flex-col gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          if (!busy && name.trim()) void submit();
        }}
      >
        {field('Nom', name, setName)}
        {field('Téléphone', phone, setPhone, 'tel')}
        {field('E-mail', email, setEmail, 'email')}
        <button type="submit" hidden />
      </form>
    </DialogFrame>
  );
}
