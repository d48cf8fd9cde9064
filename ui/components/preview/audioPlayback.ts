import { useEffect, useRef, useState } from 'preact/hooks';
import type { CdnStorage, FileEntry } from '../../content/index.ts';
import { audioMediaType } from '../shared/fileTypes.ts';
import type { TreeHold } from '../shared/treeHold.ts';

/** Plays one file at a time through a hidden audio element; files are told apart by EKey. */
export function useAudioPlayback(storage: CdnStorage, treeHold: TreeHold) {
  const audioRef = useRef<HTMLAudioElement>(null);
  const heldUrl = useRef<string | null>(null);
  const playingRef = useRef<FileEntry | null>(null);
  const alive = useRef(true);
  const [playingFile, setPlayingFileState] = useState<FileEntry | null>(null);

  const setPlayingFile = (file: FileEntry | null) => {
    playingRef.current = file;
    setPlayingFileState(file);
  };
  const releaseUrl = () => {
    if (heldUrl.current) URL.revokeObjectURL(heldUrl.current);
    heldUrl.current = null;
  };

  useEffect(
    () => () => {
      alive.current = false;
      releaseUrl();
    },
    [],
  );

  const togglePlay = async (file: FileEntry) => {
    const audio = audioRef.current;
    const playing = playingRef.current;
    if (playing) {
      audio?.pause();
      releaseUrl();
      if (playing.ekeyHex === file.ekeyHex) {
        setPlayingFile(null);
        return;
      }
    }
    try {
      const bytes = await treeHold.during(() => storage.downloadFile(file));
      const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: audioMediaType(file.name) }));
      releaseUrl();
      heldUrl.current = url;
      if (!alive.current || !audio) {
        releaseUrl();
        return;
      }
      audio.src = url;
      audio.play().catch(() => {
        // The element's own failures are not watched; the row stays marked until pressed again.
      });
      setPlayingFile(file);
    } catch {
      releaseUrl();
      setPlayingFile(null);
    }
  };

  const stopPlayback = () => {
    releaseUrl();
    setPlayingFile(null);
  };

  return { audioRef, playingFile, togglePlay, stopPlayback };
}
