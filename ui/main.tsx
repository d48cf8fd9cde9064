import { render } from 'preact';

render(<p>Quillfern</p>, document.getElementById('root')!);
