// The host's commands and services that the views need, so that no view sends a command itself.
import { invoke } from './bridge.ts';
import type { FileLocation } from './storage.ts';

export interface FolderPickerOptions {
  directory: boolean;
  title: string;
}

/** Fetches, decodes and writes one file at `savePath`; resolves with the host's byte count. */
export function downloadAndSave(location: FileLocation, savePath: string): Promise<unknown> {
  return invoke('download_and_save', { urls: location.urls, offset: location.offset, size: location.size, savePath });
}

/** The dialog service's native open dialog; its answer is passed back as it came. */
export function openFolderPicker(options: FolderPickerOptions): Promise<unknown> {
  return invoke('plugin:dialog|open', { options: Object.freeze({ ...options }) });
}
