import { describe, expect, it } from 'vitest';
import {
  dispatchStatusLabel,
  drawerMoves,
  inlineChoices,
  orderFailureLabel,
  orderStatusLabel,
  statusLabel,
  statusTone,
} from './status';

describe('delivery status', () => {
  it.each([
    ['pending', ['pending', 'assigned'], []],
    ['assigned', ['assigned', 'packing', 'dispatched'], ['packing', 'dispatched']],
    ['packing', ['packing', 'packed', 'assigned'], ['packed']],
    ['packed', ['packed', 'dispatched', 'packing'], ['dispatched']],
    [
      'dispatched',
      ['dispatched', 'out_for_delivery', 'delivered', 'packed'],
      ['out_for_delivery', 'delivered', 'failed'],
    ],
    ['out_for_delivery', ['out_for_delivery', 'delivered', 'dispatched'], ['delivered', 'failed']],
    ['delivered', ['delivered', 'out_for_delivery'], []],
    ['failed', ['failed', 'returned', 'assigned'], ['returned']],
    ['returned', ['returned'], []],
    ['lost', [], []],
  ])('%s: inline choices and the drawer moves', (status, inline, drawer) => {
    expect(inlineChoices(status)).toEqual(inline);
    expect(drawerMoves(status)).toEqual(drawer);
  });

  it('labels and tones, with unknown values made readable', () => {
    expect([statusLabel('out_for_delivery'), statusTone('out_for_delivery')]).toEqual([
      'Out for Delivery',
      'warning',
    ]);
    expect([statusLabel('failed'), statusTone('failed')]).toEqual(['Failed', 'danger']);
    expect([statusLabel('on_hold'), statusTone('on_hold')]).toEqual(['On hold', 'neutral']);
  });

  it('order progress labels and their fallbacks', () => {
    expect([orderStatusLabel('processing'), orderStatusLabel('weird'), orderStatusLabel(null)]).toEqual([
      'Processing',
      'Pending',
      'Pending',
    ]);
    expect([dispatchStatusLabel('awaiting_dispatch'), dispatchStatusLabel('held_at_hub')]).toEqual([
      'Awaiting Dispatch',
      'Held at hub',
    ]);
    expect([orderFailureLabel('refused'), orderFailureLabel('gate_locked')]).toEqual([
      'Customer refused',
      'gate locked',
    ]);
  });
});
