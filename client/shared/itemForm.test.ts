import { describe, expect, it } from 'vitest';
import {
  applyMrp,
  bodyOfItem,
  emptyItemForm,
  formOfItem,
  missingDefaultPrice,
  removeUnitRow,
  setPrimary,
  tabOfPath,
  toggleDisplay,
  unitRoles,
  validateItem,
  warehouseRow,
  type ItemForm,
} from './itemForm';

// tablet 1, strip 10, box 100 (ids 1, 2, 3)
function threeUnits(): ItemForm {
  const form = emptyItemForm('Paracetamol');
  form.units = [
    { unit_id: 1, conversion_rate: 1, is_base: true },
    { unit_id: 2, conversion_rate: 10, is_base: false },
    { unit_id: 3, conversion_rate: 100, is_base: false },
  ];
  return form;
}

describe('units of measure', () => {
  it('making a second row primary moves the base flag and sets its rate to 1', () => {
    const form = threeUnits();
    setPrimary(form, 1);
    expect(form.units.map((u) => u.is_base)).toEqual([false, true, false]);
    expect(form.units[1].conversion_rate).toBe(1);
    expect(unitRoles(form).base_unit_id).toBe(2);
  });

  it('a third display tick drops the ticked row with the smaller conversion; D1 is the larger', () => {
    const form = threeUnits();
    toggleDisplay(form, 0);
    toggleDisplay(form, 1);
    toggleDisplay(form, 2);
    expect([...form.displayRows].sort()).toEqual([1, 2]);
    expect(unitRoles(form)).toMatchObject({ display_unit_1_id: 3, display_unit_2_id: 2 });
    toggleDisplay(form, 2);
    expect(form.displayRows).toEqual([1]);
  });

  it.each([
    // removed row, sales row, purchase row before → base unit, sales unit, purchase unit after
    { remove: 0, sales: 2, purchase: 1, expected: [2, 3, 2] },
    { remove: 2, sales: 2, purchase: 1, expected: [1, 1, 2] },
    { remove: 1, sales: 2, purchase: 1, expected: [1, 3, 1] },
  ])('removing row $remove re-points base, sales and purchase', ({ remove, sales, purchase, expected }) => {
    const form = threeUnits();
    form.salesRow = sales;
    form.purchaseRow = purchase;
    removeUnitRow(form, remove);
    const roles = unitRoles(form);
    expect([roles.base_unit_id, roles.default_sales_unit_id, roles.default_purchase_unit_id]).toEqual(
      expected,
    );
    expect(form.units.filter((u) => u.is_base)).toHaveLength(1);
  });

  it('loading takes the two largest valid rows as display units when none were chosen', () => {
    const form = formOfItem({
      units: [
        { unit_id: 1, conversion_rate: 1, is_base: true, sort_order: 0 },
        { unit_id: 3, conversion_rate: '100', is_base: false, sort_order: 2 },
        { unit_id: 2, conversion_rate: 10, is_base: false, sort_order: 1 },
      ],
    });
    expect(form.units.map((u) => u.unit_id)).toEqual([1, 2, 3]);
    expect(unitRoles(form)).toMatchObject({ display_unit_1_id: 3, display_unit_2_id: 2 });
  });
});

describe('pricing', () => {
  const categories = [
    { id: 1, name: 'Retail', is_default: true },
    { id: 2, name: 'Wholesale', is_default: false },
  ];

  it('an MRP of 100 adds the default tier at 100, once, and clears the recommendation', () => {
    const form = emptyItemForm('Soap');
    expect(missingDefaultPrice(form, categories, true)).toBe(
      ' No price set for "Retail" — POS will use MRP as fallback. ',
    );
    form.mrp = 100;
    applyMrp(form, categories);
    applyMrp(form, categories);
    expect(form.prices).toEqual([{ price_category_id: 1, sale_price: 100, tax_id: null }]);
    expect(missingDefaultPrice(form, categories, true)).toBeNull();
    expect(missingDefaultPrice(emptyItemForm(), categories, false)).toBeNull();
  });
});

describe('saving', () => {
  it('prunes empty rows, resolves unit roles and sends a warehouse row with its batch', () => {
    const form = threeUnits();
    form.units.push({ unit_id: null, conversion_rate: 5, is_base: false });
    form.salesRow = 1;
    form.prices = [
      { price_category_id: 1, sale_price: 50, tax_id: null },
      { price_category_id: 2, sale_price: -1, tax_id: null },
    ];
    form.warehouse_items = [warehouseRow({ warehouse_id: 4, opening_qty: 30, batch_number: 'B1' })];
    const body = bodyOfItem(form);
    expect(body.units).toHaveLength(3);
    expect(body).toMatchObject({ base_unit_id: 1, default_sales_unit_id: 2, default_purchase_unit_id: 1 });
    expect(body.prices).toEqual([{ price_category_id: 1, sale_price: 50, tax_id: null }]);
    expect(body.warehouse_items).toEqual([
      {
        warehouse_id: 4,
        opening_qty: 30,
        threshold_qty: 0,
        is_active: true,
        is_published_to_estore: true,
        batches: [
          { batch_number: 'B1', manufacturing_date: '', expiry_date: '', quantity: 30, purchase_price: null },
        ],
      },
    ]);
    expect(validateItem(body, { isNew: true })).toEqual([]);
  });

  it.each([
    {
      name: 'an inventory item without warehouses → Pricing & Stock',
      change: (f: ItemForm) => f,
      first: 'warehouse_items',
      message: 'At least one warehouse is required for inventory items',
    },
    {
      name: 'a batch expiring before it was made → Pricing & Stock',
      change: (f: ItemForm) => {
        f.warehouse_items = [
          warehouseRow({
            warehouse_id: 1,
            opening_qty: 5,
            manufacturing_date: '2026-05-01',
            expiry_date: '2026-04-01',
          }),
        ];
      },
      first: 'warehouse_items.0.batches.0.expiry_date',
      message: 'Expiry date must be after manufacturing date',
    },
    {
      name: 'no name and a negative weight → Details first',
      change: (f: ItemForm) => {
        f.name = '';
        f.weight = -1;
        f.inventory_type = 'service';
      },
      first: 'name',
      message: 'Name is required',
    },
    {
      name: 'a negative height alone → Additional',
      change: (f: ItemForm) => {
        f.height = -2;
        f.inventory_type = 'service';
      },
      first: 'height',
      message: 'Height must be positive',
    },
  ])('$name', ({ change, first, message }) => {
    const form = emptyItemForm('Widget');
    change(form);
    const problems = validateItem(bodyOfItem(form), { isNew: true });
    expect(problems[0]).toEqual({ path: first, message });
  });

  it('routes each kind of error to its tab', () => {
    expect(
      [
        'prices.0.sale_price',
        'mrp',
        'tax_id',
        'warehouse_items',
        'inventory_type',
        'height',
        'notes',
        'name',
        'units',
      ].map(tabOfPath),
    ).toEqual([
      'pricing',
      'pricing',
      'pricing',
      'pricing',
      'pricing',
      'additional',
      'additional',
      'details',
      'details',
    ]);
  });

  it('a service item saves without warehouses; a saved item needs no name but one base unit', () => {
    const service = emptyItemForm('Repair');
    service.inventory_type = 'service';
    expect(validateItem(bodyOfItem(service), { isNew: true })).toEqual([]);
    expect(validateItem({ is_active: false }, { isNew: false })).toEqual([]);
    expect(
      validateItem({ units: [{ unit_id: 1, conversion_rate: 1, is_base: false }] }, { isNew: false }).map(
        (p) => p.path,
      ),
    ).toContain('units');
  });
});

describe('loading a saved item', () => {
  it('tolerates missing and loose values', () => {
    const form = formOfItem({
      name: 'Old Item',
      hsn_code: '3004',
      mrp: '',
      purchase_price: 'abc',
      base_unit_id: 7,
      prices: [{ price_category_id: 1 }],
      warehouse_items: [{ warehouse_id: '2', opening_qty: null }],
    });
    expect(form).toMatchObject({ name: 'Old Item', HSN: '3004', sku: '', mrp: null, purchase_price: null });
    expect(form.units).toEqual([{ unit_id: 7, conversion_rate: 1, is_base: true }]);
    expect(form.prices[0].sale_price).toBe(0);
    expect(form.warehouse_items[0]).toMatchObject({ warehouse_id: 2, opening_qty: 0, threshold_qty: 0 });
    expect(form.warehouse_items[0].batches).toHaveLength(1);
  });
});
