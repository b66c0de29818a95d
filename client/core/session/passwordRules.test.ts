import { describe, expect, it } from 'vitest';
import { invitePasswordErrors, passwordStrength } from './passwordRules';

describe('password rules', () => {
  it.each([
    ['abc', 'Weak', 1],
    ['abcdefgh', 'Fair', 2],
    ['Abcdefgh', 'Good', 3],
    ['Abcdefg1', 'Strong', 4],
    ['Abcdef1!', 'Strong', 5],
  ])('%s is %s (%i criteria met)', (pw, label, score) => {
    expect(passwordStrength(pw)).toMatchObject({ label, score });
  });

  it.each([
    ['Short1', 'Short1', { password: 'Password must be at least 8 characters' }],
    ['alllower1', 'alllower1', { password: 'Must contain an uppercase letter' }],
    [
      'ALLUPPER1',
      '',
      { password: 'Must contain a lowercase letter', password_confirmation: 'Please confirm your password' },
    ],
    ['NoDigitsHere', 'NoDigitsHere', { password: 'Must contain a number' }],
    ['Welcome123', 'Welcome124', { password_confirmation: 'Passwords do not match' }],
    ['Welcome123', 'Welcome123', {}],
  ])('invitation password %s / %s', (pw, confirmation, errors) => {
    expect(invitePasswordErrors(pw, confirmation)).toEqual(errors);
  });
});
