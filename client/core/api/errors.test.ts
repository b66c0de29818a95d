import { describe, expect, it } from 'vitest';
import { ApiError, apiErrorFrom, errorText, fieldErrors } from './errors';

const answered = (data: unknown, status = 422, statusText = 'Unprocessable Content') =>
  apiErrorFrom({ data, status, statusText }, 'Request failed with status code ' + status);

describe('apiErrorFrom', () => {
  it.each([
    [{ message: 'Nope', errors: { a: ['x'] } }, 'Nope'],
    [{ message: '' }, 'Request failed with status code 422'],
    ['<html>', 'Request failed with status code 422'],
  ])('takes the message from body %j', (body, message) => {
    expect(answered(body).message).toBe(message);
  });

  it('falls back to "An error occurred" and reads the code wherever the server put it', () => {
    expect(apiErrorFrom(undefined, undefined).message).toBe('An error occurred');
    expect(answered({ code: 'a' }).code).toBe('a');
    expect(answered({ data: { code: 'b' } }).code).toBe('b');
    expect(answered({ errors: { code: ['c'] } }).code).toBe('c');
  });
});

describe('errorText', () => {
  it.each<[string, unknown, string]>([
    [
      'every field message',
      answered({ message: 'Invalid', errors: { a: ['A1', 'A2'], b: ['B'] } }),
      'A1, A2, B',
    ],
    ['the body message', answered({ message: 'Not allowed', errors: {} }, 403), 'Not allowed'],
    ['the status line', answered(null, 500, 'Internal Server Error'), '500: Internal Server Error'],
    [
      'the failure message without a status text',
      answered(null, 500, ''),
      'Request failed with status code 500',
    ],
    ['a failure without an answer', new ApiError('Network Error'), 'Network Error'],
    ['a client-raised Error', new Error('Printer not found'), 'Printer not found'],
    ['a rejected host command (text)', 'Local store is locked.', 'Local store is locked.'],
    ['an empty message', new Error(''), 'Operation failed'],
    ['nothing at all', undefined, 'Operation failed'],
  ])('uses %s', (_, failure, text) => {
    expect(errorText(failure)).toBe(text);
  });

  it('uses the given fallback', () => {
    expect(errorText(null, 'Login failed.')).toBe('Login failed.');
  });
});

describe('fieldErrors', () => {
  it.each<[unknown, Record<string, string>]>([
    [
      answered({ errors: { name: ['Required', 'Too short'], 'items.0.qty': ['Must be positive'] } }),
      {
        name: 'Required',
        'items.0.qty': 'Must be positive',
      },
    ],
    [answered({ message: 'Invalid' }), {}],
    [new Error('x'), {}],
    ['text', {}],
  ])('maps %# to the first message per field', (failure, expected) => {
    expect(fieldErrors(failure)).toEqual(expected);
  });
});
