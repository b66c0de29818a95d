import { describe, expect, it } from 'vitest';
import { deliveryBody, emptyForm, isStorePickup, linkable } from './createDelivery';

describe('create delivery', () => {
  it.each([
    [
      {
        id: 5,
        invoice_id: 'INV/7',
        customer_id: 3,
        customer: { name: 'Om Stores' },
        dispatch_type: 'store_pickup',
      },
      { id: 5, number: 'INV/7', partyId: 3, partyName: 'Om Stores', fulfilment: 'store_pickup' },
    ],
    [
      { id: 8, order_id: 'SO/2', customer_id: 4, customer_name: 'Asha', fulfillment_type: 'delivery' },
      { id: 8, number: 'SO/2', partyId: 4, partyName: 'Asha', fulfilment: 'delivery' },
    ],
    [
      { id: 9, reference_id: 'WEB-1', party_id: 6, party_name: 'Web buyer' },
      { id: 9, number: 'WEB-1', partyId: 6, partyName: 'Web buyer', fulfilment: null },
    ],
    [{ id: 10 }, { id: 10, number: '#10', partyId: null, partyName: '—', fulfilment: null }],
  ])('maps a found document %#', (row, want) => {
    expect(linkable(row)).toEqual(want);
  });

  it('needs source type, document and party; blanks go as null', () => {
    const f = emptyForm();
    expect(deliveryBody(f)).toBeNull();
    f.source_type = 'sales_invoice';
    f.document = linkable({ id: 10 });
    expect(deliveryBody(f)).toBeNull();
    f.document = linkable({ id: 5, invoice_id: 'INV/7', customer_id: 3, dispatch_type: 'store_pickup' });
    f.address = '  ';
    f.notes = ' Gate 2 ';
    expect(isStorePickup(f.document)).toBe(true);
    expect(deliveryBody(f)).toEqual({
      source_type: 'sales_invoice',
      source_id: 5,
      party_id: 3,
      dispatch_mode: null,
      address: null,
      notes: 'Gate 2',
      route_id: null,
      assigned_to_user_id: null,
    });
  });
});
