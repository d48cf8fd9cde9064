import { render } from 'preact';
import { App } from './components/app/App.tsx';
import './styles.css';

render(<App />, document.getElementById('root')!);
