import type { CdnStorage, FileEntry, FolderNode } from '../content/index.ts';

export { fileExtension, isPreviewable, previewableExtensions } from './previewFiles.ts';

export interface PreviewModalProps {
  file: FileEntry;
  storage: CdnStorage;
  root: FolderNode;
  onClose: () => void;
}

export function PreviewModal({ file, onClose }: PreviewModalProps) {
  return (
    <div class="preview-overlay" role="dialog" aria-modal="true" aria-label="Preview" onClick={onClose}>
      <div class="preview-modal" onClick={(e) => e.stopPropagation()}>
        <div class="preview-header">
          <span class="preview-title">{file.name}</span>
          <button type="button" class="btn btn-small preview-close" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </div>
        <div class="preview-body" />
      </div>
    </div>
  );
}
