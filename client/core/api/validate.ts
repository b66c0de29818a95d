// Form validation with a zod schema: one message per failing field, keyed by its dotted path
// ("items.0.qty"), as the forms show them beside their fields.
import type { z } from 'zod';

export interface ValidationResult {
  isValid: boolean;
  errors: Record<string, string>;
}

export function validate(schema: z.ZodType, form: unknown): ValidationResult {
  const result = schema.safeParse(form);
  if (result.success) return { isValid: true, errors: {} };
  const errors: Record<string, string> = {};
  for (const issue of result.error.issues) {
    const path = issue.path.map(String).join('.');
    if (!(path in errors)) errors[path] = issue.message;
  }
  return { isValid: false, errors };
}
