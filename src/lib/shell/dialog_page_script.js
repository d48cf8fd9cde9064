// The native dialogs as the page sees them: alert shows a message box without
// waiting for it, confirm answers through a promise. Runs before the page's script.
(() => {
  const call = async (name, args) => {
    const base = window.__QUILLFERN_IPC__ ?? '/ipc/';
    const response = await fetch(base + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8', Accept: 'application/json' },
      body: JSON.stringify(args),
    });
    const answer = await response.json();
    if (!response.ok) throw answer;
    return answer;
  };
  window.alert = function alert(value) {
    // undefined and null have no toString: alert throws for them, as intended.
    call('plugin:dialog|message', { message: value.toString() }).catch(() => {});
  };
  window.confirm = function confirm(value) {
    return call('plugin:dialog|confirm', { message: value.toString() });
  };
})();
