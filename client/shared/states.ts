// GST states and union territories: GSTIN state codes and place-of-supply texts.
import { shallowRef, type Ref } from 'vue';

export interface IndianState {
  code: string;
  name: string;
  abbr: string;
}

export const PLACE_OF_SUPPLY_TOOLTIP =
  'Place of Supply — the buyer’s state (shown as its two-letter code, e.g. TN) that decides intra- vs inter-state tax';

// The published GST state-code list; the server's copy replaces it once fetched.
const BUILT_IN: readonly IndianState[] = [
  { code: '01', name: 'Jammu and Kashmir', abbr: 'JK' },
  { code: '02', name: 'Himachal Pradesh', abbr: 'HP' },
  { code: '03', name: 'Punjab', abbr: 'PB' },
  { code: '04', name: 'Chandigarh', abbr: 'CH' },
  { code: '05', name: 'Uttarakhand', abbr: 'UK' },
  { code: '06', name: 'Haryana', abbr: 'HR' },
  { code: '07', name: 'Delhi', abbr: 'DL' },
  { code: '08', name: 'Rajasthan', abbr: 'RJ' },
  { code: '09', name: 'Uttar Pradesh', abbr: 'UP' },
  { code: '10', name: 'Bihar', abbr: 'BR' },
  { code: '11', name: 'Sikkim', abbr: 'SK' },
  { code: '12', name: 'Arunachal Pradesh', abbr: 'AR' },
  { code: '13', name: 'Nagaland', abbr: 'NL' },
  { code: '14', name: 'Manipur', abbr: 'MN' },
  { code: '15', name: 'Mizoram', abbr: 'MZ' },
  { code: '16', name: 'Tripura', abbr: 'TR' },
  { code: '17', name: 'Meghalaya', abbr: 'ML' },
  { code: '18', name: 'Assam', abbr: 'AS' },
  { code: '19', name: 'West Bengal', abbr: 'WB' },
  { code: '20', name: 'Jharkhand', abbr: 'JH' },
  { code: '21', name: 'Odisha', abbr: 'OD' },
  { code: '22', name: 'Chhattisgarh', abbr: 'CG' },
  { code: '23', name: 'Madhya Pradesh', abbr: 'MP' },
  { code: '24', name: 'Gujarat', abbr: 'GJ' },
  { code: '26', name: 'Dadra and Nagar Haveli and Daman and Diu', abbr: 'DN' },
  { code: '27', name: 'Maharashtra', abbr: 'MH' },
  { code: '29', name: 'Karnataka', abbr: 'KA' },
  { code: '30', name: 'Goa', abbr: 'GA' },
  { code: '31', name: 'Lakshadweep', abbr: 'LD' },
  { code: '32', name: 'Kerala', abbr: 'KL' },
  { code: '33', name: 'Tamil Nadu', abbr: 'TN' },
  { code: '34', name: 'Puducherry', abbr: 'PY' },
  { code: '35', name: 'Andaman and Nicobar Islands', abbr: 'AN' },
  { code: '36', name: 'Telangana', abbr: 'TS' },
  { code: '37', name: 'Andhra Pradesh', abbr: 'AP' },
  { code: '38', name: 'Ladakh', abbr: 'LA' },
];

const list = shallowRef<readonly IndianState[]>(BUILT_IN);

/** The current list; reactive, so templates and computeds follow a refresh. */
export const indianStates: Readonly<Ref<readonly IndianState[]>> = list;

let requested: Promise<void> | null = null;

function readState(entry: unknown): IndianState | null {
  if (!entry || typeof entry !== 'object') return null;
  const e = entry as Record<string, unknown>;
  const code = normaliseCode(e.code);
  const name = typeof e.name === 'string' ? e.name.trim() : '';
  if (!code || !name) return null;
  return { code, name, abbr: typeof e.abbr === 'string' ? e.abbr.trim() : '' };
}

/**
 * Asks the server for its list once per page; a non-empty answer replaces the built-in one.
 * Failures keep the built-in list: every helper works without the network.
 */
export function refreshStates(): Promise<void> {
  // Loaded on demand: formatting a state name should not pull the whole API client into a module
  // (or a unit test) that never talks to the server.
  requested ??= import('@/core/api/client')
    .then(({ api }) => api.get('reference/indian-states'))
    .then(({ data }) => {
      const body = data as { data?: unknown } | unknown[] | null;
      const raw = Array.isArray(body) ? body : body?.data;
      if (!Array.isArray(raw)) return;
      const states = raw.map(readState).filter((s): s is IndianState => s !== null);
      if (states.length > 0) list.value = states;
    })
    .catch(() => undefined);
  return requested;
}

function current(): readonly IndianState[] {
  void refreshStates();
  return list.value;
}

// Codes are two digits; a bare number such as 7 still means "07".
function normaliseCode(code: unknown): string {
  if (code === null || code === undefined) return '';
  const text = String(code).trim();
  return /^\d$/.test(text) ? `0${text}` : text;
}

function find(code: unknown): IndianState | undefined {
  const c = normaliseCode(code);
  return c ? current().find((s) => s.code === c) : undefined;
}

/** The state code of a GSTIN (its first two characters) when they name a known state. */
export function stateCodeOfGstin(gstin: string | null | undefined): string | null {
  const code = (gstin ?? '').trim().slice(0, 2);
  return code.length === 2 && find(code) ? code : null;
}

export function stateName(code: unknown): string {
  return find(code)?.name ?? '';
}

export function stateAbbr(code: unknown): string {
  return find(code)?.abbr ?? '';
}

/** "TN", or "TN (33)" with the code; "—" when empty; the raw code when unknown. */
export function placeOfSupplyShort(code: unknown, withCode = false): string {
  const c = normaliseCode(code);
  if (!c) return '—';
  const state = find(c);
  if (!state) return c;
  return withCode ? `${state.abbr} (${state.code})` : state.abbr;
}

/** "Tamil Nadu (33)"; "State code <code>" when unknown; "No place of supply" when empty. */
export function placeOfSupplyLong(code: unknown): string {
  const c = normaliseCode(code);
  if (!c) return 'No place of supply';
  const state = find(c);
  return state ? `${state.name} (${state.code})` : `State code ${c}`;
}

export function stateCodeByName(name: string | null | undefined): string | null {
  const wanted = (name ?? '').trim().toLowerCase();
  if (!wanted) return null;
  return current().find((s) => s.name.toLowerCase() === wanted)?.code ?? null;
}
