import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import {
  CdnStorage,
  errorText,
  formatSize,
  products,
  realms,
  treeStats,
  type FolderNode,
  type ProgressRecord,
  type Realm,
} from '../../content/index.ts';
import { FileBrowser } from '../browser/FileBrowser.tsx';
import { formatCount } from '../shared/numbers.ts';
import { TreeHold } from '../shared/treeHold.ts';
import { ProductSelector } from './ProductSelector.tsx';
import { StatusBar } from './StatusBar.tsx';

const retrySeconds = 3;

export function App() {
  const [session, setSession] = useState<CdnStorage | null>(null);
  const [root, setRoot] = useState<FolderNode | null>(null);
  const [progress, setProgress] = useState<ProgressRecord | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [connected, setConnected] = useState(false);
  const [productCode, setProductCode] = useState('');
  const [region, setRegion] = useState<Realm | null>(null);
  const [retryCountdown, setRetryCountdown] = useState<number | null>(null);
  // Reports of a session the root has dropped are shut out by this check.
  const currentSession = useRef<CdnStorage | null>(null);

  const connect = async (code: string, realm: Realm) => {
    setError(null);
    setRetryCountdown(null);
    setConnected(false);
    setProductCode(code);
    setRegion(realm);
    const storage: CdnStorage = new CdnStorage((record: ProgressRecord) => {
      if (currentSession.current === storage) setProgress(record);
    });
    currentSession.current = storage;
    setSession(storage);
    try {
      const folder = await storage.connect(code, realm.host, realm.region);
      if (currentSession.current !== storage) return;
      setRoot(folder);
      setConnected(true);
      setProgress(null);
    } catch (failure) {
      if (currentSession.current !== storage) return;
      setError(errorText(failure));
      setProgress(null);
      setRetryCountdown(retrySeconds);
    }
  };

  // The views let go of the tree once they are gone; whatever keeps a piece of it longer must
  // not keep the whole build's files with it, once the work that still reads it has ended.
  const treeHold = useMemo(() => (root ? new TreeHold(root) : null), [root]);

  const disconnect = () => {
    treeHold?.drop();
    setConnected(false);
    currentSession.current = null;
    setSession(null);
    setRoot(null);
    setRegion(null);
    setProgress(null);
  };

  useEffect(() => {
    if (retryCountdown === null) return;
    if (retryCountdown > 0) {
      const timer = setTimeout(() => setRetryCountdown(retryCountdown - 1), 1000);
      return () => clearTimeout(timer);
    }
    if (error !== null && productCode !== '' && region !== null) {
      setError(null);
      setRetryCountdown(null);
      void connect(productCode, region);
    }
  }, [retryCountdown]);

  const productName = products.find((p) => p.code === productCode)?.name ?? productCode;
  const stats = useMemo(() => (root ? treeStats(root) : null), [root]);
  // The archive-index load reports once per archive while the browser is shown: the same
  // element object lets those renders of the root pass over the browser's whole subtree.
  const browser = useMemo(
    () => (root && session && treeHold ? <FileBrowser root={root} storage={session} treeHold={treeHold} /> : null),
    [root, session, treeHold],
  );

  let mainArea;
  if (error !== null) {
    mainArea = (
      <div class="error-panel">
        <strong>Error:</strong> {error}
      </div>
    );
  } else if (connected && browser) {
    mainArea = browser;
  } else if (progress) {
    mainArea = (
      <div class="welcome welcome-connecting">
        <div class="welcome-spinner" aria-hidden="true" />
        <h2>Connecting…</h2>
        <p>Loading index and building file tree</p>
      </div>
    );
  } else {
    mainArea = (
      <div class="welcome">
        <div class="welcome-icon">📦</div>
        <h2>Quillfern</h2>
        <p>Select a game and region in the top-right corner to connect to the CDN</p>
      </div>
    );
  }

  return (
    <div class="app">
      <header class="header">
        <div class="header-left">
          <h1>Quillfern</h1>
          {connected && session && stats && (
            <span class="header-info">
              {productName} — {session.buildName} — {formatCount(stats.files)} files, {formatSize(stats.totalSize)}
            </span>
          )}
        </div>
        <ProductSelector
          products={products}
          realms={realms}
          connecting={progress !== null}
          retryCountdown={retryCountdown}
          connected={connected}
          connectedProductName={productName}
          connectedRealmName={region?.name ?? ''}
          onConnect={connect}
          onDisconnect={disconnect}
        />
      </header>
      <main class="main">{mainArea}</main>
      <StatusBar loading={progress} connected={connected} />
    </div>
  );
}
