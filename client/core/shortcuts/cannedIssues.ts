// Ready-made reports the issue form offers, so that a common problem takes two clicks to describe.
// Bug reports are offered by the screen the user is on; suggestions and feature requests are the
// same everywhere.
import type { TicketType } from './support';

export interface CannedIssue {
  label: string;
  subject: string;
  message: string;
}

const issue = (label: string, subject: string, message: string): CannedIssue => ({ label, subject, message });

const SUGGESTIONS: CannedIssue[] = [
  issue(
    'Simpler screen',
    'Make this screen simpler',
    'This screen shows more than I need. It would be easier to use if ',
  ),
  issue(
    'Better wording',
    'Clearer wording',
    'The text on this screen is hard to understand. It would be clearer to say ',
  ),
  issue('Faster workflow', 'Fewer steps for a common task', 'I do this often and it takes too many steps: '),
  issue('More shortcuts', 'More keyboard shortcuts', 'I would like a keyboard shortcut for '),
  issue('Report layout', 'Improve a report layout', 'The report would be more useful if it showed '),
];

const FEATURES: CannedIssue[] = [
  issue('New report', 'New report request', 'I need a report that shows '),
  issue('Export format', 'Another export format', 'I would like to export this data as '),
  issue('Integration', 'Connect with another tool', 'Please add a connection with '),
  issue('Mobile access', 'Use this on a phone', 'I would like to do this on my phone: '),
  issue('Bulk action', 'Bulk action request', 'I would like to change many records at once: '),
];

const GENERIC_BUGS: CannedIssue[] = [
  issue('Page not loading', 'Page not loading', 'This page does not load or stays blank.'),
  issue(
    'Button not responding',
    'Button not responding',
    'A button on this page does nothing when I click it: ',
  ),
  issue(
    'Wrong data showing',
    'Wrong data showing',
    'This page shows data that does not match what I expect: ',
  ),
  issue('Something looks off', 'Something looks off', 'Something on this page looks broken or misplaced: '),
];

const DOCUMENT_BUGS: CannedIssue[] = [
  issue('Totals wrong', 'Document totals are wrong', 'The totals or taxes on this document do not add up: '),
  issue('Cannot save', 'Cannot save the document', 'Saving this document fails with the message: '),
  issue('Print problem', 'Printout looks wrong', 'The printed or PDF copy of this document looks wrong: '),
  issue(
    'Party or item missing',
    'Party or item not found',
    'A party or item I know exists does not appear in the search: ',
  ),
];

// Screens by route-name prefix; the first prefix that matches wins, so the narrower ones come first.
const BY_SCREEN: [prefix: string, issues: CannedIssue[]][] = [
  [
    'sales-pos',
    [
      issue('Receipt not printing', 'Receipt not printing', 'The receipt does not print after a sale.'),
      issue(
        'Offline sale stuck',
        'Offline sale not syncing',
        'A sale made offline has not reached the server.',
      ),
      issue(
        'Shift totals wrong',
        'Shift totals are wrong',
        'The shift or day-close figures do not match the sales: ',
      ),
    ],
  ],
  [
    'pos',
    [
      issue('Barcode not found', 'Scanned item not found', 'Scanning a barcode does not add the item: '),
      issue('Receipt not printing', 'Receipt not printing', 'The receipt does not print after a sale.'),
      issue('Payment problem', 'Payment cannot be completed', 'Completing the payment fails: '),
      issue(
        'Offline sale stuck',
        'Offline sale not syncing',
        'A sale made offline has not reached the server.',
      ),
    ],
  ],
  ['sales-', DOCUMENT_BUGS],
  ['purchase-', DOCUMENT_BUGS],
  [
    'inventory-',
    [
      issue('Stock wrong', 'Stock quantity is wrong', 'The stock shown for an item does not match: '),
      issue('Item not saving', 'Item cannot be saved', 'Saving an item fails with the message: '),
      issue('Units wrong', 'Unit conversion is wrong', 'The quantity in another unit is converted wrongly: '),
    ],
  ],
  [
    'reports-',
    [
      issue(
        'Figures wrong',
        'Report figures are wrong',
        'The figures in this report do not match the documents: ',
      ),
      issue('Export fails', 'Report export fails', 'Exporting or printing this report fails: '),
      issue('Report slow', 'Report takes too long', 'This report takes very long to load for the period '),
    ],
  ],
  [
    'tax-',
    [
      issue('GST figures wrong', 'GST figures are wrong', 'The GST figures here do not match the invoices: '),
      issue('Export fails', 'Return export fails', 'Exporting the return fails: '),
    ],
  ],
  [
    'master-',
    [
      issue('Cannot save', 'Record cannot be saved', 'Saving this record fails with the message: '),
      issue('Duplicate shown', 'Duplicate records', 'The same record appears more than once: '),
      issue('GSTIN rejected', 'GSTIN not accepted', 'A valid GSTIN is refused: '),
    ],
  ],
  [
    'settings-',
    [
      issue('Setting not saved', 'Setting does not stay', 'A setting I changed goes back after reloading: '),
      issue('Printer not found', 'Printer not found', 'My printer does not appear in the list.'),
      issue('Shortcut not working', 'Keyboard shortcut not working', 'A keyboard shortcut does nothing: '),
    ],
  ],
  [
    'admin-user-management',
    [
      issue(
        'Invite not received',
        'Invitation not received',
        'A user did not receive the invitation sent to ',
      ),
      issue(
        'Permission wrong',
        'Permissions not applied',
        'A user can or cannot do something their role says otherwise: ',
      ),
    ],
  ],
  [
    'accounting-bank-reconciliation',
    [
      issue(
        'Balance mismatch',
        'Reconciled balance does not match',
        'The reconciled balance differs from the bank statement by ',
      ),
      issue(
        'Entry missing',
        'Entry missing from reconciliation',
        'An entry I expect is not listed for reconciliation: ',
      ),
    ],
  ],
  [
    'deliveries',
    [
      issue(
        'Status not updating',
        'Delivery status not updating',
        'The delivery status does not change after ',
      ),
      issue(
        'Wrong invoices',
        'Wrong invoices on a delivery',
        'A delivery lists invoices that do not belong to it: ',
      ),
    ],
  ],
];

/** The canned issues for a report of `type` made from the screen `routeName`. */
export function cannedIssues(type: TicketType, routeName: string | null | undefined): CannedIssue[] {
  if (type === 'suggestion') return SUGGESTIONS;
  if (type === 'feature_request') return FEATURES;
  const name = routeName ?? '';
  return BY_SCREEN.find(([prefix]) => name.startsWith(prefix))?.[1] ?? GENERIC_BUGS;
}
