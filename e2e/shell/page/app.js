// Test page for the shell's end-to-end tests: records what the shell lets it do.
// The start-up benchmark watches for this title: the page's first script has run.
document.title = 'first-script';
window.results = { frameReplies: [], events: [], evalBlocked: null };

// The window must never show this page in a frame: it would share the window page's
// origin, and with it the page interface. If it does, it tells the window's page.
if (window !== window.top) {
  var topShell;
  try {
    topShell = typeof window.top.__veyoShell;
  } catch (e) {
    topShell = 'blocked';
  }
  window.top.postMessage({ framedApp: location.href, topShell: topShell }, '*');
}

(function () {
  try {
    // eslint-disable-next-line no-eval
    eval('1');
    window.results.evalBlocked = false;
  } catch (e) {
    window.results.evalBlocked = true;
  }

  var shell = window.__veyoShell;
  var earlyProbe = startEarlyProbe(shell);

  window.addEventListener('message', function (e) {
    if (e.data && e.data.earlyProbe) return earlyProbe(e);
    window.results.frameReplies.push(e.data);
  });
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

// The program's own start (no query): a frame made at the page's first script tries the
// asset scheme for a lesson's picture (lessons/early/bin/picture.png in the storage
// folder, which the test writes) as soon as it knows where it is; then the top frame
// tries the same picture. The outcome goes to the console, and so to the program's output.
function startEarlyProbe(shell) {
  var off = function () {};
  if (!shell || location.search) return off;
  var frame = document.createElement('iframe');
  // Not a page of the app's own origin, which no frame may hold.
  frame.src =
    'data:text/html,' +
    encodeURIComponent('<!doctype html><script src="' + location.origin + '/early-probe.js"></script>');
  frame.style.display = 'none';
  document.documentElement.appendChild(frame);
  var dir = null;
  var ready = false;
  var send = function () {
    if (dir && ready) frame.contentWindow.postMessage({ earlyProbe: 'dir', dir: dir }, '*');
  };
  shell.invoke('get_lesson_storage_dir', {}).then(function (d) {
    dir = d + '/lessons/early/bin';
    send();
  });
  return function (e) {
    if (e.data.earlyProbe === 'ready') {
      ready = true;
      return send();
    }
    var img = new Image();
    var report = function (top) {
      var out = { frame: e.data.img, top: top };
      window.results.earlyProbe = out;
      console.log('early-asset-probe ' + JSON.stringify(out));
    };
    img.onload = function () { report('load'); };
    img.onerror = function () { report('error'); };
    img.src = 'asset://localhost' + encodeURI(dir) + '/picture.png';
  };
}
