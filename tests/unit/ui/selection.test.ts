import { beforeEach, describe, expect, it } from 'vitest';
import { initialSelection, storeSelection } from '../../../ui/components/app/selection.ts';
import { products, realms } from '../../../ui/content/index.ts';

const store = new Map<string, string>();
globalThis.localStorage = {
  getItem: (key: string) => store.get(key) ?? null,
  setItem: (key: string, value: string) => void store.set(key, value),
} as Storage;

describe('stored selection', () => {
  beforeEach(() => store.clear());

  it.each([
    ['nothing stored', undefined, 'w3', 'us'],
    ['a stored choice', '{"product":"s2","realm":"kr"}', 's2', 'kr'],
    ['an unknown product and region eu', '{"product":"nope","realm":"eu"}', 'w3', 'eu'],
    ['a known product and unknown region', '{"product":"wow","realm":"mars"}', 'wow', 'us'],
    ['a numeric product', '{"product":3,"realm":"eu"}', 'w3', 'us'],
    ['an empty product', '{"product":"","realm":"cn"}', 'w3', 'cn'],
    ['a missing realm', '{"product":"wow"}', 'w3', 'us'],
    ['no JSON', '{product', 'w3', 'us'],
    ['an array', '["wow","eu"]', 'w3', 'us'],
    ['null', 'null', 'w3', 'us'],
  ])('%s starts with %s in %s', (_, stored, product, region) => {
    if (stored !== undefined) store.set('quillfern/selector', stored);
    const selection = initialSelection(products, realms);
    expect([selection.productCode, realms[selection.realmIndex].region]).toEqual([product, region]);
  });

  it('stores the product code and the region code', () => {
    storeSelection({ productCode: 'd3', realmIndex: 2 }, realms);
    expect(JSON.parse(store.get('quillfern/selector')!)).toEqual({ product: 'd3', realm: 'kr' });
    storeSelection({ productCode: 'd3', realmIndex: 9 }, realms);
    expect(JSON.parse(store.get('quillfern/selector')!)).toEqual({ product: 'd3', realm: 'us' });
  });

  it('starts from the defaults and stays quiet when the storage refuses access', () => {
    const refusing = globalThis.localStorage;
    globalThis.localStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    } as unknown as Storage;
    try {
      expect(initialSelection(products, realms)).toEqual({ productCode: 'w3', realmIndex: 0 });
      expect(() => storeSelection({ productCode: 'w3', realmIndex: 0 }, realms)).not.toThrow();
    } finally {
      globalThis.localStorage = refusing;
    }
  });
});
