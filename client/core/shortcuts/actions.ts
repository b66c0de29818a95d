// The fixed set of keyboard actions: what each is called, where it is listed, the key it has
// unless the user changes it, the permission it needs, and what it does.

export type ShortcutGroup = 'General' | 'Create' | 'Navigate';

export type ShortcutOperation =
  { kind: 'palette' } | { kind: 'route'; name: string } | { kind: 'party-drawer' };

export interface ShortcutAction {
  id: string;
  label: string;
  group: ShortcutGroup;
  /** Canonical combination, or empty text for "no default". */
  defaultKeys: string;
  permission?: string;
  run: ShortcutOperation;
}

const route = (name: string): ShortcutOperation => ({ kind: 'route', name });

export const SHORTCUT_ACTIONS: readonly ShortcutAction[] = [
  { id: 'help', label: 'Help & All Commands', group: 'General', defaultKeys: 'F1', run: { kind: 'palette' } },
  {
    id: 'command-palette',
    label: 'Command Palette',
    group: 'General',
    defaultKeys: 'Ctrl+K',
    run: { kind: 'palette' },
  },
  {
    id: 'sales-invoice-new',
    label: 'New Sales Invoice',
    group: 'Create',
    defaultKeys: 'F2',
    permission: 'sales_invoices.create',
    run: route('sales-invoices-create'),
  },
  {
    id: 'quotation-new',
    label: 'New Quotation',
    group: 'Create',
    defaultKeys: 'F3',
    permission: 'quotations.create',
    run: route('sales-quotations-create'),
  },
  {
    id: 'sales-order-new',
    label: 'New Sales Order',
    group: 'Create',
    defaultKeys: 'F4',
    permission: 'sales_orders.create',
    run: route('sales-orders-create'),
  },
  {
    id: 'payment-in-new',
    label: 'New Payment In (Receipt)',
    group: 'Create',
    defaultKeys: 'F5',
    permission: 'payment_receipts.create',
    run: route('sales-payment-receipts-create'),
  },
  {
    id: 'party-new',
    label: 'New Party',
    group: 'Create',
    defaultKeys: 'F6',
    permission: 'parties.create',
    run: { kind: 'party-drawer' },
  },
  {
    id: 'purchase-bill-new',
    label: 'New Purchase Bill',
    group: 'Create',
    defaultKeys: 'F7',
    permission: 'purchase_invoices.create',
    run: route('purchase-invoices-create'),
  },
  {
    id: 'payment-out-new',
    label: 'New Payment Out (Bill Payment)',
    group: 'Create',
    defaultKeys: 'F9',
    permission: 'bill_payments.create',
    run: route('purchase-bill-payments-create'),
  },
  {
    id: 'pos-open',
    label: 'Open POS Terminal',
    group: 'Create',
    defaultKeys: 'Alt+P',
    permission: 'pos.create',
    run: route('pos'),
  },
  {
    id: 'go-dashboard',
    label: 'Go to Dashboard',
    group: 'Navigate',
    defaultKeys: '',
    permission: 'dashboard.view',
    run: route('home'),
  },
  {
    id: 'go-invoices',
    label: 'Go to Invoices',
    group: 'Navigate',
    defaultKeys: '',
    permission: 'sales_invoices.view',
    run: route('sales-invoices'),
  },
  {
    id: 'go-parties',
    label: 'Go to Parties',
    group: 'Navigate',
    defaultKeys: '',
    permission: 'parties.view',
    run: route('master-parties'),
  },
  {
    id: 'go-items',
    label: 'Go to Items',
    group: 'Navigate',
    defaultKeys: '',
    permission: 'items.view',
    run: route('inventory-items'),
  },
];

export const SHORTCUT_GROUPS: readonly ShortcutGroup[] = ['General', 'Create', 'Navigate'];
