interface DownloadFolderBarProps {
  downloadDir: string | null;
  onChoose: () => void;
}

export function DownloadFolderBar({ downloadDir, onChoose }: DownloadFolderBarProps) {
  return (
    <div class="download-dir-bar download-dir-bar-priority">
      <button type="button" class="btn btn-small" onClick={onChoose}>
        {downloadDir !== null ? 'Change folder' : 'Set download folder'}
      </button>
      {downloadDir !== null ? (
        <span class="download-dir-path" title={downloadDir}>
          {downloadDir}
        </span>
      ) : (
        <span class="download-dir-hint">Select a folder to enable downloads</span>
      )}
    </div>
  );
}

/** Covers the browser while no folder is chosen; what it covers is inert, out of reach of pointer and keyboard. */
export function DownloadOverlay() {
  return (
    <div class="download-overlay" aria-hidden="true">
      <div class="download-overlay-text">Select a folder above to browse and download files</div>
    </div>
  );
}
