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
  const visit = (node: FolderNode, path: readonly string[], depth: number) => {
    rows.push({ node, path, depth });
    if (node.children.size === 0 || !expanded.has(joinTreePath(path))) return;
    for (const [name, child] of subFoldersByName(node)) visit(child, [...path, name], depth + 1);
  };
  visit(root, [], 0);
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
