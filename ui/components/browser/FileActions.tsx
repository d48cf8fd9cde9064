import type { FileEntry } from '../../content/index.ts';
import { fileExtension, isPlayable, isPreviewable } from '../shared/fileTypes.ts';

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

// The buttons follow from the extension alone; a large folder asks for every row's shape.
const shapeByExtension = new Map<string, string>();

/** Rows with the same buttons have the same height. */
export function fileRowShape(name: string): string {
  const extension = fileExtension(name);
  let shape = shapeByExtension.get(extension);
  if (shape === undefined) {
    shape = `file ${isPlayable(name) ? 'p' : ''}${isPreviewable(name) ? 'v' : ''}`;
    shapeByExtension.set(extension, shape);
  }
  return shape;
}
