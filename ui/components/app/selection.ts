import type { Product, Realm } from '../../content/index.ts';

const selectionKey = 'quillfern/selector';

export interface Selection {
  productCode: string;
  realmIndex: number;
}

// The page's storage may be missing or refuse access; the selector then keeps its defaults.
function readStoredSelection(): { product: string; realm: string } | null {
  try {
    const text = localStorage.getItem(selectionKey);
    if (!text) return null;
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null) return null;
    const { product, realm } = value as Record<string, unknown>;
    return typeof product === 'string' && typeof realm === 'string' ? { product, realm } : null;
  } catch {
    return null;
  }
}

/** The start values: the stored choice where the tables hold it, else the first rows. */
export function initialSelection(products: readonly Product[], realms: readonly Realm[]): Selection {
  const stored = readStoredSelection();
  const storedProduct = stored && stored.product !== '' && products.some((p) => p.code === stored.product);
  const realmIndex = stored ? realms.findIndex((r) => r.region === stored.realm) : -1;
  return {
    productCode: storedProduct ? stored!.product : (products[0]?.code ?? ''),
    realmIndex: Math.max(realmIndex, 0),
  };
}

export function storeSelection(selection: Selection, realms: readonly Realm[]): void {
  const realm = realms[selection.realmIndex] ?? realms[0];
  try {
    localStorage.setItem(selectionKey, JSON.stringify({ product: selection.productCode, realm: realm?.region ?? '' }));
  } catch {
    // Storage full or refused: the choice is simply not remembered.
  }
}
