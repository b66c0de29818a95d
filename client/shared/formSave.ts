// Saving and leaving for the form drawers: one busy flag, one failure toast, one "Discard changes?".
import { ref } from 'vue';
import { errorText, fieldErrors } from '@/core/api/errors';
import { confirmDialog } from './confirm';
import { toast } from './notify';

export interface SaveFailure {
  /** Toast title on failure; "Save Failed" unless given. */
  title?: string;
  /** Toast text when the server's answer carries none. */
  fallback: string;
  /** Receives the server's field errors; answering true means they were shown and no toast follows. */
  fields?: (fields: Record<string, string>) => boolean | void | Promise<boolean | void>;
}

export function useFormSave() {
  const saving = ref(false);

  /** Runs the write with `saving` set; true when it went through, false after the failure was shown. */
  async function runSave(work: () => Promise<void>, failure: SaveFailure): Promise<boolean> {
    saving.value = true;
    try {
      await work();
      return true;
    } catch (error) {
      const fields = fieldErrors(error);
      if (failure.fields && Object.keys(fields).length && (await failure.fields(fields)) === true)
        return false;
      toast.error(failure.title ?? 'Save Failed', errorText(error, failure.fallback));
      return false;
    } finally {
      saving.value = false;
    }
  }

  return { saving, runSave };
}

/** Leaving a form drawer always asks, changed or not; `close` runs only on "Discard". */
export async function confirmLeave(close: () => void): Promise<void> {
  const leave = await confirmDialog({
    header: 'Discard changes?',
    message: 'Unsaved changes will be lost. Are you sure you want to leave?',
    acceptLabel: 'Discard',
    rejectLabel: 'Keep Editing',
    severity: 'warn',
  });
  if (leave) close();
}
