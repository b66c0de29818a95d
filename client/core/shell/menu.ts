// The sidebar menu as data. Icons are names from the icon set (resolved by SidebarNav);
// permissions are comma-separated and any one suffices.

export interface MenuChild {
  path: string;
  label: string;
  icon?: string;
  permission?: string;
  disabled?: boolean;
  badge?: string;
  requiresTax?: boolean;
  sectionLabel?: string;
  desktopOnly?: boolean;
}

export interface MenuItem extends MenuChild {
  type: 'item';
}

export interface MenuGroup {
  type: 'group';
  id: string;
  label: string;
  icon: string;
  children: MenuChild[];
}

export interface MenuSeparator {
  type: 'separator';
}

export type MenuEntry = MenuItem | MenuGroup | MenuSeparator;

const soon = { disabled: true, badge: 'Soon' } as const;
const sep: MenuSeparator = { type: 'separator' };

export const menu: MenuEntry[] = [
  { type: 'item', path: '/', label: 'Dashboard', icon: 'House', permission: 'dashboard.view' },
  sep,
  {
    type: 'group',
    id: 'sales',
    label: 'Sales',
    icon: 'Sell',
    children: [
      { path: '/sales/quotations', label: 'Quotations', icon: 'Document', permission: 'quotations.view' },
      { path: '/sales/orders', label: 'Orders', icon: 'List', permission: 'sales_orders.view' },
      { path: '/sales/invoices', label: 'Invoices', icon: 'Tickets', permission: 'sales_invoices.view' },
      { path: '/sales/returns', label: 'Returns', icon: 'RefreshLeft', permission: 'sales_returns.view' },
      {
        path: '/sales/payment-receipts',
        label: 'Receipts',
        icon: 'Money',
        permission: 'payment_receipts.view',
      },
      { path: '/sales/credit-notes', label: 'Credit Notes', icon: 'Memo', permission: 'credit_notes.view' },
    ],
  },
  {
    type: 'group',
    id: 'pos',
    label: 'POS',
    icon: 'Monitor',
    children: [
      { path: '/pos/invoices', label: 'POS Invoices', icon: 'Tickets', permission: 'pos.view' },
      { path: '/pos/day-close', label: 'POS Day Close', icon: 'Finished', permission: 'pos.convert' },
      { path: '/pos/shifts', label: 'POS Shifts', icon: 'Timer', permission: 'pos.view' },
    ],
  },
  { type: 'item', path: '/deliveries', label: 'Deliveries', icon: 'Van', permission: 'deliveries.view' },
  {
    type: 'item',
    path: '/sales/approvals',
    label: 'Approvals',
    icon: 'CircleCheck',
    permission: 'payment_receipts.approve,sales_returns.approve',
  },
  {
    type: 'group',
    id: 'purchase',
    label: 'Purchase',
    icon: 'ShoppingCart',
    children: [
      { path: '/purchase/orders', label: 'Orders', icon: 'List', permission: 'purchase_orders.view' },
      {
        path: '/purchase/invoices',
        label: 'Invoices',
        icon: 'Tickets',
        permission: 'purchase_invoices.view',
      },
      {
        path: '/purchase/returns',
        label: 'Returns',
        icon: 'RefreshLeft',
        permission: 'purchase_returns.view',
      },
      {
        path: '/purchase/bill-payments',
        label: 'Bill Payments',
        icon: 'Wallet',
        permission: 'bill_payments.view',
      },
      { path: '/purchase/debit-notes', label: 'Debit Notes', icon: 'Memo', permission: 'debit_notes.view' },
    ],
  },
  {
    type: 'group',
    id: 'inventory',
    label: 'Inventory',
    icon: 'Box',
    children: [
      { path: '/inventory/items', label: 'Items', icon: 'Goods', permission: 'items.view' },
      { path: '/inventory/stock', label: 'Stock', icon: 'Histogram', permission: 'stock.view' },
      { path: '/inventory/replenishment', label: 'Replenishment', icon: 'Refresh', permission: 'stock.view' },
    ],
  },
  {
    type: 'group',
    id: 'store',
    label: 'Store',
    icon: 'Shop',
    children: [
      { path: '/store/customers', label: 'Customers', icon: 'User', permission: 'store.view' },
      { path: '/store/items', label: 'Items', icon: 'Goods', permission: 'store.view' },
      { path: '/store/online-orders', label: 'Online Orders', icon: 'ShoppingBag', permission: 'store.view' },
      { path: '/store/settings', label: 'Settings', icon: 'Setting', permission: 'store.settings' },
    ],
  },
  sep,
  {
    type: 'group',
    id: 'accounting',
    label: 'Accounting',
    icon: 'Notebook',
    children: [
      { path: '/accounting/journal-entries', label: 'Journal Entries', icon: 'Notebook', ...soon },
      { path: '/accounting/contra-entries', label: 'Contra Entries', icon: 'Switch', ...soon },
      { path: '/accounting/bank-reconciliation', label: 'Bank Reconciliation', icon: 'CreditCard', ...soon },
      { path: '/expenses', label: 'Expenses', icon: 'Coin', permission: 'expenses.view' },
      { path: '/cheques', label: 'Cheque Register', icon: 'Postcard', permission: 'cheques.view' },
    ],
  },
  {
    type: 'group',
    id: 'reports',
    label: 'Reports',
    icon: 'DataAnalysis',
    children: [
      {
        path: '/reports/sales-register',
        label: 'Sales Register',
        icon: 'Document',
        permission: 'sales_register.view',
      },
      {
        path: '/reports/sales-summary',
        label: 'Sales Summary',
        icon: 'PieChart',
        permission: 'sales_register.view',
      },
      {
        path: '/reports/purchase-register',
        label: 'Purchase Register',
        icon: 'Document',
        permission: 'purchase_register.view',
      },
      {
        path: '/reports/purchase-summary',
        label: 'Purchase Summary',
        icon: 'PieChart',
        permission: 'purchase_register.view',
      },
      {
        path: '/reports/receipt-register',
        label: 'Receipt Register',
        icon: 'Money',
        permission: 'party_ledger.view',
      },
      {
        path: '/reports/payment-register',
        label: 'Payment Register',
        icon: 'Wallet',
        permission: 'party_ledger.view',
      },
      {
        path: '/reports/stock-ledger',
        label: 'Stock Ledger',
        icon: 'Box',
        permission: 'stock_ledger.view',
        sectionLabel: 'Ledgers',
      },
      {
        path: '/reports/accounts-ledger',
        label: 'Accounts Ledger',
        icon: 'Notebook',
        permission: 'accounts_ledger.view',
        sectionLabel: 'Ledgers',
      },
      {
        path: '/reports/party-ledger',
        label: 'Party Ledger',
        icon: 'User',
        permission: 'party_ledger.view',
        sectionLabel: 'Ledgers',
      },
      {
        path: '/reports/profit-loss',
        label: 'Profit & Loss',
        icon: 'TrendCharts',
        permission: 'profit_loss.view',
        sectionLabel: 'Ledgers',
      },
      {
        path: '/tax/returns',
        label: 'GST Register',
        icon: 'Files',
        permission: 'gst_reports.view',
        requiresTax: true,
        sectionLabel: 'GST & Tax',
      },
      {
        path: '/tax/analysis',
        label: 'Tax Analysis',
        icon: 'DataLine',
        permission: 'gst_reports.view',
        requiresTax: true,
        sectionLabel: 'GST & Tax',
      },
      {
        path: '/tax/tds-tcs',
        label: 'TDS / TCS',
        icon: 'Discount',
        permission: 'tcs_tds.view',
        requiresTax: true,
        sectionLabel: 'GST & Tax',
      },
    ],
  },
  sep,
  {
    type: 'group',
    id: 'communication',
    label: 'Communication',
    icon: 'ChatDotRound',
    children: [
      {
        path: '/communications/broadcasts',
        label: 'Broadcasts',
        icon: 'Promotion',
        permission: 'broadcasts.view',
        ...soon,
      },
      { path: '/communications/reminders', label: 'Reminders', icon: 'Bell', permission: 'reminders.view' },
      { path: '/communications/promotions', label: 'Promotions', icon: 'Present', ...soon },
      { path: '/communications/report', label: 'Report', icon: 'Document', permission: 'admin.settings' },
      { path: '/communications/settings', label: 'Settings', icon: 'Setting', permission: 'admin.settings' },
    ],
  },
  {
    type: 'group',
    id: 'master',
    label: 'Master Data',
    icon: 'Collection',
    children: [
      { path: '/master/parties', label: 'Parties', icon: 'User', permission: 'parties.view' },
      { path: '/master/warehouses', label: 'Warehouses', icon: 'House', permission: 'warehouses.view' },
      { path: '/master/taxes', label: 'Taxes', icon: 'Discount', permission: 'taxes.view' },
      { path: '/master/units', label: 'Item Units', icon: 'Odometer', permission: 'units.view' },
      {
        path: '/master/item-categories',
        label: 'Item Categories',
        icon: 'Folder',
        permission: 'item_categories.view',
      },
      {
        path: '/master/item-companies',
        label: 'Item Companies',
        icon: 'OfficeBuilding',
        permission: 'item_companies.view',
      },
      {
        path: '/master/price-categories',
        label: 'Price Categories',
        icon: 'PriceTag',
        permission: 'price_categories.view',
      },
      {
        path: '/master/payment-methods',
        label: 'Payment Methods',
        icon: 'CreditCard',
        permission: 'payment_methods.view',
      },
      { path: '/master/routes', label: 'Routes', icon: 'Guide', permission: 'routes.view' },
      { path: '/master/transporters', label: 'Transporters', icon: 'Van', permission: 'transporters.view' },
    ],
  },
  sep,
  {
    type: 'group',
    id: 'administration',
    label: 'Administration',
    icon: 'Management',
    children: [
      {
        path: '/admin/user-management',
        label: 'User Management',
        icon: 'UserFilled',
        permission: 'admin.access',
      },
      {
        path: '/admin/activity-logs',
        label: 'Activity Log',
        icon: 'Clock',
        permission: 'activity_logs.view',
      },
      {
        path: '/admin/document-sequences',
        label: 'Document Sequences',
        icon: 'Sort',
        permission: 'admin.access',
      },
    ],
  },
  {
    type: 'group',
    id: 'hr',
    label: 'HR & Payroll',
    icon: 'Avatar',
    children: [
      {
        path: '/hr/shift-schedule',
        label: 'Shift Schedule',
        icon: 'Calendar',
        permission: 'pos.schedule_manage',
      },
      { path: '/hr/attendance', label: 'Attendance', icon: 'Stopwatch', permission: 'admin.access', ...soon },
      { path: '/hr/employees', label: 'Employees', icon: 'User', permission: 'admin.access', ...soon },
      { path: '/hr/payroll', label: 'Payroll', icon: 'Money', permission: 'admin.access', ...soon },
    ],
  },
  {
    type: 'group',
    id: 'settings',
    label: 'Settings',
    icon: 'Setting',
    children: [
      {
        path: '/settings/general',
        label: 'General Settings',
        icon: 'Tools',
        permission: 'admin.settings,lock_financial_year,bypass_fy_lock,platform.manage_settings',
      },
      { path: '/settings/print', label: 'Print Settings', icon: 'Printer', permission: 'admin.settings' },
      { path: '/settings/shortcuts', label: 'Keyboard Shortcuts', icon: 'Key', desktopOnly: true },
    ],
  },
];
