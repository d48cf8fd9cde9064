import { useCallback } from 'preact/hooks';
import type { FileEntry, TreeStats } from '../../content/index.ts';
import { FileActions, fileRowShape } from './FileActions.tsx';
import { defaultFileIcon, fileIcon } from './fileIcon.ts';
import { formatFileSize, formatStats } from '../shared/numbers.ts';
import type { SearchResult } from './search.ts';
import type { FolderRow } from '../shared/sorting.ts';
import { childTreePath } from '../shared/treePaths.ts';
import { WindowedRows } from './WindowedRows.tsx';

/** What every file row's buttons need from the browser. */
export interface FileRowActions {
  playingFile: FileEntry | null;
  downloadDisabled: boolean;
  onTogglePlay: (file: FileEntry) => void;
  onPreview: (file: FileEntry) => void;
  onDownload: (file: FileEntry, treePath: string) => void;
}

interface FileRowProps {
  file: FileEntry;
  icon: string;
  label: string;
  tooltip: string;
  treePath: string;
  actions: FileRowActions;
}

function FileRow({ file, icon, label, tooltip, treePath, actions }: FileRowProps) {
  return (
    <div class="file-row">
      <span class="col-icon">{icon}</span>
      <span class="col-name file-name" title={tooltip}>
        {label}
      </span>
      <span class="col-size">{formatFileSize(file.size)}</span>
      <FileActions
        file={file}
        playing={actions.playingFile !== null && actions.playingFile.ekeyHex === file.ekeyHex}
        downloadDisabled={actions.downloadDisabled}
        onTogglePlay={actions.onTogglePlay}
        onPreview={actions.onPreview}
        onDownload={() => actions.onDownload(file, treePath)}
      />
    </div>
  );
}

interface FolderListingProps {
  /** The parent's statistics below the root (null when the parent is not found), undefined at the root. */
  parentStats: TreeStats | null | undefined;
  folderRows: readonly FolderRow[];
  files: readonly FileEntry[];
  /** The current folder's tree path, the prefix of its files' paths. */
  folderPath: string;
  isRoot: boolean;
  onGoUp: () => void;
  onOpenFolder: (name: string) => void;
  onDownloadFolder: (row: FolderRow) => void;
  actions: FileRowActions;
}

export function FolderListing(props: FolderListingProps) {
  const { parentStats, folderRows, files, folderPath, isRoot, actions } = props;
  const upRows = isRoot ? 0 : 1;
  const count = upRows + folderRows.length + files.length;
  const shapeOf = useCallback(
    (index: number) => {
      if (index < upRows) return 'up';
      if (index < upRows + folderRows.length) return 'folder';
      return fileRowShape(files[index - upRows - folderRows.length].name);
    },
    [upRows, folderRows, files],
  );

  if (count === 0) {
    return (
      <div class="file-list">
        <div class="empty">No files found</div>
      </div>
    );
  }

  const renderRow = (index: number) => {
    if (index < upRows) {
      return (
        <div key="..:" class="file-row dir-row" onClick={props.onGoUp}>
          <span class="col-icon">⬆️</span>
          <span class="col-name">..</span>
          <span class="col-size">{parentStats ? formatStats(parentStats) : ''}</span>
          <span class="col-actions" />
        </div>
      );
    }
    if (index < upRows + folderRows.length) {
      const row = folderRows[index - upRows];
      return (
        <div key={`d:${row.name}`} class="file-row dir-row">
          <span class="col-icon" onClick={() => props.onOpenFolder(row.name)}>
            📁
          </span>
          <span class="col-name" onClick={() => props.onOpenFolder(row.name)}>
            {row.name}
          </span>
          <span class="col-size">{formatStats(row.stats)}</span>
          <div class="col-actions">
            <button
              type="button"
              class="btn btn-tiny"
              title="Download folder"
              disabled={actions.downloadDisabled}
              onClick={() => props.onDownloadFolder(row)}
            >
              ⬇
            </button>
          </div>
        </div>
      );
    }
    const file = files[index - upRows - folderRows.length];
    return (
      <FileRow
        key={`f:${file.name}`}
        file={file}
        icon={fileIcon(file.name)}
        label={file.name}
        tooltip={file.ekeyHex}
        treePath={childTreePath(folderPath, file.name)}
        actions={actions}
      />
    );
  };
  return <WindowedRows class="file-list" count={count} shapeOf={shapeOf} renderRow={renderRow} />;
}

interface SearchResultsListProps {
  results: readonly SearchResult[];
  actions: FileRowActions;
}

export function SearchResultsList({ results, actions }: SearchResultsListProps) {
  const shapeOf = useCallback((index: number) => fileRowShape(results[index].file.name), [results]);
  const renderRow = (index: number) => {
    const result = results[index];
    return (
      <FileRow
        key={index}
        file={result.file}
        icon={defaultFileIcon}
        label={result.path}
        tooltip={result.path}
        treePath={result.path}
        actions={actions}
      />
    );
  };
  return <WindowedRows class="file-list" count={results.length} shapeOf={shapeOf} renderRow={renderRow} />;
}
