import { useEffect, useState } from 'preact/hooks';
import type { Product, Realm } from '../../content/index.ts';
import { initialSelection, storeSelection } from './selection.ts';

export interface ProductSelectorProps {
  products: readonly Product[];
  realms: readonly Realm[];
  connecting: boolean;
  retryCountdown: number | null;
  connected: boolean;
  connectedProductName: string;
  connectedRealmName: string;
  onConnect: (productCode: string, realm: Realm) => void;
  onDisconnect: () => void;
}

export function ProductSelector(props: ProductSelectorProps) {
  const { products, realms, connecting, retryCountdown } = props;
  const [selection, setSelection] = useState(() => initialSelection(products, realms));

  useEffect(() => storeSelection(selection, realms), [selection, realms]);

  if (props.connected) {
    return (
      <div class="product-selector product-selector-connected">
        <span class="product-selector-static">
          {props.connectedProductName} · {props.connectedRealmName}
        </span>
        <span class="product-selector-badge">Connected</span>
        <button type="button" class="btn" onClick={props.onDisconnect}>
          Disconnect
        </button>
      </div>
    );
  }

  const counting = retryCountdown !== null && retryCountdown > 0;
  return (
    <div class="product-selector">
      <select
        aria-label="Region"
        value={String(selection.realmIndex)}
        disabled={connecting}
        onChange={(e) => setSelection((s) => ({ ...s, realmIndex: Number(e.currentTarget.value) }))}
      >
        {realms.map((realm, i) => (
          <option key={realm.region} value={String(i)}>
            {realm.name}
          </option>
        ))}
      </select>
      <select
        aria-label="Product"
        value={selection.productCode}
        disabled={connecting}
        onChange={(e) => setSelection((s) => ({ ...s, productCode: e.currentTarget.value }))}
      >
        {products.map((product) => (
          <option key={product.code} value={product.code}>
            {product.name}
          </option>
        ))}
      </select>
      <button
        type="button"
        class="btn btn-primary product-selector-connect"
        disabled={connecting || retryCountdown !== null}
        onClick={() => {
          const realm = realms[selection.realmIndex];
          if (realm) props.onConnect(selection.productCode, realm);
        }}
      >
        {connecting ? <span class="btn-spinner" aria-hidden="true" /> : counting ? `Retry in ${retryCountdown}` : 'Connect'}
      </button>
    </div>
  );
}
