import type { FileEntry } from '../content/index.ts';
import { isPlayable } from './fileIcon.ts';
import { isPreviewable } from './previewFiles.ts';

export interface FileActionsProps {
  file: FileEntry;
  playing: boolean;
  downloadDisabled: boolean;
  onTogglePlay: (file: FileEntry) => void;
  onPreview: (file: FileEntry) => void;
  onDownload: () => void;
}

export function FileActions({ file, playing, downloadDisabled, onTogglePlay, onPreview, onDownload }: FileActionsProps) {
  return (
    <div class="col-actions">
      {isPlayable(file.name) && (
        <button type="button" class="btn btn-tiny btn-play-pause" title={playing ? 'Pause' : 'Play'} onClick={() => onTogglePlay(file)}>
          {playing ? '⏸' : '▶'}
        </button>
      )}
      {isPreviewable(file.name) && (
        <button type="button" class="btn btn-tiny" title="Preview" onClick={() => onPreview(file)}>
          👁
        </button>
      )}
      <button type="button" class="btn btn-tiny" disabled={downloadDisabled} onClick={onDownload}>
        ⬇
      </button>
    </div>
  );
}

/** Rows with the same buttons have the same height. */
export function actionsShape(name: string): string {
  return `${isPlayable(name) ? 'p' : ''}${isPreviewable(name) ? 'v' : ''}`;
}
