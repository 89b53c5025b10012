// A frame of the test page that tries to show a lesson's picture through the asset scheme,
// as a lesson page would, as soon as the page tells it where the lesson's files are (see
// startEarlyProbe in app.js). The page's policy admits asset: pictures, so only the
// shell's fence stands in the way.
(function () {
  window.addEventListener('message', function (e) {
    if (!e.data || e.data.earlyProbe !== 'dir') return;
    var img = document.createElement('img');
    var report = function (outcome) {
      parent.postMessage({ earlyProbe: 'result', img: outcome }, '*');
    };
    img.onload = function () { report('load'); };
    img.onerror = function () { report('error'); };
    img.src = 'asset://localhost' + encodeURI(e.data.dir) + '/picture.png';
    document.documentElement.appendChild(img);
  });
  parent.postMessage({ earlyProbe: 'ready' }, '*');
})();
