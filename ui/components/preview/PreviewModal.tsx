import { useEffect, useRef, useState } from 'preact/hooks';
import type { CdnStorage, FileEntry, FolderNode } from '../../content/index.ts';
import { useModal } from '../shared/modal.ts';
import { ModelViewer } from './ModelViewer.tsx';
import { loadPreview, type PreviewContent } from './previewLoad.ts';

export interface PreviewModalProps {
  file: FileEntry;
  storage: CdnStorage;
  root: FolderNode;
  onClose: () => void;
}

type PreviewState = { kind: 'loading' } | PreviewContent;

export function PreviewModal({ file, storage, root, onClose }: PreviewModalProps) {
  const [state, setState] = useState<PreviewState>({ kind: 'loading' });
  const overlay = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  useModal(overlay, closeButton);

  useEffect(() => {
    let cancelled = false;
    loadPreview(file, storage, () => cancelled).then((content) => {
      if (content && !cancelled) setState(content);
    });
    return () => {
      cancelled = true;
    };
  }, []);

  return (
    <div ref={overlay} class="preview-overlay" role="dialog" aria-modal="true" aria-label="Preview" onClick={onClose}>
      <div class="preview-modal" onClick={(event) => event.stopPropagation()}>
        <div class="preview-header">
          <span class="preview-title">{file.name}</span>
          <button ref={closeButton} type="button" class="btn btn-small preview-close" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </div>
        <div class="preview-body">
          <PreviewBody
            state={state}
            file={file}
            storage={storage}
            root={root}
            onViewerError={(message) => setState({ kind: 'error', message })}
          />
        </div>
      </div>
    </div>
  );
}

interface PreviewBodyProps {
  state: PreviewState;
  file: FileEntry;
  storage: CdnStorage;
  root: FolderNode;
  onViewerError: (message: string) => void;
}

function PreviewBody({ state, file, storage, root, onViewerError }: PreviewBodyProps) {
  switch (state.kind) {
    case 'loading':
      return (
        <div class="preview-loading" aria-busy="true" aria-label="Loading">
          <div class="preview-spinner" />
        </div>
      );
    case 'error':
      return (
        <div class="preview-error">
          <strong>Error</strong>: {state.message}
        </div>
      );
    case 'blp':
    case 'dds':
    case 'image':
      return state.pictureUrl ? (
        <div class="preview-image-wrap">
          <img class="preview-image" src={state.pictureUrl} alt={file.name} />
        </div>
      ) : null;
    case 'mdl':
      return <pre class="preview-text">{state.text}</pre>;
    case 'text':
      return <textarea class="preview-textarea" readOnly spellcheck={false} aria-label="File content" value={state.text} />;
    case 'audio':
      return (
        <div class="preview-audio-wrap">
          <audio controls class="preview-audio" src={state.mediaUrl} aria-label={file.name} />
        </div>
      );
    case 'video':
      return (
        <div class="preview-video-wrap">
          <video controls class="preview-video" src={state.mediaUrl} aria-label={file.name} />
        </div>
      );
    case 'mdx':
      return <ModelViewer model={state.model} fileName={file.name} root={root} storage={storage} onError={onViewerError} />;
  }
}
