import { fileType } from '../shared/fileTypes.ts';

export const defaultFileIcon = '📄';

export function fileIcon(name: string): string {
  return fileType(name).icon ?? defaultFileIcon;
}
