// A large sample with a big folder, as the folder-download benchmarks use it: the content
// client connects to it through the real native commands and finds every file of the folder,
// the loose tenth through the download manifest, and the rest of the build as without it.
import { describe, expect, it } from 'vitest';
import { CdnStorage, realms, treeStats, type FileEntry, type FolderNode } from '../../../ui/content/index.ts';
import { keyPrefix } from '../../../ui/content/bytes/bytes.ts';
import { BIG_FOLDER } from '../../../tools/sample-cdn/generate.ts';
import { contentClientOnSample } from '../../support/contentClient.ts';

const FILES = 200; // ten to each of the usual folders
const BIG = 400;

const sample = contentClientOnSample({ scale: 'large', files: FILES, bigFolder: BIG, hosts: 'complete' });

function filesBelow(folder: FolderNode, out: FileEntry[] = []): FileEntry[] {
  for (const file of folder.files.values()) out.push(file);
  for (const child of folder.children.values()) filesBelow(child, out);
  return out;
}

describe('a large sample with a big folder', () => {
  it('holds the folder below the usual ones, a tenth of its files loose, each of them found', async () => {
    const storage = new CdnStorage(() => {});
    const root = await storage.connect('wow', realms.find((r) => r.region === 'us')!.host, 'us');
    const expected = sample.cdn.build('wow', 'main');
    expect(treeStats(root).files).toBe(expected.fileCount);
    expect(expected.fileCount - BIG).toBe(FILES + 29); // the usual folders, the root's files and the further manifests
    expect(expected.subManifests).toBe(21);

    const big = filesBelow(root.children.get(BIG_FOLDER)!);
    expect(big).toHaveLength(BIG);
    await storage.ensureArchiveIndex();
    const locations = big.map((file) => storage.resolveFileLocation(file));
    expect(locations.filter((l) => l === null)).toEqual([]);
    const loose = big.filter((_, i) => locations[i]!.size === 0);
    expect(loose.length / BIG).toBeGreaterThan(0.05);
    expect(loose.length / BIG).toBeLessThan(0.15);
    for (const file of loose) expect(storage.downloadEKeyMap!.has(keyPrefix(file.ekeyHex))).toBe(true);
    // A loose file downloads from its own object, the rest from archive ranges.
    const [sampleLoose, sampleArchived] = [loose[0], big.find((_, i) => locations[i]!.size > 0)!];
    for (const file of [sampleLoose, sampleArchived]) expect((await storage.downloadFile(file)).length).toBeGreaterThan(0);
  });
});
