import type { FolderNode } from '../../content/index.ts';
import { joinTreePath } from '../shared/treePaths.ts';

export interface TreeNodeProps {
  node: FolderNode;
  path: readonly string[];
  expanded: ReadonlySet<string>;
  onToggle: (treePath: string) => void;
  onNavigate: (path: readonly string[]) => void;
  currentPath: readonly string[];
  depth: number;
}

/** One folder row of the tree; the open folders' sub-folders follow it as rows of their own. */
export function TreeNode({ node, path, expanded, onToggle, onNavigate, currentPath, depth }: TreeNodeProps) {
  const treePath = joinTreePath(path);
  const hasSubFolders = node.children.size > 0;
  const open = expanded.has(treePath);
  const active = joinTreePath(currentPath) === treePath;
  return (
    <div class={active ? 'tree-item tree-active' : 'tree-item'} style={{ paddingLeft: `${depth * 16 + 4}px` }}>
      <span class="tree-toggle" onClick={() => hasSubFolders && onToggle(treePath)}>
        {hasSubFolders ? (open ? '▾' : '▸') : ' '}
      </span>
      <span class="tree-label" onClick={() => onNavigate(path)}>
        {node.name === '' ? 'Root' : node.name}
      </span>
    </div>
  );
}
