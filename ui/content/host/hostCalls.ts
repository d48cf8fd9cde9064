// The host's commands and services that the views need, so that no view sends a command itself.
import { invoke, invokeBatch, type BatchPart } from './bridge.ts';

/** One URL per CDN host, all naming the same object; a size of 0 means the whole loose object. */
export interface FileLocation {
  /** Shared between the locations of one object: never changed. */
  urls: readonly string[];
  offset: number;
  size: number;
}

export interface FolderPickerOptions {
  directory: boolean;
  title: string;
}

/** The arguments of `download_and_save`. */
function saveArgs(location: FileLocation, savePath: string): Record<string, unknown> {
  return { urls: location.urls, offset: location.offset, size: location.size, savePath };
}

/** Fetches, decodes and writes one file at `savePath`; resolves with the host's byte count. */
export function downloadAndSave(location: FileLocation, savePath: string): Promise<unknown> {
  return invoke('download_and_save', saveArgs(location, savePath));
}

export interface SaveRequest {
  location: FileLocation;
  savePath: string;
}

/**
 * `downloadAndSave` for each request, all sent in one bridge request: the host starts them in
 * order, `width` at a time (shared with the other parts of `part`'s group, if given). One
 * promise per request, settled as its file is written or fails.
 */
export function downloadAndSaveAll(requests: readonly SaveRequest[], width: number, part?: BatchPart): Promise<unknown>[] {
  const calls = requests.map(({ location, savePath }) => ({ name: 'download_and_save', args: saveArgs(location, savePath) }));
  return invokeBatch(calls, width, part);
}

/** The dialog service's native open dialog; its answer is passed back as it came. */
export function openFolderPicker(options: FolderPickerOptions): Promise<unknown> {
  return invoke('plugin:dialog|open', { options: Object.freeze({ ...options }) });
}
