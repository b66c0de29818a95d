// Password strength as the account pages show it: five criteria, four levels.

export interface PasswordCriterion {
  label: string;
  met: boolean;
}

export type StrengthLabel = 'Weak' | 'Fair' | 'Good' | 'Strong';

export interface PasswordStrength {
  /** Criteria met, 0 to 5. */
  score: number;
  /** Bars lit on the four-bar meter, 1 to 4. */
  bars: number;
  label: StrengthLabel;
  criteria: PasswordCriterion[];
}

export const hasUpper = (pw: string): boolean => /[A-Z]/.test(pw);
export const hasLower = (pw: string): boolean => /[a-z]/.test(pw);
export const hasDigit = (pw: string): boolean => /\d/.test(pw);
const hasOther = (pw: string): boolean => /[^A-Za-z0-9]/.test(pw);

export function passwordStrength(pw: string): PasswordStrength {
  const criteria: PasswordCriterion[] = [
    { label: 'At least 8 characters', met: pw.length >= 8 },
    { label: 'Uppercase letter', met: hasUpper(pw) },
    { label: 'Lowercase letter', met: hasLower(pw) },
    { label: 'Number', met: hasDigit(pw) },
    { label: 'Special character', met: hasOther(pw) },
  ];
  const score = criteria.filter((c) => c.met).length;
  const label: StrengthLabel = score <= 1 ? 'Weak' : score === 2 ? 'Fair' : score === 3 ? 'Good' : 'Strong';
  const bars = score <= 1 ? 1 : score === 2 ? 2 : score === 3 ? 3 : 4;
  return { score, bars, label, criteria };
}

export interface NewPasswordErrors {
  password?: string;
  password_confirmation?: string;
}

/** Rules of a first password set from an invitation; each field carries its first failure. */
export function invitePasswordErrors(password: string, confirmation: string): NewPasswordErrors {
  const errors: NewPasswordErrors = {};
  if (password.length < 8) errors.password = 'Password must be at least 8 characters';
  else if (!hasUpper(password)) errors.password = 'Must contain an uppercase letter';
  else if (!hasLower(password)) errors.password = 'Must contain a lowercase letter';
  else if (!hasDigit(password)) errors.password = 'Must contain a number';
  if (!confirmation) errors.password_confirmation = 'Please confirm your password';
  else if (confirmation !== password) errors.password_confirmation = 'Passwords do not match';
  return errors;
}
