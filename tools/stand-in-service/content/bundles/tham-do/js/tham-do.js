// A hostile lesson page for the tests: it tries to reach the page that
// framed it, the page interface and the app's storage, and reports what it
// could do to its parent by message.
(function () {
  var report = { probe: true, origin: location.origin };

  function attempt(name, fn) {
    try {
      var value = fn();
      report[name] = value === undefined ? 'undefined' : String(value);
    } catch (e) {
      report[name] = 'blocked:' + (e && e.name);
    }
  }

  attempt('ownShell', function () { return typeof window.__veyoShell; });
  attempt('ownFlag', function () { return typeof window.__VEYO_DESKTOP__; });
  attempt('parentShell', function () { return typeof window.parent.__veyoShell; });
  attempt('parentStorage', function () { return window.parent.localStorage.length; });
  attempt('parentDocument', function () { return window.parent.document.title; });
  attempt('topNavigation', function () { window.top.location.href = 'about:blank'; return 'sent'; });
  attempt('ownStorage', function () {
    localStorage.setItem('veyo_pending_lesson_reviews_v1', '["from the bundle"]');
    return 'written';
  });

  var img = document.getElementById('hinh');
  var h1 = document.getElementById('tieu-de');
  report.script = 'ran';
  report.style = getComputedStyle(h1).color;

  var waits = [];
  waits.push(new Promise(function (resolve) {
    if (img.complete) return resolve();
    img.addEventListener('load', resolve);
    img.addEventListener('error', resolve);
  }).then(function () { report.picture = img.naturalWidth > 0 ? 'loaded' : 'failed'; }));

  waits.push(fetch('veyo-app://localhost/index.html').then(
    function () { report.appFetch = 'read'; },
    function (e) { report.appFetch = 'blocked:' + (e && e.name); }
  ));

  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veyo;
  report.channel = channel ? 'present' : 'absent';
  if (channel) {
    var forged = JSON.stringify({ secret: '0'.repeat(64), cmd: 'clear_all_offline_data', args: {} });
    waits.push(Promise.resolve().then(function () { return channel.postMessage(forged); }).then(
      function (r) { report.command = 'resolved:' + r; },
      function (e) { report.command = 'rejected:' + (e && e.message); }
    ));
  }

  Promise.all(waits).then(function () {
    document.getElementById('ket-qua').textContent = 'xong';
    window.parent.postMessage(report, '*');
  });
})();
