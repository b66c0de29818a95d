// The route table as data. Page paths name files under client/pages (without ".vue"); pages.ts
// turns them into lazily loaded components, so nothing here pulls a screen into the entry chunk.

export interface RouteRow {
  path: string;
  name: string;
  /** Page source path under client/pages, e.g. "sales/invoices/FormPage". */
  page: string;
  title?: string;
  requiresAuth?: boolean;
  guestOnly?: boolean;
  /** Comma-separated permission names; any one admits the user. */
  permission?: string;
  /** The sidebar collapses to its icon rail while this route is open. */
  fullPage?: boolean;
  /** The route never gets a workspace tab. */
  noTab?: boolean;
  tabTitle?: string;
}

export interface RedirectRow {
  path: string;
  redirect: string;
}

export const DASHBOARD_PAGE = 'dashboard/IndexPage';

/** Routes outside the shell. The shell ("/") and the not-found route are added by the router. */
export const topRoutes: RouteRow[] = [
  { path: '/login', name: 'login', page: 'auth/LoginPage', guestOnly: true, requiresAuth: false },
  {
    path: '/password/reset',
    name: 'password-reset',
    page: 'auth/ResetPasswordPage',
    guestOnly: true,
    requiresAuth: false,
  },
  { path: '/invite/accept', name: 'invite-accept', page: 'auth/InviteAcceptPage', requiresAuth: false },
  {
    path: '/pos',
    name: 'pos',
    page: 'sales/pos/PosPage',
    requiresAuth: true,
    title: 'POS Terminal',
    permission: 'pos.create',
  },
  { path: '/error', name: 'error', page: 'errors/ErrorPage', requiresAuth: false },
  {
    path: '/reports/print-preview',
    name: 'report-print-preview',
    page: 'reports/print-preview/IndexPage',
    requiresAuth: true,
    title: 'Print Preview',
  },
  {
    path: '/print/bulk-preview',
    name: 'bulk-print-preview',
    page: 'print/BulkPreviewPage',
    requiresAuth: true,
    title: 'Bulk Print Preview',
  },
];

export const redirects: RedirectRow[] = [
  { path: '/settings', redirect: '/settings/profile' },
  { path: '/profile', redirect: '/settings/profile' },
  { path: '/profile/sessions', redirect: '/settings/profile?tab=sessions' },
  { path: '/admin/settings', redirect: '/settings/general' },
];

export const notFoundRoute: RouteRow = {
  path: '/:pathMatch(.*)*',
  name: 'not-found',
  page: 'errors/NotFoundPage',
  requiresAuth: false,
};

type Row = [path: string, name: string, title: string, page: string, extra?: Partial<RouteRow>];

const FULL: Partial<RouteRow> = { fullPage: true };
const NO_TAB: Partial<RouteRow> = { noTab: true };
const perm = (permission: string, more: Partial<RouteRow> = {}): Partial<RouteRow> => ({
  permission,
  ...more,
});

// Child routes of the shell; every one requires a session.
const shellRows: Row[] = [
  ['/', 'home', 'Home', DASHBOARD_PAGE],
  ['/settings/profile', 'settings-profile', 'Profile', 'settings/profile/IndexPage'],
  [
    '/settings/general',
    'settings-general',
    'General Settings',
    'settings/general/IndexPage',
    perm('admin.settings,lock_financial_year,bypass_fy_lock,platform.manage_settings'),
  ],
  ['/settings/print', 'settings-print', 'Print Settings', 'settings/print/IndexPage', perm('admin.settings')],
  ['/settings/printer', 'settings-printer', 'Printer', 'settings/printer/IndexPage'],
  ['/settings/shortcuts', 'settings-shortcuts', 'Keyboard Shortcuts', 'settings/shortcuts/IndexPage'],
  [
    '/bulk-print',
    'bulk-print',
    'Bulk Print',
    'print/IndexPage',
    perm('sales_invoices.print,purchase_invoices.print'),
  ],
  [
    '/communications/broadcasts',
    'communications-broadcasts',
    'Broadcasts',
    'communications/broadcasts/IndexPage',
    perm('broadcasts.view'),
  ],
  [
    '/communications/broadcasts/:id/report',
    'communications-broadcast-report',
    'Broadcast Report',
    'communications/broadcasts/ReportPage',
    perm('broadcasts.view'),
  ],
  [
    '/communications/reminders',
    'communications-reminders',
    'Reminders',
    'communications/reminders/IndexPage',
    perm('reminders.view'),
  ],
  [
    '/communications/report',
    'communications-report',
    'Report',
    'communications/report/IndexPage',
    perm('admin.settings'),
  ],
  [
    '/communications/settings',
    'communications-settings',
    'Communication Settings',
    'settings/communication/IndexPage',
    perm('admin.settings'),
  ],
  [
    '/store/customers',
    'store-customers',
    'Store Customers',
    'store/customers/IndexPage',
    perm('customers.view'),
  ],
  ['/store/items', 'store-items', 'Store Items', 'store/items/IndexPage'],
  ['/store/settings', 'store-settings', 'Store Settings', 'store/settings/IndexPage'],
  ['/store/online-orders', 'store-online-orders', 'Online Orders', 'store/online-orders/IndexPage'],
  ['/admin/user-management', 'admin-user-management', 'User Management', 'admin/user-management/IndexPage'],
  [
    '/admin/activity-logs',
    'admin-activity-logs',
    'Activity Log',
    'admin/audit-logs/IndexPage',
    perm('activity_logs.view'),
  ],
  [
    '/admin/document-sequences',
    'admin-document-sequences',
    'Document Sequences',
    'admin/document-sequences/IndexPage',
  ],
  [
    '/master/price-categories',
    'master-price-categories',
    'Price Categories',
    'master/price-categories/IndexPage',
  ],
  ['/master/routes', 'master-routes', 'Routes', 'master/routes/IndexPage'],
  ['/master/transporters', 'master-transporters', 'Transporters', 'master/transporters/IndexPage'],
  [
    '/master/payment-methods',
    'master-payment-methods',
    'Payment Methods',
    'master/payment-methods/IndexPage',
  ],
  [
    '/master/item-categories',
    'master-item-categories',
    'Item Categories',
    'master/item-categories/IndexPage',
  ],
  ['/master/item-companies', 'master-item-companies', 'Item Companies', 'master/item-companies/IndexPage'],
  ['/master/units', 'master-units', 'Units', 'master/units/IndexPage'],
  ['/master/taxes', 'master-taxes', 'Taxes', 'master/taxes/IndexPage'],
  ['/master/parties', 'master-parties', 'Parties', 'master/parties/IndexPage'],
  ['/master/warehouses', 'master-warehouses', 'Warehouses', 'master/warehouses/IndexPage'],
  [
    '/master/variant-attributes',
    'master-variant-attributes',
    'Variant Attributes',
    'master/variant-attributes/IndexPage',
  ],
  ['/inventory/items', 'inventory-items', 'Items', 'inventory/items/IndexPage'],
  ['/inventory/stock', 'inventory-stock', 'Stock', 'inventory/stock/IndexPage'],
  ['/sales/invoices', 'sales-invoices', 'Sales Invoices', 'sales/invoices/IndexPage'],
  ['/sales/invoices/create', 'sales-invoices-create', 'New Sales Invoice', 'sales/invoices/FormPage', FULL],
  ['/sales/invoices/:id/edit', 'sales-invoices-edit', 'Edit Sales Invoice', 'sales/invoices/FormPage', FULL],
  ['/sales/orders', 'sales-orders', 'Sales Orders', 'sales/orders/IndexPage'],
  ['/sales/orders/create', 'sales-orders-create', 'New Sales Order', 'sales/orders/FormPage', FULL],
  ['/sales/orders/:id/edit', 'sales-orders-edit', 'Edit Sales Order', 'sales/orders/FormPage', FULL],
  ['/sales/quotations', 'sales-quotations', 'Quotations', 'sales/quotations/IndexPage'],
  ['/sales/quotations/create', 'sales-quotations-create', 'New Quotation', 'sales/quotations/FormPage', FULL],
  [
    '/sales/quotations/:id/edit',
    'sales-quotations-edit',
    'Edit Quotation',
    'sales/quotations/FormPage',
    FULL,
  ],
  [
    '/sales/payment-receipts',
    'sales-payment-receipts',
    'Payment Receipts',
    'sales/payment-receipts/IndexPage',
  ],
  [
    '/sales/payment-receipts/create',
    'sales-payment-receipts-create',
    'New Payment Receipt',
    'sales/payment-receipts/FormPage',
    FULL,
  ],
  [
    '/sales/payment-receipts/:id/edit',
    'sales-payment-receipts-edit',
    'Edit Payment Receipt',
    'sales/payment-receipts/FormPage',
    FULL,
  ],
  ['/sales/returns', 'sales-returns', 'Sales Returns', 'sales/returns/IndexPage'],
  ['/sales/returns/create', 'sales-returns-create', 'New Sales Return', 'sales/returns/FormPage', FULL],
  ['/sales/returns/:id/edit', 'sales-returns-edit', 'Edit Sales Return', 'sales/returns/FormPage', FULL],
  ['/sales/credit-notes', 'sales-credit-notes', 'Credit Notes', 'sales/credit-notes/IndexPage'],
  [
    '/sales/credit-notes/create',
    'sales-credit-notes-create',
    'New Credit Note',
    'sales/credit-notes/FormPage',
    FULL,
  ],
  [
    '/sales/credit-notes/:id/edit',
    'sales-credit-notes-edit',
    'Edit Credit Note',
    'sales/credit-notes/FormPage',
    FULL,
  ],
  ['/pos/invoices', 'sales-pos-invoices', 'POS Invoices', 'sales/pos-invoices/IndexPage'],
  [
    '/pos/day-close',
    'sales-pos-day-close',
    'POS Day Close',
    'sales/pos-invoices/DayClosePage',
    perm('pos.view'),
  ],
  ['/pos/shifts', 'sales-pos-shifts', 'POS Shifts', 'sales/pos-shifts/IndexPage', perm('pos.view')],
  [
    '/hr/shift-schedule',
    'pos-shift-schedule',
    'Shift Schedule',
    'pos/ShiftSchedulePage',
    perm('pos.schedule_manage'),
  ],
  [
    '/sales/approvals',
    'sales-approvals',
    'Approvals',
    'sales/approvals/IndexPage',
    perm('payment_receipts.approve,sales_returns.approve'),
  ],
  [
    '/pos/invoices/create',
    'sales-pos-invoices-create',
    'New POS Invoice',
    'sales/pos-invoices/FormPage',
    NO_TAB,
  ],
  [
    '/pos/invoices/:id/edit',
    'sales-pos-invoices-edit',
    'Edit POS Invoice',
    'sales/pos-invoices/FormPage',
    NO_TAB,
  ],
  ['/cheques', 'cheques', 'Cheque Register', 'cheques/IndexPage'],
  ['/purchase/orders', 'purchase-orders', 'Purchase Orders', 'purchase/orders/IndexPage'],
  [
    '/purchase/orders/create',
    'purchase-orders-create',
    'New Purchase Order',
    'purchase/orders/FormPage',
    FULL,
  ],
  [
    '/purchase/orders/:id/edit',
    'purchase-orders-edit',
    'Edit Purchase Order',
    'purchase/orders/FormPage',
    FULL,
  ],
  ['/purchase/invoices', 'purchase-invoices', 'Purchase Invoices', 'purchase/invoices/IndexPage'],
  [
    '/purchase/invoices/create',
    'purchase-invoices-create',
    'New Purchase Invoice',
    'purchase/invoices/FormPage',
    FULL,
  ],
  [
    '/purchase/invoices/:id/edit',
    'purchase-invoices-edit',
    'Edit Purchase Invoice',
    'purchase/invoices/FormPage',
    FULL,
  ],
  ['/purchase/returns', 'purchase-returns', 'Purchase Returns', 'purchase/returns/IndexPage'],
  [
    '/purchase/returns/create',
    'purchase-returns-create',
    'New Purchase Return',
    'purchase/returns/FormPage',
    FULL,
  ],
  [
    '/purchase/returns/:id/edit',
    'purchase-returns-edit',
    'Edit Purchase Return',
    'purchase/returns/FormPage',
    FULL,
  ],
  ['/purchase/bill-payments', 'purchase-bill-payments', 'Bill Payments', 'purchase/bill-payments/IndexPage'],
  [
    '/purchase/bill-payments/create',
    'purchase-bill-payments-create',
    'New Bill Payment',
    'purchase/bill-payments/FormPage',
    FULL,
  ],
  [
    '/purchase/bill-payments/:id/edit',
    'purchase-bill-payments-edit',
    'Edit Bill Payment',
    'purchase/bill-payments/FormPage',
    FULL,
  ],
  ['/purchase/debit-notes', 'purchase-debit-notes', 'Debit Notes', 'purchase/debit-notes/IndexPage'],
  [
    '/purchase/debit-notes/create',
    'purchase-debit-notes-create',
    'New Debit Note',
    'purchase/debit-notes/FormPage',
    FULL,
  ],
  [
    '/purchase/debit-notes/:id/edit',
    'purchase-debit-notes-edit',
    'Edit Debit Note',
    'purchase/debit-notes/FormPage',
    FULL,
  ],
  [
    '/inventory/replenishment',
    'inventory-replenishment',
    'Replenishment Queue',
    'inventory/replenishment/IndexPage',
  ],
  [
    '/accounting/journal-entries',
    'accounting-journal-entries',
    'Journal Entries',
    'accounting/journal-entries/IndexPage',
  ],
  [
    '/accounting/journal-entries/create',
    'accounting-journal-entries-create',
    'New Journal Entry',
    'accounting/journal-entries/CreatePage',
  ],
  [
    '/accounting/journal-entries/:id',
    'accounting-journal-entries-show',
    'Journal Entry',
    'accounting/journal-entries/ShowPage',
  ],
  [
    '/accounting/contra-entries',
    'accounting-contra-entries',
    'Contra Entries',
    'accounting/contra-entries/IndexPage',
  ],
  [
    '/accounting/contra-entries/:id',
    'accounting-contra-entries-show',
    'Contra Entry',
    'accounting/contra-entries/ShowPage',
  ],
  [
    '/accounting/bank-reconciliation',
    'accounting-bank-reconciliation',
    'Bank Reconciliation',
    'accounting/bank-reconciliation/IndexPage',
  ],
  [
    '/accounting/bank-reconciliation/:id',
    'accounting-bank-reconciliation-show',
    'Bank Reconciliation',
    'accounting/bank-reconciliation/ShowPage',
  ],
  ['/expenses', 'expenses', 'Expenses', 'expenses/IndexPage'],
  ['/deliveries', 'deliveries', 'Deliveries', 'deliveries/IndexPage', perm('deliveries.view')],
  [
    '/reports/accounts-ledger',
    'reports-accounts-ledger',
    'Accounts Ledger',
    'reports/accounts-ledger/IndexPage',
  ],
  ['/reports/party-ledger', 'reports-party-ledger', 'Party Ledger', 'reports/party-ledger/IndexPage'],
  ['/reports/stock-ledger', 'reports-stock-ledger', 'Stock Ledger', 'reports/stock-ledger/IndexPage'],
  ['/reports/sales-register', 'reports-sales-register', 'Sales Register', 'reports/sales-register/IndexPage'],
  ['/reports/sales-summary', 'reports-sales-summary', 'Sales Summary', 'reports/sales-summary/IndexPage'],
  [
    '/reports/purchase-register',
    'reports-purchase-register',
    'Purchase Register',
    'reports/purchase-register/IndexPage',
  ],
  [
    '/reports/purchase-summary',
    'reports-purchase-summary',
    'Purchase Summary',
    'reports/purchase-summary/IndexPage',
  ],
  ['/reports/profit-loss', 'reports-profit-loss', 'Profit & Loss', 'reports/profit-loss/IndexPage', FULL],
  [
    '/reports/receipt-register',
    'reports-receipt-register',
    'Receipt Register',
    'reports/payment-register/sales/IndexPage',
  ],
  [
    '/reports/payment-register',
    'reports-payment-register',
    'Payment Register',
    'reports/payment-register/purchase/IndexPage',
  ],
  ['/tax/returns', 'tax-returns', 'GST Register', 'tax/returns/IndexPage'],
  ['/tax/analysis', 'tax-analysis', 'Tax Analysis', 'tax/analysis/IndexPage'],
  ['/tax/tds-tcs', 'tax-tds-tcs', 'TDS / TCS', 'tax/tds-tcs/IndexPage'],
];

export const shellRoutes: RouteRow[] = shellRows.map(([path, name, title, page, extra]) => ({
  path,
  name,
  title,
  page,
  requiresAuth: true,
  ...extra,
}));

/** Every page source path the table names: a missing file for one of these is a screen not built yet. */
export const knownPages: ReadonlySet<string> = new Set(
  [...topRoutes, ...shellRoutes, notFoundRoute].map((r) => r.page),
);
