// Field length limits (characters) shared by every form, and the texts of the counter under them.

export const LIMITS = {
  SKU_MAX: 50,
  HSN_MAX: 20,
  GSTIN_MAX: 15,
  PHONE_MAX: 10, // exactly ten digits
  PINCODE_MAX: 10,
  TAX_CODE_MAX: 20,
  CODE_MAX: 20,
  UNIT_NAME_MAX: 50,
  UNIT_SHORT_NAME_MAX: 10,
  TAX_NAME_MAX: 50,
  CATEGORY_NAME_MAX: 50,
  CITY_MAX: 50,
  STATE_MAX: 50,
  COUNTRY_MAX: 50,
  TERRITORY_MAX: 50,
  AREA_MAX: 50,
  ROUTE_MAX: 50,
  WAREHOUSE_CODE_MAX: 20,
  STATUS_MAX: 30,
  PAYMENT_METHOD_MAX: 30,
  DEVICE_TYPE_MAX: 50,
  PARTY_NAME_MAX: 100,
  ITEM_NAME_MAX: 100,
  WAREHOUSE_NAME_MAX: 100,
  USER_NAME_MAX: 100,
  AGENT_NAME_MAX: 100,
  COMPANY_NAME_MAX: 100,
  CONTACT_PERSON_MAX: 100,
  EMAIL_MAX: 100,
  LEDGER_NAME_MAX: 100,
  REFERENCE_NUMBER_MAX: 100,
  DEVICE_ID_MAX: 100,
  ADDRESS_LINE_MAX: 200,
  WAREHOUSE_LOCATION_MAX: 200,
  IMAGE_PATH_MAX: 255,
  DESCRIPTION_MAX: 500,
  NOTES_MAX: 500,
  REASON_MAX: 500,
  SHORT_TERMS_MAX: 1000,
} as const;

/** Where long texts are cut for display. */
export const TRUNCATE = {
  TABLE: 30,
  MOBILE: 20,
  CARD: 40,
  AUTOCOMPLETE: 50,
} as const;

/** Cuts `text` to `max` characters, the last one an ellipsis, so the cut shows. */
export function truncateText(text: string | null | undefined, max: number): string {
  const chars = Array.from(text ?? '');
  return chars.length <= max ? chars.join('') : `${chars.slice(0, Math.max(0, max - 1)).join('')}…`;
}

/** Counts code points, so an emoji is one character rather than two UTF-16 units. */
export function charCount(text: string | null | undefined): number {
  return Array.from(text ?? '').length;
}

export type CounterLevel = 'normal' | 'warning' | 'limit' | 'error';

export function counterText(used: number, max: number): { text: string; level: CounterLevel } {
  if (used > max) return { text: `${used - max} characters over limit`, level: 'error' };
  if (used === max) return { text: `${used}/${max}`, level: 'limit' };
  const remaining = max - used;
  if (remaining <= max * 0.1) {
    return {
      text: `${remaining} ${remaining === 1 ? 'character' : 'characters'} remaining`,
      level: 'warning',
    };
  }
  return { text: `${used}/${max}`, level: 'normal' };
}
