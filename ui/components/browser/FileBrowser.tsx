import { useEffect, useMemo, useState } from 'preact/hooks';
import { errorText, prepareNameIndexWhileIdle, treeStats, type CdnStorage, type FileEntry, type FolderNode } from '../../content/index.ts';
import { useAudioPlayback } from '../preview/audioPlayback.ts';
import { Breadcrumb } from './Breadcrumb.tsx';
import { DownloadBanner } from '../downloads/DownloadBanner.tsx';
import { DownloadFolderBar, DownloadOverlay } from '../downloads/DownloadFolderBar.tsx';
import { chooseDownloadFolder, readDownloadDir } from '../downloads/downloadDir.ts';
import { downloadFolderFiles, downloadSingleFile, noDownloadFolderText, type DownloadStatus } from '../downloads/downloads.ts';
import { FolderListing, SearchResultsList, type FileRowActions } from './FileList.tsx';
import { FolderTree } from './FolderTree.tsx';
import { PreviewModal } from '../preview/PreviewModal.tsx';
import { pacedUpdates } from '../shared/framePacing.ts';
import type { TreeHold } from '../shared/treeHold.ts';
import { searchResultLimit, TreeSearch, type SearchResult } from './search.ts';
import { SearchBar } from './SearchBar.tsx';
import { nextSort, sortFiles, sortFolderRows, sortMark, type FolderRow, type SortDir, type SortKey } from '../shared/sorting.ts';
import { joinTreePath } from '../shared/treePaths.ts';

/** Least time between two progress labels of a folder download. */
const PROGRESS_GAP_MS = 100;

export interface FileBrowserProps {
  root: FolderNode;
  storage: CdnStorage;
  /** Keeps `root` whole for the downloads, previews and playbacks that run on it. */
  treeHold: TreeHold;
}

/** The folder reached by following the names exactly, or null when one is missing. */
function folderAt(root: FolderNode, names: readonly string[]): FolderNode | null {
  let folder = root;
  for (const name of names) {
    const child = folder.children.get(name);
    if (!child) return null;
    folder = child;
  }
  return folder;
}

export function FileBrowser({ root, storage, treeHold }: FileBrowserProps) {
  const [currentPath, setCurrentPath] = useState<readonly string[]>([]);
  const [query, setQuery] = useState('');
  const [searchResults, setSearchResults] = useState<SearchResult[] | null>(null);
  const [searchRun, setSearchRun] = useState(0);
  const [sort, setSort] = useState<{ key: SortKey; dir: SortDir }>({ key: 'name', dir: 'asc' });
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set(['']));
  const [previewFile, setPreviewFile] = useState<FileEntry | null>(null);
  const [downloadDir, setDownloadDir] = useState<string | null>(readDownloadDir);
  const [busyLabel, setBusyLabel] = useState<string | null>(null);
  const [downloadStatus, setDownloadStatus] = useState<DownloadStatus | null>(null);
  const playback = useAudioPlayback(storage, treeHold);

  const currentFolder = useMemo(() => folderAt(root, currentPath) ?? root, [root, currentPath]);
  const parentStats = useMemo(() => {
    if (currentPath.length === 0) return undefined;
    const parent = folderAt(root, currentPath.slice(0, -1));
    return parent ? treeStats(parent) : null;
  }, [root, currentPath]);
  const folderRows = useMemo(() => {
    const rows: FolderRow[] = [...currentFolder.children].map(([name, node]) => ({ name, node, stats: treeStats(node) }));
    return sortFolderRows(rows, sort.key, sort.dir);
  }, [currentFolder, sort]);
  const files = useMemo(() => sortFiles([...currentFolder.files.values()], sort.key, sort.dir), [currentFolder, sort]);
  const search = useMemo(() => new TreeSearch(root), [root]);
  useEffect(() => search.prepareWhileIdle(), [search]);
  // A model's textures are looked up by name: the index for that is ready before the first preview.
  useEffect(() => prepareNameIndexWhileIdle(root), [root]);
  useEffect(() => (previewFile ? treeHold.hold() : undefined), [previewFile, treeHold]);

  const navigate = (names: readonly string[]) => {
    setCurrentPath(names);
    setSearchResults(null);
    setExpanded((open) => {
      const next = new Set(open);
      next.add('');
      for (let i = 1; i <= names.length; i++) next.add(joinTreePath(names.slice(0, i)));
      return next;
    });
  };
  const goUp = () => {
    setCurrentPath((names) => names.slice(0, -1));
    setSearchResults(null);
  };
  const toggleExpanded = (treePath: string) =>
    setExpanded((open) => {
      const next = new Set(open);
      if (!next.delete(treePath)) next.add(treePath);
      return next;
    });
  const runSearch = () => {
    if (query.trim() === '') {
      setSearchResults(null);
      return;
    }
    const results = search.find(query);
    if (results === null) return;
    setSearchResults(results);
    setSearchRun((n) => n + 1);
  };

  const chooseFolder = async () => {
    const chosen = await chooseDownloadFolder();
    if (chosen !== null) setDownloadDir(chosen);
  };
  const downloadSingle = async (file: FileEntry, treePath: string) => {
    if (downloadDir === null) {
      alert(noDownloadFolderText);
      return;
    }
    setBusyLabel(file.name);
    try {
      await treeHold.during(() => downloadSingleFile(storage, downloadDir, file, treePath));
      setBusyLabel(null);
    } catch (failure) {
      setBusyLabel(null);
      alert(`Download error: ${errorText(failure)}`);
    }
  };
  const downloadFolder = async (row: FolderRow) => {
    if (downloadDir === null) {
      alert(noDownloadFolderText);
      return;
    }
    // Thousands of files can finish each second, and in a software-drawn window each new label
    // costs a whole frame: the banner shows the latest label ten times a second.
    const progress = pacedUpdates((label: string) => {
      setBusyLabel(label);
      setDownloadStatus({ phase: 'downloading', text: label });
    }, PROGRESS_GAP_MS);
    await treeHold.during(() =>
      downloadFolderFiles(storage, downloadDir, row.name, row.node, joinTreePath(currentPath), {
        progress: progress.push,
        done: (text) => {
          progress.cancel();
          setBusyLabel(null);
          setDownloadStatus({ phase: 'done', text });
        },
      }),
    );
  };

  const actions: FileRowActions = {
    playingFile: playback.playingFile,
    downloadDisabled: busyLabel !== null || downloadDir === null,
    onTogglePlay: playback.togglePlay,
    onPreview: setPreviewFile,
    onDownload: downloadSingle,
  };
  const folderPath = currentFolder === root ? '' : joinTreePath(currentPath);

  return (
    <div class="file-browser">
      <audio ref={playback.audioRef} aria-hidden="true" style={{ display: 'none' }} onEnded={playback.stopPlayback} />
      <DownloadFolderBar downloadDir={downloadDir} onChoose={chooseFolder} />
      <div class="file-browser-content" inert={downloadDir === null}>
        {downloadDir === null && <DownloadOverlay />}
        <div class="toolbar">
          <Breadcrumb currentPath={currentPath} onNavigate={navigate} />
          <SearchBar
            query={query}
            showClear={searchResults !== null}
            onQueryChange={setQuery}
            onSearch={runSearch}
            onClear={() => setSearchResults(null)}
          />
        </div>
        <DownloadBanner busyLabel={busyLabel} status={downloadStatus} />
        <div class="browser-panels">
          <FolderTree root={root} expanded={expanded} currentPath={currentPath} onToggle={toggleExpanded} onNavigate={navigate} />
          <div class="file-panel">
            <div class="file-list-header">
              <span class="col-icon" />
              <span class="col-name" onClick={() => setSort((s) => nextSort(s, 'name'))}>
                Name{sortMark('name', sort.key, sort.dir)}
              </span>
              <span class="col-size" onClick={() => setSort((s) => nextSort(s, 'size'))}>
                Size{sortMark('size', sort.key, sort.dir)}
              </span>
              <span class="col-actions">Actions</span>
            </div>
            {searchResults !== null ? (
              <>
                <div class="search-header">
                  Found {searchResults.length} results{searchResults.length >= searchResultLimit ? ' (truncated)' : ''}
                </div>
                <SearchResultsList key={searchRun} results={searchResults} actions={actions} />
              </>
            ) : (
              <FolderListing
                key={folderPath}
                parentStats={parentStats}
                folderRows={folderRows}
                files={files}
                folderPath={folderPath}
                isRoot={currentFolder === root}
                onGoUp={goUp}
                onOpenFolder={(name) => navigate([...currentPath, name])}
                onDownloadFolder={downloadFolder}
                actions={actions}
              />
            )}
          </div>
        </div>
      </div>
      {/* A window shows one file: another file gets a window of its own. */}
      {previewFile && (
        <PreviewModal key={previewFile} file={previewFile} storage={storage} root={root} onClose={() => setPreviewFile(null)} />
      )}
    </div>
  );
}
