import { describe, expect, it } from 'vitest';
import { parseKeyValueConfig, parsePsvTable } from '../../../../ui/content/index.ts';

const rows = (text: string) => parsePsvTable(text).map((row) => Object.fromEntries(row));

describe('parsePsvTable', () => {
  it('names columns by the text before "!" and keeps every value as text', () => {
    const text = 'Region!STRING:0|BuildConfig!HEX:16|Seq!DEC:4\n## seqn = 42\nus|abc|7\neu|def|8\n';
    expect(rows(text)).toEqual([
      { Region: 'us', BuildConfig: 'abc', Seq: '7' },
      { Region: 'eu', BuildConfig: 'def', Seq: '8' },
    ]);
  });

  it.each([
    ['only a header', 'A|B\n', []],
    ['nothing', '', []],
    [
      'blank and "#" lines between rows',
      'A|B\n\n1|2\n# note\n   \n3|4',
      [
        { A: '1', B: '2' },
        { A: '3', B: '4' },
      ],
    ],
    ['a short row', 'A|B|C\n1', [{ A: '1', B: '', C: '' }]],
    ['a long row', 'A\n1|2|3', [{ A: '1' }]],
    ['carriage returns and padding', ' A ! x | B\r\n 1 | 2 \r\n', [{ A: '1', B: '2' }]],
    ['a blank before "#" makes a data line', 'A\n #1', [{ A: '#1' }]],
    ['two columns of one name', 'A|A\n1|2', [{ A: '2' }]],
  ])('%s', (_, text, expected) => expect(rows(text)).toEqual(expected));
});

describe('parseKeyValueConfig', () => {
  it.each([
    ['a value holding "="', 'a = b = c', { a: 'b = c' }],
    ['a repeated key keeps its last value', 'k = 1\nk = 2', { k: '2' }],
    ['nothing after "="', 'empty =\r\n', { empty: '' }],
    ['comments and lines without "="', '# c = 1\nno equals\n x = y ', { x: 'y' }],
    ['an empty key', ' = v', { '': 'v' }],
  ])('%s', (_, text, expected) => expect(Object.fromEntries(parseKeyValueConfig(text))).toEqual(expected));
});
