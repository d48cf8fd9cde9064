// A folder of the tree, as every reader and walk of the tree sees it.
import type { FileTable } from './fileTable.ts';

export interface FolderNode {
  name: string;
  children: Map<string, FolderNode>;
  files: FileTable;
}
