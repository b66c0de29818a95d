// The party drawer's rules, apart from the component: loading a party into the form, the field
// rules while editing, the body sent, validation, the phone check and notification channels.
import { stateCodeByName } from './states';

export interface PartyAddress {
  label: string;
  contact_name: string;
  contact_phone: string;
  address_line_1: string;
  address_line_2: string;
  city: string;
  state: string;
  country: string;
  pincode: string;
  landmark: string;
  is_default: boolean;
  type?: string;
}

export interface ChannelPref {
  whatsapp: boolean;
  email: boolean;
}
export type ChannelPrefs = Record<string, ChannelPref>;

export interface PartyForm {
  name: string;
  email: string;
  phone: string;
  contact_person: string;
  country: string;
  city: string;
  territory: string;
  area: string;
  state: string | null;
  state_code: string;
  route_id: number | null;
  pincode: string;
  gstin: string;
  pan: string;
  gst_registration_type?: 'regular' | 'composition' | 'unregistered' | 'consumer';
  balance_payable: number | null;
  balance_receivable: number | null;
  credit_limit: number | null;
  max_credit: number | null;
  price_category_id: number | null;
  is_customer: boolean;
  is_vendor: boolean;
  is_customer_on_watch: boolean;
  is_party_common_for_sale_purchase: boolean;
  is_firm_registered: boolean;
  tcs_applicable: boolean;
  tds_applicable: boolean;
  buyer_deducts_194q: boolean;
  is_active: boolean;
  is_suspended: boolean;
  suspended_at: string;
  suspended_reason: string;
  whatsapp_notifications_enabled: boolean;
  notification_channel_prefs: ChannelPrefs | null;
  addresses: PartyAddress[];
}

export type BalanceType = 'receivable' | 'payable';
export const BALANCE_TYPE_LABELS: Record<BalanceType, string> = {
  receivable: 'To Receive (Receivable)',
  payable: 'To Pay (Payable)',
};

export type PartyType = 'customer' | 'vendor' | 'both';

export function emptyAddress(isDefault: boolean): PartyAddress {
  return {
    label: '',
    contact_name: '',
    contact_phone: '',
    address_line_1: '',
    address_line_2: '',
    city: '',
    state: '',
    country: '',
    pincode: '',
    landmark: '',
    is_default: isDefault,
  };
}

export function emptyPartyForm(initialName?: string): PartyForm {
  return {
    name: initialName ?? '',
    email: '',
    phone: '',
    contact_person: '',
    country: '',
    city: '',
    territory: '',
    area: '',
    state: null,
    state_code: '',
    route_id: null,
    pincode: '',
    gstin: '',
    pan: '',
    balance_payable: null,
    balance_receivable: null,
    credit_limit: null,
    max_credit: null,
    price_category_id: null,
    is_customer: true,
    is_vendor: false,
    is_customer_on_watch: false,
    is_party_common_for_sale_purchase: false,
    is_firm_registered: false,
    tcs_applicable: false,
    tds_applicable: false,
    buyer_deducts_194q: false,
    is_active: true,
    is_suspended: false,
    suspended_at: '',
    suspended_reason: '',
    whatsapp_notifications_enabled: true,
    notification_channel_prefs: null,
    addresses: [emptyAddress(true)],
  };
}

type Loaded = Record<string, unknown>;

const textOf = (v: unknown) => (v === null || v === undefined ? '' : String(v));
const numberOrNull = (v: unknown) => {
  if (v === null || v === undefined || v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
};
const idOrNull = (v: unknown) => numberOrNull(v);

const TEXT_FIELDS = [
  'name',
  'email',
  'phone',
  'contact_person',
  'country',
  'city',
  'territory',
  'area',
  'pincode',
  'gstin',
  'pan',
  'suspended_at',
  'suspended_reason',
] as const;
const FLAGS_DEFAULT_FALSE = [
  'is_customer_on_watch',
  'is_party_common_for_sale_purchase',
  'is_firm_registered',
  'tcs_applicable',
  'tds_applicable',
  'buyer_deducts_194q',
  'is_vendor',
  'is_suspended',
] as const;

function addressOf(a: Loaded): PartyAddress {
  const out: PartyAddress = {
    ...emptyAddress(Boolean(a.is_default)),
    label: textOf(a.label),
    contact_name: textOf(a.contact_name),
    contact_phone: textOf(a.contact_phone),
    address_line_1: textOf(a.address_line_1),
    address_line_2: textOf(a.address_line_2),
    city: textOf(a.city),
    state: textOf(a.state),
    country: textOf(a.country),
    pincode: textOf(a.pincode),
    landmark: textOf(a.landmark),
  };
  if (a.type !== undefined && a.type !== null) out.type = String(a.type);
  return out;
}

/** A party as the server answers it, in the form; the balance type follows the opening's sign. */
export function formOfParty(p: Loaded): { form: PartyForm; balanceType: BalanceType } {
  const form = emptyPartyForm();
  for (const key of TEXT_FIELDS) form[key] = textOf(p[key]);
  for (const key of FLAGS_DEFAULT_FALSE) form[key] = p[key] === true;
  form.is_customer = p.is_customer !== false;
  form.is_active = p.is_active !== false;
  form.whatsapp_notifications_enabled = p.whatsapp_notifications_enabled !== false;
  form.state = p.state === null || p.state === undefined || p.state === '' ? null : String(p.state);
  form.state_code = textOf(p.state_code);
  form.route_id = idOrNull(p.route_id);
  form.price_category_id = idOrNull(p.price_category_id);
  const reg = p.gst_registration_type;
  if (reg === 'regular' || reg === 'composition' || reg === 'unregistered' || reg === 'consumer') {
    form.gst_registration_type = reg;
  }
  const opening = numberOrNull(p.opening_balance) ?? 0;
  form.balance_receivable = opening > 0 ? opening : null;
  form.balance_payable = opening < 0 ? Math.abs(opening) : null;
  form.credit_limit = numberOrNull(p.credit_limit);
  form.max_credit = numberOrNull(p.max_credit);
  const prefs = p.notification_channel_prefs;
  form.notification_channel_prefs =
    prefs && typeof prefs === 'object' ? (JSON.parse(JSON.stringify(prefs)) as ChannelPrefs) : null;
  form.addresses = Array.isArray(p.addresses) ? (p.addresses as Loaded[]).map(addressOf) : [];
  return { form, balanceType: form.balance_payable ? 'payable' : 'receivable' };
}

export function partyTypeOf(form: Pick<PartyForm, 'is_customer' | 'is_vendor'>): PartyType {
  if (form.is_customer && form.is_vendor) return 'both';
  if (form.is_vendor) return 'vendor';
  return 'customer';
}

/** Rule 1: the type sets both flags; a vendor gets no credit (0, not unlimited). */
export function applyPartyType(form: PartyForm, type: PartyType): void {
  form.is_customer = type !== 'vendor';
  form.is_vendor = type !== 'customer';
  if (type === 'vendor') {
    form.credit_limit = 0;
    form.max_credit = 0;
  }
}

/** Rule 2: an unregistered firm has no GSTIN and no state code. */
export function applyFirmStatus(form: PartyForm, registered: boolean): void {
  form.is_firm_registered = registered;
  if (!registered) {
    form.gstin = '';
    form.state_code = '';
  }
}

/** Rule 3: the state's GST code follows the state's name. */
export function applyState(form: PartyForm, name: string | null): void {
  form.state = name || null;
  form.state_code = name ? (stateCodeByName(name) ?? '') : '';
}

/** Rule 5: the amount goes to the side the type names; the other side is cleared. */
export function applyOpening(form: PartyForm, amount: number | null, type: BalanceType): void {
  form.balance_receivable = type === 'receivable' ? amount : null;
  form.balance_payable = type === 'payable' ? amount : null;
}

export const openingAmount = (form: PartyForm) => form.balance_receivable ?? form.balance_payable ?? null;

/** Rule 4: a paste into a phone field keeps its digits, at the cursor, cut to 10 characters. */
export function pasteDigits(current: string, pasted: string, start: number, end: number): string {
  const digits = pasted.replace(/\D/g, '');
  return (current.slice(0, start) + digits + current.slice(end)).slice(0, 10);
}

export const isDigitKey = (key: string) => /^\d$/.test(key);

/** The body sent: addresses without a first line dropped, zero openings as null. */
export function bodyOfParty(form: PartyForm): Record<string, unknown> {
  const zeroToNull = (v: number | null) => (v === null || v === undefined || Number(v) === 0 ? null : v);
  const body: Record<string, unknown> = {
    ...(JSON.parse(JSON.stringify(form)) as PartyForm),
    addresses: form.addresses.filter((a) => a.address_line_1.trim() !== '').map((a) => ({ ...a })),
    balance_payable: zeroToNull(form.balance_payable),
    balance_receivable: zeroToNull(form.balance_receivable),
  };
  if (body.gst_registration_type === undefined) delete body.gst_registration_type;
  return body;
}

export interface FieldProblem {
  path: string;
  message: string;
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

function phoneProblem(v: string): string | null {
  if (!v) return null;
  if (!/^\d*$/.test(v)) return 'Phone must contain only digits';
  if (v.length !== 10) return 'Phone must be exactly 10 digits';
  return null;
}

/**
 * Field rules in form order; a new party also meets the three cross-field rules (price category
 * for customers when categories are in use; GSTIN, state and pincode for registered firms).
 */
export function validateParty(
  body: Record<string, unknown>,
  options: { isNew: boolean; usePriceCategories: boolean },
): FieldProblem[] {
  const out: FieldProblem[] = [];
  const add = (path: string, message: string) => out.push({ path, message });
  const text = (k: string) => textOf(body[k]);
  const max = (k: string, n: number, message = `Max ${n} characters`) => {
    if (text(k).length > n) add(k, message);
  };
  const name = text('name');
  if (options.isNew && name.trim() === '') add('name', 'Name is required');
  max('name', 100);
  const email = text('email');
  if (email && !EMAIL.test(email)) add('email', 'Invalid email address');
  max('email', 100);
  const phone = phoneProblem(text('phone'));
  if (phone) add('phone', phone);
  max('contact_person', 100);
  for (const k of ['country', 'city', 'territory', 'area', 'state']) max(k, 50);
  const code = text('state_code');
  if (code && !/^\d{2}$/.test(code)) add('state_code', 'State code must be exactly 2 digits');
  max('pincode', 10);
  max('gstin', 15);
  max('pan', 10);
  for (const k of ['balance_payable', 'balance_receivable']) {
    const v = body[k];
    if (v !== null && v !== undefined && Number(v) < 0) add(k, 'Must be positive');
  }
  for (const k of ['credit_limit', 'max_credit']) {
    const v = body[k];
    if (v !== null && v !== undefined && Number(v) < 0) add(k, 'Must be 0 or more');
  }
  max('suspended_reason', 500);
  const addresses = (body.addresses as PartyAddress[] | undefined) ?? [];
  addresses.forEach((a, i) => {
    const p = `addresses.${i}.`;
    if (a.address_line_1.trim() === '') add(`${p}address_line_1`, 'Address line 1 is required');
    if (a.address_line_1.length > 200) add(`${p}address_line_1`, 'Max 200 characters');
    const cp = phoneProblem(a.contact_phone);
    if (cp) add(`${p}contact_phone`, cp);
  });
  if (options.isNew) {
    if (options.usePriceCategories && body.is_customer && !body.price_category_id) {
      add('price_category_id', 'Price category is required for customers');
    }
    if (body.is_firm_registered) {
      if (text('gstin').trim() === '') add('gstin', 'GSTIN is required for GST registered parties');
      if (text('state').trim() === '') add('state', 'State is required for GST registered parties');
      if (text('pincode').trim() === '') add('pincode', 'Pincode is required for GST registered parties');
    }
  }
  return out;
}

/** "Validation Failed" text: the only error, or the first and " (+<n> more)". */
export function validationSummary(problems: FieldProblem[]): string {
  if (!problems.length) return '';
  const rest = problems.length - 1;
  return rest ? `${problems[0].message} (+${rest} more)` : problems[0].message;
}

// ---- Phone check ----

export const PHONE_CHECK_QUIET_MS = 400;
export const isIndianMobile = (phone: string) => /^[6-9]\d{9}$/.test(phone);

export interface PhoneInfo {
  existing_party: { id: number | string; name: string } | null;
  walkin_count: number;
  walkin_names: string[];
}

/** What the drawer shows under the phone, or null for nothing. */
export function phoneCheckText(info: PhoneInfo, editingId: number | string | null): string | null {
  const existing = info.existing_party;
  if (existing && String(existing.id) !== String(editingId ?? '')) {
    return ` Already registered as "${existing.name}" `;
  }
  if (editingId === null && info.walkin_count > 0) {
    const n = info.walkin_count;
    let text = n === 1 ? `${n} walk-in invoice found ` : `${n} walk-in invoices found `;
    if (info.walkin_names.length) text += ` — ${info.walkin_names.join(', ')}`;
    return text;
  }
  return null;
}

/** The name a new party takes from its one walk-in name while its own name is empty. */
export function nameFromWalkIns(info: PhoneInfo, form: PartyForm, isNew: boolean): string | null {
  return isNew && form.name.trim() === '' && info.walkin_names.length === 1 ? info.walkin_names[0] : null;
}

/**
 * The check as the phone is typed: every change cancels what is pending and clears the result;
 * an Indian mobile number is asked about after 400 ms of quiet. A failure shows nothing.
 */
export class PhoneCheck {
  private timer: ReturnType<typeof setTimeout> | undefined;
  private generation = 0;
  checking = false;
  result: PhoneInfo | null = null;

  constructor(
    private readonly ask: (phone: string) => Promise<PhoneInfo>,
    private readonly onChange: (check: PhoneCheck) => void = () => {},
  ) {}

  phoneChanged(phone: string): void {
    this.cancel();
    if (!isIndianMobile(phone)) return;
    const mine = this.generation;
    this.timer = setTimeout(() => {
      this.checking = true;
      this.onChange(this);
      this.ask(phone).then(
        (info) => {
          if (mine !== this.generation) return;
          this.checking = false;
          this.result = info;
          this.onChange(this);
        },
        () => {
          if (mine !== this.generation) return;
          this.checking = false;
          this.onChange(this);
        },
      );
    }, PHONE_CHECK_QUIET_MS);
  }

  cancel(): void {
    clearTimeout(this.timer);
    this.generation += 1;
    this.checking = false;
    this.result = null;
    this.onChange(this);
  }
}

// ---- Notification channels ----

export const CHANNEL_KINDS: { key: string; label: string; customer: boolean }[] = [
  { key: 'invoice', label: 'Sales Invoice', customer: true },
  { key: 'pos-receipt', label: 'POS Invoice', customer: true },
  { key: 'payment-receipt', label: 'Payment Receipt', customer: true },
  { key: 'challan', label: 'Sales Order', customer: true },
  { key: 'sales-return', label: 'Sales Return', customer: true },
  { key: 'purchase-order', label: 'Purchase Order', customer: false },
];

export function channelKinds(party: { is_customer?: unknown; is_vendor?: unknown }) {
  const customer = party.is_customer === true;
  const vendor = party.is_vendor === true;
  if (customer && vendor) return CHANNEL_KINDS;
  if (vendor) return CHANNEL_KINDS.filter((k) => !k.customer);
  return CHANNEL_KINDS.filter((k) => k.customer);
}

export interface ChannelAvailability {
  whatsapp: boolean;
  email: boolean;
  warning: string | null;
}

export function channelAvailability(party: {
  phone?: unknown;
  email?: unknown;
  whatsapp_notifications_enabled?: unknown;
}): ChannelAvailability {
  const whatsapp = textOf(party.phone).trim() !== '' && party.whatsapp_notifications_enabled !== false;
  const email = textOf(party.email).trim() !== '';
  let warning: string | null = null;
  if (!whatsapp && !email) {
    warning = 'No WhatsApp number or email on file — add one to send notifications to this party.';
  } else if (!email) {
    warning = 'No email on file for this party, so only WhatsApp delivery is available.';
  } else if (!whatsapp) {
    warning = "This party's phone is not on WhatsApp, so only Email delivery is available.";
  }
  return { whatsapp, email, warning };
}

export const CHANNELS_HINT =
  'By default this party follows the business notification settings. Turn on to control which channels this party receives each document on.';

/** Per-document control turned on: WhatsApp ticked where available, e-mail not. */
export function firstOnPrefs(
  kinds: { key: string }[],
  available: Pick<ChannelAvailability, 'whatsapp'>,
): ChannelPrefs {
  const prefs: ChannelPrefs = {};
  for (const k of kinds) prefs[k.key] = { whatsapp: available.whatsapp, email: false };
  return prefs;
}

/** What is saved: a channel that is not available is always false. */
export function prefsToSave(
  prefs: ChannelPrefs | null,
  kinds: { key: string }[],
  available: Pick<ChannelAvailability, 'whatsapp' | 'email'>,
): ChannelPrefs | null {
  if (!prefs) return null;
  const out: ChannelPrefs = {};
  for (const k of kinds) {
    const p = prefs[k.key] ?? { whatsapp: false, email: false };
    out[k.key] = { whatsapp: available.whatsapp && p.whatsapp, email: available.email && p.email };
  }
  return out;
}
