import { useCallback, useMemo } from 'preact/hooks';
import type { FolderNode } from '../../content/index.ts';
import { compareText } from '../shared/sorting.ts';
import { TreeNode } from './TreeNode.tsx';
import { joinTreePath } from '../shared/treePaths.ts';
import { WindowedRows } from './WindowedRows.tsx';

interface TreeRow {
  node: FolderNode;
  path: readonly string[];
  depth: number;
}

// The tree does not change while a connection lasts, so each folder's sub-folders are sorted once.
const sortedSubFolders = new WeakMap<FolderNode, Array<[string, FolderNode]>>();

function subFoldersByName(node: FolderNode): Array<[string, FolderNode]> {
  let sorted = sortedSubFolders.get(node);
  if (!sorted) {
    sorted = [...node.children].sort((a, b) => compareText(a[0], b[0]));
    sortedSubFolders.set(node, sorted);
  }
  return sorted;
}

/** The rows the tree shows: every folder whose parents are all open, in tree order. */
export function visibleTreeRows(root: FolderNode, expanded: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  // The open folders on the way down, each with the next of its sorted sub-folders to list; a
  // stack of their own, as folders may nest deeper than calls can.
  const open: { row: TreeRow; subFolders: Array<[string, FolderNode]>; next: number }[] = [];
  const list = (row: TreeRow) => {
    rows.push(row);
    if (row.node.children.size > 0 && expanded.has(joinTreePath(row.path)))
      open.push({ row, subFolders: subFoldersByName(row.node), next: 0 });
  };
  list({ node: root, path: [], depth: 0 });
  while (open.length > 0) {
    const folder = open[open.length - 1];
    if (folder.next === folder.subFolders.length) {
      open.pop();
      continue;
    }
    const [name, child] = folder.subFolders[folder.next++];
    list({ node: child, path: [...folder.row.path, name], depth: folder.row.depth + 1 });
  }
  return rows;
}

interface FolderTreeProps {
  root: FolderNode;
  expanded: ReadonlySet<string>;
  currentPath: readonly string[];
  onToggle: (treePath: string) => void;
  onNavigate: (path: readonly string[]) => void;
}

export function FolderTree({ root, expanded, currentPath, onToggle, onNavigate }: FolderTreeProps) {
  const rows = useMemo(() => visibleTreeRows(root, expanded), [root, expanded]);
  const shapeOf = useCallback(() => 'folder', []);
  const renderRow = (index: number) => {
    const row = rows[index];
    return (
      <TreeNode
        key={joinTreePath(row.path)}
        node={row.node}
        path={row.path}
        expanded={expanded}
        onToggle={onToggle}
        onNavigate={onNavigate}
        currentPath={currentPath}
        depth={row.depth}
      />
    );
  };
  return (
    <div class="tree-panel">
      <WindowedRows class="tree-scroll" count={rows.length} shapeOf={shapeOf} renderRow={renderRow} />
    </div>
  );
}
