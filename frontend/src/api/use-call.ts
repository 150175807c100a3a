// A call made for the person: `busy` while it runs, `error` with what to tell them when it fails.
import { ref } from 'vue';
import { failureText } from './failure-text';

export function useCall() {
  const busy = ref(false);
  const error = ref<string | null>(null);
  async function run<T>(work: () => Promise<T>): Promise<T | undefined> {
    busy.value = true;
    error.value = null;
    try {
      return await work();
    } catch (e) {
      error.value = failureText(e);
      return undefined;
    } finally {
      busy.value = false;
    }
  }
  return { busy, error, run };
}
