// Test page for the shell's end-to-end tests: records what the shell lets it do.
// The start-up benchmark watches for this title: the page's first script has run.
document.title = 'first-script';
window.results = { frameReplies: [], events: [], evalBlocked: null };

(function () {
  try {
    // eslint-disable-next-line no-eval
    eval('1');
    window.results.evalBlocked = false;
  } catch (e) {
    window.results.evalBlocked = true;
  }

  window.addEventListener('message', function (e) {
    window.results.frameReplies.push(e.data);
  });

  var shell = window.__veyoShell;
  if (shell) {
    // The page's own exit flow: finish at once when the shell asks.
    var handler = shell.transformCallback(function (e) {
      window.results.events.push(e);
      shell.invoke('exit_app', {});
    });
    shell.invoke('plugin:event|listen', { event: 'app://request-exit', handler: handler });
  }
  try {
    localStorage.setItem('veyo-e2e', 'kept until exit');
  } catch (e) {
    /* reported by the test through localStorage itself */
  }

  document.addEventListener('DOMContentLoaded', function () {
    var params = new URLSearchParams(location.search);
    var port = params.get('port');
    if (port) {
      // A foreign script: the policy must stop it before any request leaves.
      var s = document.createElement('script');
      s.src = 'http://127.0.0.1:' + port + '/evil.js';
      document.head.appendChild(s);
      // A real frame from the loopback origin that tries the bridge on its own.
      var f = document.createElement('iframe');
      f.src = 'http://127.0.0.1:' + port + '/frame.html';
      document.getElementById('frames').appendChild(f);
      // Media plays from the loopback origin (WebKit's media stack cannot read a custom
      // scheme); autoplay with sound must need no click.
      var tone = document.getElementById('tone');
      tone.src = 'http://127.0.0.1:' + port + '/tone.wav';
    }
    document.title = 'ready';
  });
})();
