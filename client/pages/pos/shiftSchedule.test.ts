import { describe, expect, it } from 'vitest';
import {
  assignmentBody,
  daysText,
  effectiveText,
  isOvernight,
  newAssignmentForm,
  newWindowForm,
  shiftText,
  userText,
  windowBody,
} from './shiftSchedule';

describe('shift windows', () => {
  it.each([
    ['22:00', '06:00', true],
    ['09:00', '09:00', true],
    ['09:00:00', '18:00:00', false],
    ['00:00', '23:59', false],
  ])('%s – %s overnight: %s', (start, end, overnight) => {
    expect(isOvernight(start, end)).toBe(overnight);
  });

  it('sends a cleared warning as 10 and refuses a missing name or time', () => {
    const f = {
      ...newWindowForm(),
      name: '  Night ',
      start_time: '22:00',
      end_time: '06:00',
      warn_minutes: null,
    };
    expect(windowBody(f)).toEqual({
      body: { name: 'Night', start_time: '22:00', end_time: '06:00', warn_minutes: 10, is_active: true },
    });
    expect(windowBody({ ...f, name: ' ' })).toEqual({ error: 'Name is required.' });
    expect(windowBody({ ...f, end_time: '' })).toEqual({ error: 'Start and end are required.' });
  });
});

describe('roster', () => {
  const entry = {
    id: 1,
    user_id: 7,
    shift_template_id: 2,
    days_of_week: [5, 1, 3],
    effective_from: null,
    effective_to: null,
    is_active: true,
  };
  it('writes days, dates, user and shift', () => {
    expect(daysText([5, 1, 3])).toBe('Mon, Wed, Fri');
    expect(daysText([])).toBe('—');
    expect(effectiveText(null, null)).toBe('Always');
    expect(effectiveText('2024-04-01', null)).toBe('2024-04-01 → …');
    expect(userText(entry)).toBe('#7');
    expect(
      shiftText({ ...entry, template: { name: 'Night', start_time: '22:00:00', end_time: '06:00' } }),
    ).toBe('Night · 22:00–06:00');
  });

  it.each([
    [{ user_id: null }, 'Select a user.'],
    [{ user_id: 7, shift_template_id: null }, 'Select a window.'],
    [{ user_id: 7, shift_template_id: 2, days_of_week: [] }, 'Pick at least one day.'],
  ])('refuses %j', (patch, error) => {
    expect(assignmentBody({ ...newAssignmentForm(), ...patch })).toEqual({ error });
  });

  it('sends sorted days and empty dates as null', () => {
    const built = assignmentBody({
      ...newAssignmentForm(),
      user_id: 7,
      shift_template_id: 2,
      days_of_week: [6, 0],
    });
    expect(built).toEqual({
      body: {
        user_id: 7,
        shift_template_id: 2,
        days_of_week: [0, 6],
        effective_from: null,
        effective_to: null,
        is_active: true,
      },
    });
  });
});
