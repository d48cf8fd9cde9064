import { invoke } from '../../content/index.ts';

export interface FolderPickerOptions {
  directory: boolean;
  title: string;
}

/** The dialog service's native open dialog; its answer is passed back as it came. */
export function openFolderPicker(options: FolderPickerOptions): Promise<unknown> {
  return invoke('plugin:dialog|open', { options: Object.freeze({ ...options }) });
}
