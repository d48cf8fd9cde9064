// The fixed choices of the selector: game products and regions.

export interface Product {
  code: string;
  name: string;
}

export interface Realm {
  name: string;
  /** The region's patch-server base: scheme, host and port, no trailing slash. */
  host: string;
  region: string;
}

export const products: readonly Product[] = [
  { code: 'w3', name: 'Warcraft III Reforged' },
  { code: 'wow', name: 'World of Warcraft' },
  { code: 'hero', name: 'Heroes of the Storm' },
  { code: 's2', name: 'StarCraft II' },
  { code: 's1', name: 'StarCraft Remastered' },
  { code: 'd3', name: 'Diablo III' },
  { code: 'osi', name: 'Diablo II Resurrected' },
  { code: 'pro', name: 'Overwatch 2' },
  { code: 'hsb', name: 'Hearthstone' },
  { code: 'wlby', name: 'Crash Bandicoot 4' },
  { code: 'dst2', name: 'Destiny 2' },
  { code: 'viper', name: 'Call of Duty: Black Ops 6' },
];

export const realms: readonly Realm[] = [
  { name: 'U.S.', host: 'http://us.patch.battle.net:1119', region: 'us' },
  { name: 'Europe', host: 'http://eu.patch.battle.net:1119', region: 'eu' },
  { name: 'Korea', host: 'http://kr.patch.battle.net:1119', region: 'kr' },
  { name: 'China', host: 'http://cn.patch.battle.net:1119', region: 'cn' },
];
