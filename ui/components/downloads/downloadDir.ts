import { openFolderPicker } from '../../content/index.ts';

const downloadDirKey = 'quillfern-download-dir';

export function readDownloadDir(): string | null {
  try {
    return localStorage.getItem(downloadDirKey) || null;
  } catch {
    return null;
  }
}

/** Asks for a folder; resolves to the chosen path, stored for later runs, or null when none was chosen. */
export async function chooseDownloadFolder(): Promise<string | null> {
  let answer: unknown;
  try {
    answer = await openFolderPicker({ directory: true, title: 'Select download folder' });
  } catch {
    return null;
  }
  if (typeof answer !== 'string') return null;
  try {
    localStorage.setItem(downloadDirKey, answer);
  } catch {
    // Not remembered; the folder still serves this browser.
  }
  return answer;
}
